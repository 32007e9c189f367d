#pragma once
// Shared text helpers. Text is UTF-8 in std::string throughout the system;
// "ordinal" orders compare UTF-16 code units, like the stored files and keys
// of the original platform expect, and never depend on the locale.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Reads one code point at pos and advances pos. An invalid or truncated
// sequence consumes one byte and yields U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of cp (U+FFFD for values that are no scalar value).
void AppendUtf8(std::string& out, char32_t cp);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Negative, zero or positive, by UTF-16 code units.
int OrdinalCompare(std::string_view a, std::string_view b);
inline bool OrdinalEquals(std::string_view a, std::string_view b) { return a == b; }

// As OrdinalCompare after simple upper-case mapping of each code point.
int OrdinalIgnoreCaseCompare(std::string_view a, std::string_view b);
bool OrdinalIgnoreCaseEquals(std::string_view a, std::string_view b);

// Invariant casing by Unicode simple case mapping, code point by code point.
std::string ToUpperInvariant(std::string_view text);
std::string ToLowerInvariant(std::string_view text);
char32_t ToUpperInvariant(char32_t cp);
char32_t ToLowerInvariant(char32_t cp);

// Unicode White_Space property.
bool IsWhiteSpace(char32_t cp);

// The text without leading and trailing white space (U+3000, the
// ideographic space Japanese users type, included); whether nothing else is
// left.
std::string_view TrimWhiteSpace(std::string_view text);
bool IsBlank(std::string_view text);

// The line of text that starts at pos: End is where its line end begins,
// Next where the following line starts. A line ends at LF, CR LF or a lone
// CR, so that files of any platform read alike; the last line may have no
// line end (End == Next == text.size()).
struct TextLine {
  std::size_t End = 0;
  std::size_t Next = 0;
};
inline TextLine LineAt(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  std::size_t next = end;
  if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  return {end, next};
}

// The texts one after another with the separator between them.
std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator);

// Comparators and hashing for ordered and unordered containers.
struct OrdinalLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return OrdinalCompare(a, b) < 0; }
};
struct OrdinalIgnoreCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return OrdinalIgnoreCaseCompare(a, b) < 0;
  }
};
struct OrdinalIgnoreCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return OrdinalIgnoreCaseEquals(a, b); }
};
struct OrdinalIgnoreCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
};

}  // namespace support
