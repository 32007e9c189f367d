/*
 * Decodes, validates, compares, case-maps and trims UTF-8 text one code point at a time.
 * NextCodePoint is the common reader: it moves the caller's position past what it read and turns a
 * bad byte into U+FFFD, so a loop over damaged text still advances and ends. AppendUtf8 is its
 * counterpart for writing. The comparisons and the case conversions each hand a mapping function
 * to a shared template, and the hash uses the same upper-case mapping as the case-insensitive
 * comparison.
 */
#include "support/Text.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <functional>

namespace support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Sort key that puts code points in UTF-16 code-unit order: supplementary
// characters (surrogate pairs, D800-DBFF) come before U+E000-U+FFFF.
inline std::uint32_t Utf16OrderKey(char32_t cp) {
  // The offset lifts this range above the supplementary code points: U+FF21 gets key 0x20FF21,
  // greater than 0x1F600 for U+1F600, whose first UTF-16 unit is D83D.
  if (cp >= 0xE000 && cp <= 0xFFFF) return static_cast<std::uint32_t>(cp) + 0x200000u;
  return static_cast<std::uint32_t>(cp);
}

// Walks both texts in step and decides at the first pair of keys that differ. If one text runs out
// first it is the smaller, so "ab" comes before "abc". Each text has its own position because
// characters that map to the same key may differ in byte length.
template <typename Map>
int CompareMapped(std::string_view a, std::string_view b, Map map) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t ka = Utf16OrderKey(map(NextCodePoint(a, i)));
    const std::uint32_t kb = Utf16OrderKey(map(NextCodePoint(b, j)));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

template <typename Map>
std::string MapCodePoints(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // ASCII skips decoding and encoding. The cast to char requires that map keeps ASCII within
    // ASCII, as both case mappings do.
    if (c < 0x80) {
      out.push_back(static_cast<char>(map(static_cast<char32_t>(c))));
      ++i;
      continue;
    }
    AppendUtf8(out, map(NextCodePoint(text, i)));
  }
  return out;
}

}  // namespace

// The caller must ensure pos < s.size(), since the first byte is read without a test. The lead
// byte gives the length, the first payload bits and the smallest value allowed for that length;
// each further byte adds six bits. E3 81 82 builds up 0x3, 0xC1 and then 0x3042.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char cc = byte(pos + k);
    if ((cc & 0xC0) != 0x80) {
      // Skipping just the lead byte keeps what follows readable: E3 41 42 yields U+FFFD, "A", "B".
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The minimum refuses overlong forms: E0 80 AF would give 0x2F, which is below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t before = i;
    const char32_t cp = NextCodePoint(text, i);
    // A genuine U+FFFD is three bytes; a replacement for bad bytes is one.
    if (cp == kReplacement && i - before != 3) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result, as no UTF-8 sequence gives more units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size()) return std::nullopt;
      const char16_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Reverses the split in Utf8ToUtf16; the extra step of i below keeps the low half from being
      // taken for an unpaired one.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

int OrdinalCompare(std::string_view a, std::string_view b) {
  return CompareMapped(a, b, [](char32_t cp) { return cp; });
}

int OrdinalIgnoreCaseCompare(std::string_view a, std::string_view b) {
  return CompareMapped(a, b, [](char32_t cp) { return ToUpperInvariant(cp); });
}

bool OrdinalIgnoreCaseEquals(std::string_view a, std::string_view b) {
  return OrdinalIgnoreCaseCompare(a, b) == 0;
}

char32_t ToUpperInvariant(char32_t cp) {
  // The ASCII range is handled without calling ICU; 'a' (0x61) becomes 'A' (0x41).
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
}

char32_t ToLowerInvariant(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

std::string ToUpperInvariant(std::string_view text) {
  return MapCodePoints(text, [](char32_t cp) { return ToUpperInvariant(cp); });
}

std::string ToLowerInvariant(std::string_view text) {
  return MapCodePoints(text, [](char32_t cp) { return ToLowerInvariant(cp); });
}

bool IsWhiteSpace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

std::string_view TrimWhiteSpace(std::string_view text) {
  // One forward pass: the first and the end of the last code point that is
  // not white space.
  std::size_t begin = text.size();
  // begin at the text's size and end at 0 mean that nothing has been found yet, so blank or empty
  // text fails the final begin < end test. For " a b " they finish as 1 and 4, which keeps the
  // inner space.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!IsWhiteSpace(NextCodePoint(text, pos))) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  // The result points into the caller's text and is valid only as long as that text is.
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool IsBlank(std::string_view text) { return TrimWhiteSpace(text).empty(); }

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += separator;
    text += texts[i];
  }
  return text;
}

std::size_t OrdinalIgnoreCaseHash::operator()(std::string_view s) const {
  // Hashing the upper-case form gives texts that OrdinalIgnoreCaseEquals accepts the same hash, as
  // unordered containers require; a change to the mapping must reach both.
  return std::hash<std::string>{}(ToUpperInvariant(s));
}

}  // namespace support
