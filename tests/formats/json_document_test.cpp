#include <gtest/gtest.h>

#include <string>

#include "formats/JsonDocument.h"
#include "support/Bytes.h"

namespace formats {
namespace json_document_test {

// Values and children cross many chunk boundaries; every one reads back.
TEST(JsonDocument, LargeArraysReadBackInOrder) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + std::string("{\"k\":") + std::to_string(i) + "}";
  text += "]";
  const JsonDocument doc = JsonDocument::Parse(support::AsBytes(text), 4);
  const JsonNode root = doc.Root();
  ASSERT_EQ(root.Size(), 20000U);
  for (std::size_t i = 0; i < root.Size(); ++i) {
    const JsonNode k = root.At(i).Member("k");
    ASSERT_EQ(k.Int64(), static_cast<std::int64_t>(i));
    ASSERT_EQ(k.Key(), "k");
  }
}

TEST(JsonDocument, NumberTokensAndCompactText) {
  const JsonDocument doc = JsonDocument::Parse(
      support::AsBytes(R"({"a" : [ -0, 18446744073709551615, -9223372036854775808, 12.50, "x\n" ], "a": {"b":null}})"),
      64);
  const JsonNode first = doc.Root().At(0);
  EXPECT_EQ(first.At(0).Text(), "0");
  EXPECT_EQ(first.At(1).UInt64(), 18446744073709551615ULL);
  EXPECT_FALSE(first.At(1).Int64());
  EXPECT_EQ(first.At(2).Int64(), INT64_MIN);
  EXPECT_EQ(first.At(3).Text(), "12.50");
  EXPECT_EQ(first.At(3).Number(), 12.5);
  EXPECT_EQ(first.Compact(), R"([0,18446744073709551615,-9223372036854775808,12.50,"x\n"])");
  EXPECT_EQ(doc.Root().Member("a").Compact(), R"({"b":null})");  // the last of a name counts
}

// The reader quotes the failure to the user: the library's own tag is left out.
TEST(JsonDocument, FailuresSayWhatWithoutTheLibrarysTag) {
  for (const std::string text : {"[1e999]", "{\"a\":1,}", "[1"}) {
    try {
      (void)JsonDocument::Parse(support::AsBytes(text), 64);
      ADD_FAILURE() << text;
    } catch (const JsonSyntaxError& e) {
      const std::string message = e.what();
      EXPECT_FALSE(message.empty()) << text;
      EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
  }
}

// A string never closed, or a number of a million digits, is quoted by its
// start only: the message of a broken file of a gigabyte stays a line.
TEST(JsonDocument, FailuresQuoteOnlyTheStartOfALongToken) {
  const auto messageOf = [](const std::string& text) {
    try {
      (void)JsonDocument::Parse(support::AsBytes(text), 64);
    } catch (const JsonSyntaxError& e) {
      return std::string(e.what());
    }
    return std::string("(parsed)");
  };
  std::string kana;
  for (int i = 0; i < 5000; ++i) kana += "あ";  // three bytes each
  const struct {
    std::string Text;
    std::string Quoted;  // the start the message keeps
  } cases[] = {
      {"{\"a\":\"" + std::string(100000, 'x'), "'\"" + std::string(59, 'x') + "…'"},
      {"[1" + std::string(100000, '0') + "]", "'1" + std::string(59, '0') + "…'"},
      // 60 bytes end inside the 20th kana: the cut falls before it.
      {"[\"" + kana, "'\"" + kana.substr(0, 57) + "…'"},
  };
  for (const auto& c : cases) {
    const std::string message = messageOf(c.Text);
    EXPECT_LT(message.size(), 300u) << message;
    EXPECT_NE(message.find(c.Quoted), std::string::npos) << message;
  }
  // A short token is quoted whole.
  EXPECT_NE(messageOf("[1e999]").find("'1e999'"), std::string::npos);
}

}  // namespace json_document_test
}  // namespace formats
