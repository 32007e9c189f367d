#include "support/TextEncodings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Cp932.h"

namespace support {
namespace {

DecodedText Decode(std::string_view bytes) { return TextEncodings::DecodeData(AsBytes(bytes)); }

TEST(DecodeData, LabelsAndTexts) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
    const char* label;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "A", "A", "UTF-8 (BOM あり)"},
      {"\xEF\xBB\xBF", "", "UTF-8 (BOM あり)"},
      {std::string("\xFF\xFE\x41\x00", 4), "A", "UTF-16"},
      {std::string("\xFE\xFF\x00\x41", 4), "A", "UTF-16"},
      // Odd UTF-16 body: not UTF-16, not UTF-8; code page 932 reads FF FE as
      // Microsoft's single bytes.
      {"\xFF\xFE\x41", "\xEF\xA3\xB3\xEF\xA3\xB2" "A", "CP932 (Windows Shift-JIS)"},
      {"AB", "AB", "UTF-8"},
      {"", "", "UTF-8"},
      {"\xE3\x81\x82", "\xE3\x81\x82", "UTF-8"},
      {"\x82\xA0", "\xE3\x81\x82", "Shift-JIS"},               // あ
      {"\xF0\x40", "\xEE\x80\x80", "Shift-JIS"},               // user-defined area, U+E000
      {"\x87\x40", "\xE2\x91\xA0", "CP932 (Windows Shift-JIS)"},  // ①
      {"\xA0", "\xEF\xA3\xB0", "CP932 (Windows Shift-JIS)"},      // U+F8F0
      {"\x80", "\xC2\x80", "CP932 (Windows Shift-JIS)"},
      {"\x81\x60", "\xEF\xBD\x9E", "Shift-JIS"},  // ～ U+FF5E, not the JIS wave dash
      {"\x81\x5F", "\xEF\xBC\xBC", "Shift-JIS"},  // ＼ U+FF3C
      {"a\xB1z", "a\xEF\xBD\xB1z", "Shift-JIS"},  // half-width ｱ
      {"\x81", std::nullopt, "不明"},
      {"\xEF\xBB\xBF\x82\xA0", std::nullopt, "不明"},
      {"\x82\x20", std::nullopt, "不明"},  // lead byte with an invalid trail
  };
  for (const auto& c : cases) {
    const auto d = Decode(c.bytes);
    EXPECT_EQ(d.Text, c.text) << c.label << " / " << c.bytes.size();
    EXPECT_EQ(d.Label, c.label);
  }
}

TEST(DecodeData, Utf16NeedsPairedSurrogates) {
  // FF FE, then an unpaired high surrogate D800: UTF-16 fails; the bytes are
  // then read as code page 932 (FF FE 00 D8 are all valid there).
  const auto d = Decode(std::string("\xFF\xFE\x00\xD8", 4));
  EXPECT_EQ(d.Label, "CP932 (Windows Shift-JIS)");
  const auto pair = Decode(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));  // U+1F600
  EXPECT_EQ(pair.Label, "UTF-16");
  EXPECT_EQ(pair.Text, "\xF0\x9F\x98\x80");
}

TEST(DecodeData, LongMixedText) {
  std::string sjis, utf8;
  for (int i = 0; i < 100; ++i) {
    sjis += "abcdefghijklmnop,\x93\x8C\x8B\x9E\r\n";  // 東京
    utf8 += "abcdefghijklmnop,\xE6\x9D\xB1\xE4\xBA\xAC\r\n";
  }
  const auto d = Decode(sjis);
  EXPECT_EQ(d.Label, "Shift-JIS");
  EXPECT_EQ(d.Text, utf8);
  EXPECT_EQ(Decode(utf8).Text, utf8);
}

