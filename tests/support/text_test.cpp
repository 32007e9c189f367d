#include "support/Text.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(OrdinalCompare, FollowsUtf16CodeUnits) {
  // U+FF71 is one unit FF71; U+20BB7 is the pair D842 DFB7, so it sorts first
  // even though its code point (and its UTF-8 bytes) are larger.
  EXPECT_LT(OrdinalCompare("\xF0\xA0\xAE\xB7", "\xEF\xBD\xB1"), 0);
  EXPECT_GT(OrdinalCompare("\xEF\xBD\xB1", "\xF0\xA0\xAE\xB7"), 0);
  EXPECT_LT(OrdinalCompare("A", "a"), 0);
  EXPECT_LT(OrdinalCompare("a", "ab"), 0);
  EXPECT_EQ(OrdinalCompare("", ""), 0);
  EXPECT_LT(OrdinalCompare("Z", "\xE3\x81\x82"), 0);  // Z < あ
}

TEST(OrdinalIgnoreCase, UsesSimpleUpperCaseMapping) {
  EXPECT_TRUE(OrdinalIgnoreCaseEquals("Shift_JIS", "SHIFT_jis"));
  EXPECT_TRUE(OrdinalIgnoreCaseEquals("\xC3\xA9", "\xC3\x89"));  // é É
  EXPECT_FALSE(OrdinalIgnoreCaseEquals("a", "b"));
  // ß has no simple upper-case mapping to "SS", so the texts differ.
  EXPECT_FALSE(OrdinalIgnoreCaseEquals("\xC3\x9F", "SS"));
  EXPECT_EQ(OrdinalIgnoreCaseHash{}("abc"), OrdinalIgnoreCaseHash{}("ABC"));
}

TEST(InvariantCase, MapsCodePointByCodePoint) {
  EXPECT_EQ(ToUpperInvariant("jgd2024bc"), "JGD2024BC");
  EXPECT_EQ(ToLowerInvariant("JGD2011|Geographic"), "jgd2011|geographic");
  EXPECT_EQ(ToUpperInvariant("\xEF\xBD\x81"), "\xEF\xBC\xA1");  // ａ -> Ａ
  EXPECT_EQ(ToUpperInvariant("\xE5\xBA\xA7"), "\xE5\xBA\xA7");  // 座 unchanged
}

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t cp : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', char32_t{0x85}, char32_t{0xA0},
                      char32_t{0x3000}, char32_t{0x2028}}) {
    EXPECT_TRUE(IsWhiteSpace(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'a', U'0', char32_t{0x200B}, char32_t{0xFEFF}}) {
    EXPECT_FALSE(IsWhiteSpace(cp)) << static_cast<unsigned>(cp);
  }
}

TEST(WhiteSpace, TrimsBothEndsByCodePoint) {
  struct Case {
    std::string_view text, trimmed;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", ""},
           {" \t\r\n", ""},
           {"\xE3\x80\x80jgd2011\xE3\x80\x80", "jgd2011"},  // ideographic spaces
           {"\xC2\xA0 a b \xC2\x85", "a b"},                   // no-break space, NEL
           {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},               // zero-width space stays
           {"\xE5\xBA\xA7\xE6\xA8\x99 ", "\xE5\xBA\xA7\xE6\xA8\x99"},  // 座標
       }) {
    EXPECT_EQ(TrimWhiteSpace(c.text), c.trimmed) << c.text;
    EXPECT_EQ(IsBlank(c.text), c.trimmed.empty()) << c.text;
  }
}

TEST(LineAt, EndsALineAtLfCrLfOrALoneCr) {
  struct Case {
    std::string_view text;
    std::size_t pos, end, next;
  };
  for (const Case c : {
           Case{"ab\ncd", 0, 2, 3},
           Case{"ab\r\ncd", 0, 2, 4},
           Case{"ab\rcd", 0, 2, 3},
           Case{"ab\r\r\n", 0, 2, 3},  // a lone CR, then a CR LF
           Case{"ab\r\r\n", 3, 3, 5},
           Case{"ab", 0, 2, 2},          // the last line without a line end
           Case{"ab\r", 0, 2, 3},
           Case{"\n\n", 1, 1, 2},        // an empty line
           Case{"ab", 2, 2, 2},          // at the end: nothing left
       }) {
    const TextLine line = LineAt(c.text, c.pos);
    EXPECT_EQ(line.End, c.end) << c.text << " @" << c.pos;
    EXPECT_EQ(line.Next, c.next) << c.text << " @" << c.pos;
  }
}

TEST(Utf8, StrictCheckRejectsMalformedSequences) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("abc\xE3\x81\x82\xF0\x9F\x98\x80"));
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));  // a real U+FFFD
  const char* bad[] = {"\x81", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                       "\xE3\x81", "\xFF"};
  for (const char* b : bad) EXPECT_FALSE(IsValidUtf8(b)) << b;
}

TEST(Utf16, RoundTripsAndRefusesUnpairedSurrogates) {
  const std::string text = "A\xE3\x81\x82\xF0\xA0\xAE\xB7";
  const std::u16string u16 = Utf8ToUtf16(text);
  EXPECT_EQ(u16, (std::u16string{u'A', 0x3042, 0xD842, 0xDFB7}));
  EXPECT_EQ(Utf16ToUtf8(u16), text);
  EXPECT_FALSE(Utf16ToUtf8(std::u16string{0xD842}).has_value());
  EXPECT_FALSE(Utf16ToUtf8(std::u16string{0xDFB7, u'a'}).has_value());
  EXPECT_FALSE(Utf16ToUtf8(std::u16string{0xD842, u'a'}).has_value());
}

}  // namespace
}  // namespace support
