#pragma once
// Texts shared by the views of handed-over command results: fixed-decimal
// member texts.

#include <string>
#include <string_view>

#include "formats/JsonDocument.h"

namespace desktop::ResultTexts {

// The member's value with that many decimals (invariant, halves away from
// zero) when it is a number, else the fallback.
std::string Fixed(const formats::JsonNode& node, int decimals, std::string_view fallback = "—");
// Four decimals and " m" for a number, else "範囲外".
std::string Metres(const formats::JsonNode& node);

}  // namespace desktop::ResultTexts
