#pragma once
// Hand-over objects written as JSON text in a test and read with the JSON
// layer the program uses. The document must outlive every node taken from it.

#include <string_view>

#include "formats/JsonDocument.h"
#include "support/Bytes.h"

namespace desktop::testing {

inline formats::JsonDocument ParseJson(std::string_view text) {
  return formats::JsonDocument::Parse(support::AsBytes(text), 64);
}

}  // namespace desktop::testing
