#pragma once
// Code page 932 tables, built once from glibc iconv "CP932" plus the single
// bytes of Microsoft's table that glibc lacks. Used by TextEncodings and by the
// XML adapter's decoder for documents declared as Shift_JIS.

#include <cstdint>
#include <string>

#include "support/Bytes.h"

namespace support::cp932 {

inline bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code point of a single byte that is not a lead byte; -1 when the byte is
// invalid on its own.
int SingleByte(std::uint8_t b);

// Code point of a lead byte followed by a trail byte; -1 when the pair is not
// in the table.
int Pair(std::uint8_t lead, std::uint8_t trail);

// Appends the UTF-8 text of the bytes to out; false when a byte sequence is
// invalid (out then holds a partial text).
bool Decode(BytesView bytes, std::string& out);

// Code of a character: 0x00-0xFF for a single byte, lead << 8 | trail for a
// pair; -1 when the character has no form that decodes back to it.
int Encode(char32_t cp);

}  // namespace support::cp932