TEST(Encode, CodePage932RefusesWhatWouldComeBackDifferent) {
  const auto enc = [](std::string_view t) { return TextEncodings::Encode(t, TextEncodings::Cp932()); };
  EXPECT_EQ(enc("\xE3\x81\x82\xE2\x91\xA0"), ToBytes("\x82\xA0\x87\x40"));  // あ①
  EXPECT_EQ(enc("\xE2\x85\xB0"), ToBytes("\xFA\x40"));                      // ⅰ: glibc's choice of two codes
  EXPECT_EQ(enc("\xEF\xBD\x9E"), ToBytes("\x81\x60"));                      // ～ U+FF5E
  EXPECT_EQ(enc("\xEF\xA3\xB0"), ToBytes("\xA0"));                          // U+F8F0
  EXPECT_EQ(enc("\xEF\xA3\xB3"), ToBytes("\xFF"));                          // U+F8F3
  EXPECT_EQ(enc("\xC2\x80"), ToBytes("\x80"));
  EXPECT_EQ(enc("A\\~\xEF\xBD\xB1"), ToBytes("A\\~\xB1"));
  EXPECT_EQ(enc(""), Bytes{});
  const char* refused[] = {"\xF0\x9F\x98\x80",  // 😀
                           "\xE3\x80\x9C",      // 〜 U+301C
                           "\xE2\x88\x92",      // − U+2212
                           "\xC2\xA5",          // ¥
                           "\xE2\x80\x96",      // ‖ U+2016
                           "\xC2\xA2", "\xC2\xA3", "\xC2\xAC", "\xFF"};
  for (const char* t : refused) EXPECT_FALSE(enc(std::string("x") + t).has_value()) << t;
}

TEST(Encode, EveryEncodableCharacterDecodesBack) {
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    const int code = cp932::Encode(cp);
    if (code < 0) continue;
    const int back = code > 0xFF ? cp932::Pair(static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code))
                                 : cp932::SingleByte(static_cast<std::uint8_t>(code));
    ASSERT_EQ(back, static_cast<int>(cp)) << std::hex << static_cast<int>(cp);
  }
}

TEST(Encode, Utf8WritesNoByteOrderMark) {
  EXPECT_EQ(TextEncodings::Encode("\xF0\x9F\x98\x80", TextEncodings::Utf8()), ToBytes("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(TextEncodings::Encode("a\xED\xA0\x80", TextEncodings::Utf8()).has_value());  // surrogate
  EXPECT_FALSE(TextEncodings::Utf8().Decode(AsBytes("\xC0\xAF")).has_value());             // overlong
}

TEST(Encode, LossyWritesOneQuestionMarkPerCharacterThatDoesNotFit) {
  const auto lossy = [](std::string_view t) { return TextEncodings::EncodeLossy(t, TextEncodings::Cp932()); };
  // あ 😀 (outside the Basic Multilingual Plane) 〜 (U+301C) い.
  EXPECT_EQ(lossy("\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x80\x9C\xE3\x81\x84"), ToBytes("\x82\xA0??\x82\xA2"));
  EXPECT_EQ(lossy("K"), ToBytes("K"));
  EXPECT_EQ(TextEncodings::EncodeLossy("\xF0\x9F\x98\x80", TextEncodings::Utf8()), ToBytes("\xF0\x9F\x98\x80"));
  // Text that is not UTF-8 has no characters to replace.
  EXPECT_FALSE(lossy("a\xFF").has_value());
  EXPECT_FALSE(TextEncodings::EncodeLossy("a\xFF", TextEncodings::Utf8()).has_value());
  // The replacing copy is another encoding; the original still refuses.
  EXPECT_NE(TextEncodings::Cp932().Replacing(), TextEncodings::Cp932());
  EXPECT_FALSE(TextEncodings::Cp932().Encode("\xF0\x9F\x98\x80").has_value());
}

TEST(UsesCp932Extensions, ScansLeadAndSingleBytes) {
  const char* plain[] = {"\x82\xA0", "\xF0\x40", "\x81", "abc", "\x88\x87"};
  for (const char* b : plain) EXPECT_FALSE(TextEncodings::UsesCp932Extensions(AsBytes(b))) << b;
  const char* extended[] = {"\x87\x40", "\xED\x40", "\xEE\xEF", "\xFA\x40", "\xFC\x4B", "\x80", "\xA0", "\xFD", "\xFF",
                            "abc\x82\xA0\x87\x40"};
  for (const char* b : extended) EXPECT_TRUE(TextEncodings::UsesCp932Extensions(AsBytes(b))) << b;
}

}  // namespace
}  // namespace support
