#pragma once
// Numbers inside engine log lines: the shortest text that reads back as the
// same value; non-finite values as "NaN", "Infinity" and "-Infinity".

#include <cmath>
#include <string>

#include "support/JsonOutValue.h"

namespace engine {

inline std::string LogNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return support::JsonOutValue::FormatDouble(value);
}

}  // namespace engine
