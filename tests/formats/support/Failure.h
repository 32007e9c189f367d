#pragma once
// The GeoFileException an action raises, for tests of readers' and writers'
// refusals; a test failure when it raises none.

#include <gtest/gtest.h>

#include <functional>

#include "geodata/GeoFileException.h"

namespace formats::testing {

inline geodata::GeoFileException FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const geodata::GeoFileException& e) {
    return e;
  }
  ADD_FAILURE() << "no GeoFileException";
  return geodata::GeoFileException(geodata::GeoFileErrorKind::ParseFailed, "(none)");
}

}  // namespace formats::testing
