#pragma once
// Hexadecimal text of bytes and numbers, and random names made of it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/Bytes.h"

namespace support {

// Two lower-case hexadecimal digits per byte, in order.
std::string HexLower(BytesView bytes);

// Appends the value's lowest digits (4 bits each), most significant first.
void AppendHex(std::string& out, std::uint32_t value, int digits, bool upperCase = false);

// digits lower-case hexadecimal digits of new random bits from the system's
// random source (getrandom); std::system_error when it fails.
std::string RandomHex(std::size_t digits);

}  // namespace support
