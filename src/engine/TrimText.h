#pragma once
// Blank test and trimming by the Unicode white-space property (U+3000, the
// ideographic space typed by Japanese users, included), in one pass.

#include <cstddef>
#include <string_view>

#include "geodata/Text.h"

namespace engine::detail {

inline std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!geodata::IsWhiteSpace(geodata::NextCodePoint(text, pos))) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

inline bool IsBlank(std::string_view text) { return TrimWhiteSpace(text).empty(); }

}  // namespace engine::detail
