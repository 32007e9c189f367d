#pragma once
// Orders texts by their Unicode scalar values from the start, a text first
// when it is a prefix of the other, an absent text before every text. On
// valid UTF-8 this is the order of the bytes taken as unsigned values.

#include <cstring>
#include <optional>
#include <string_view>

namespace formats {

struct UnicodeScalarComparer {
  static int Compare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  static int CompareOptional(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return Compare(*a, *b);
  }
  bool operator()(std::string_view a, std::string_view b) const { return Compare(a, b) < 0; }
};

}  // namespace formats
