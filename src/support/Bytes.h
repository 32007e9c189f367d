#pragma once
// Raw file bytes. Text is UTF-8 in std::string; bytes whose encoding is not
// known yet (file contents, archive members) travel as byte vectors.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

// Views the bytes of a string (for example a literal in a test, or text about
// to be written) without copying.
inline BytesView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string_view AsChars(BytesView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Number of leading bytes below 0x80, checked eight at a time.
inline std::size_t AsciiPrefixLength(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace support
