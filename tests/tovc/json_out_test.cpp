/*
 * Turns JSON values into text and compares the whole result, so member order, indentation, escapes
 * and line ends are all fixed by these tests. The indented, compact and ASCII forms differ in
 * which characters they escape. Envelope supplies the leading members of an answer, to which a
 * command adds its own. Print and PrintError write to the console, which the tests redirect into a
 * string stream for the length of a block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "tovc/JsonOut.h"
#include "tovc/TovcConsole.h"

namespace tovc {
namespace {

TEST(JsonOutTest, SerializesMembersInInsertionOrderWithMinimalEscaping) {
  // The member names are not in alphabetical order, so an object that sorted its keys would fail
  // here.
  Json node = Json::object();
  node["m"] = "a\tb<&>日本'+";
  // The indented form escapes characters above U+FFFF as a surrogate pair but leaves 日本 as it is.
  // For U+1F600 the remainder 0xF600 splits into 0x3D and 0x200, giving D83D and DE00.
  node["e"] = "😀";
  node["n"] = 1.5;
  node["i"] = 3;
  node["x"] = 40.0;
  node["arr"] = Json::array();
  node["obj"] = Json::object();
  EXPECT_EQ(JsonOut::Serialize(node),
            "{\n"
            "  \"m\": \"a\\tb<&>日本'+\",\n"
            "  \"e\": \"\\uD83D\\uDE00\",\n"
            "  \"n\": 1.5,\n"
            "  \"i\": 3,\n"
            "  \"x\": 40,\n"
            "  \"arr\": [],\n"
            "  \"obj\": {}\n"
            "}");
}

TEST(JsonOutTest, StringEscapes) {
  // The texts are std::string so that an embedded zero byte survives, with its length given
  // explicitly. Invalid UTF-8 turns into one U+FFFD per bad byte: two for the cut sequence, three
  // for the encoded surrogate.
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\b\f", R"("\n\r\b\f")"},
      {std::string("\x1F\x01", 2), R"("\u001F\u0001")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"/\x7F", "\"/\x7F\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},           // a stray byte
      {"\xE6\x97", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},    // a cut sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", R"("\uD83D\uDE00\uDBFF\uDFFF")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonOut::Serialize(Json(c.text)), c.json) << c.json;
}

// The compact and ASCII forms of the same texts: ASCII escapes every
// character outside it (upper-case hex, a surrogate pair above U+FFFF) and
// writes a bad byte as the escape of U+FFFD.
TEST(JsonOutTest, CompactAndAsciiForms) {
  // Unlike the indented form, the compact one writes characters above U+FFFF directly. Control
  // characters, quotes and backslashes are escaped in both forms.
  const struct {
    std::string text;
    std::string compact;
    std::string ascii;
  } cases[] = {
      {"東京", "\"東京\"", R"("\u6771\u4EAC")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", R"("\uD83D\uDE00")"},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\"", R"("a\uFFFDb")"},
      {"\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\"", R"("\u00E9\u2028")"},
      {"q\"\n\x1F/\x7F~", R"("q\"\n\u001F/)" "\x7F~\"", R"("q\"\n\u001F/)" "\x7F~\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonOut::SerializeCompact(Json(c.text)), c.compact) << c.ascii;
    EXPECT_EQ(JsonOut::SerializeAscii(Json(c.text)), c.ascii) << c.ascii;
  }
  Json node = Json::object();
  // Member names go through the same escaping as values, so the ASCII form holds no character
  // outside ASCII even in its keys.
  node["キー"] = Json::array({1, 2.5, "é", nullptr, Json::object()});
  EXPECT_EQ(JsonOut::SerializeCompact(node), "{\"キー\":[1,2.5,\"é\",null,{}]}");
  EXPECT_EQ(JsonOut::SerializeAscii(node), R"({"\u30AD\u30FC":[1,2.5,"\u00E9",null,{}]})");
}

TEST(JsonOutTest, NumbersAndScalars) {
  EXPECT_EQ(JsonOut::Serialize(Json(-7)), "-7");
  // This is above the signed 64-bit range and beyond what a double holds exactly, so it must be
  // printed as an unsigned integer.
  EXPECT_EQ(JsonOut::Serialize(Json(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  EXPECT_EQ(JsonOut::Serialize(Json(std::int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
  EXPECT_EQ(JsonOut::Serialize(Json(0.1)), "0.1");
  // The sign of a negative zero is dropped.
  EXPECT_EQ(JsonOut::Serialize(Json(-0.0)), "0");
  EXPECT_EQ(JsonOut::Serialize(Json(139.767125)), "139.767125");
  EXPECT_EQ(JsonOut::Serialize(Json(nullptr)), "null");
  EXPECT_EQ(JsonOut::Serialize(Json(true)), "true");
  EXPECT_EQ(JsonOut::Serialize(Json::array({1, "a"})), "[\n  1,\n  \"a\"\n]");
  // Each level adds two spaces, but an empty array stays on one line at any depth.
  EXPECT_EQ(JsonOut::Serialize(Json::array({Json::array({Json::object({{"k", Json::array()}})})})),
            "[\n  [\n    {\n      \"k\": []\n    }\n  ]\n]");
}

TEST(JsonOutTest, NonFiniteNumberRaisesAndPrintWritesNothing) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    Json node = JsonOut::Envelope("point", 0);
    // The bad number sits two levels down, so checking only the top members would miss it.
    node["result"] = Json::object({{"value", bad}});
    EXPECT_THROW(JsonOut::Serialize(node), std::invalid_argument);
    std::ostringstream buffer;
    {
      // The redirection lasts as long as this object, so the console is restored at the end of the
      // block.
      auto restore = TovcConsole::Redirect(buffer);
      EXPECT_THROW(JsonOut::Print(node), std::invalid_argument);
    }
    // An empty buffer shows that the text is complete before anything is written: a reader never
    // gets half a document.
    EXPECT_EQ(buffer.str(), "");
  }
}

TEST(JsonOutTest, ErrorEnvelopeHasFourMembersInOrder) {
  std::ostringstream buffer;
  {
    auto restore = TovcConsole::Redirect(buffer);
    JsonOut::PrintError("convert", 2, "当たるファイルがありません: data/*.csv");
  }
  // The printed form ends in a line break, which Serialize alone does not add.
  EXPECT_EQ(buffer.str(),
            "{\n"
            "  \"tovc\": \"1\",\n"
            "  \"command\": \"convert\",\n"
            "  \"exit\": 2,\n"
            "  \"error\": \"当たるファイルがありません: data/*.csv\"\n"
            "}\n");
}

TEST(JsonOutTest, EnvelopeIsReadyForMoreMembers) {
  Json envelope = JsonOut::Envelope("list", 0);
  // Members added later follow "exit", so the fixed head of the answer stays in front.
  envelope["items"] = Json::array({"a"});
  EXPECT_EQ(JsonOut::Serialize(envelope),
            "{\n  \"tovc\": \"1\",\n  \"command\": \"list\",\n  \"exit\": 0,\n  \"items\": [\n    \"a\"\n  ]\n}");
}

}  // namespace
}  // namespace tovc
