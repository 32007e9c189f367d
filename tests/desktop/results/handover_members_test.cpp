/*
 * Checks the small readers that pull typed values out of a hand-over's JSON: coordinate
 * references, labels of missing parameters, positional arguments, positions and display text. Each
 * test parses a literal document and passes its root or a member to one reader. The readers share
 * a rule: a value that is absent or of the wrong type gives an empty result and not an error, so
 * callers can pass on whatever they received.
 */
#include "desktop/results/HandoverMembers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/support/HandoverJson.h"

namespace desktop {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;
using testing::ParseJson;

TEST(HandoverMembersTest, ParseCrsReadsTheStorageAndIdentifierForms) {
  // The bar is the storage form's separator. Surrounding blanks and letter case do not matter.
  EXPECT_EQ(HandoverMembers::ParseCrs(" JGD2011|JP:9 "), CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  // A datum without a zone is complete by itself.
  EXPECT_EQ(HandoverMembers::ParseCrs("jgd2024b"), CoordRef(Datum::Jgd2024B));
  EXPECT_EQ(HandoverMembers::ParseCrs("tokyo:utm:54"), CoordRef(Datum::Tokyo, Zone::Utm(54)));
  // The ideographic space counts as white space.
  EXPECT_EQ(HandoverMembers::ParseCrs("\u3000jgd2011:jp:auto\t"), CoordRef(Datum::Jgd2011, Zone::JpAuto));
}

TEST(HandoverMembersTest, ParseCrsRefusesEveryOtherForm) {
  // The plane system has zones 1 to 19, so 20 is refused. The others have an empty zone, a missing
  // separator, an unknown scheme, no content, or one part too many.
  for (const char* text : {"jgd2011:jp:20", "jgd2011:", "jgd2011:jp9", "epsg:6677", "", "  ", "jgd2011:jp:9:x"}) {
    EXPECT_EQ(HandoverMembers::ParseCrs(text), std::nullopt) << text;
  }
}

TEST(HandoverMembersTest, MissingLabelsKeepsTheFirstOfEachLabelInOrder) {
  const auto doc = ParseJson(
      R"({"missing":[{"label":"座標参照系"},{"label":"文字コード"},{"label":"座標参照系"},{},null,{"label":null},{"label":""}]})");
  // Seven entries leave two: the repeated label keeps its first place, and entries without a
  // usable label text are skipped.
  EXPECT_EQ(HandoverMembers::MissingLabels(doc.Root()), (std::vector<std::string>{"座標参照系", "文字コード"}));
  const auto none = ParseJson(R"({"missing":"x"})");
  EXPECT_TRUE(HandoverMembers::MissingLabels(none.Root()).empty());
}

TEST(HandoverMembersTest, PositionalGivesTheElementTextOrNone) {
  const auto doc = ParseJson(R"({"positionals":["at","35.1",null]})");
  EXPECT_EQ(HandoverMembers::Positional(doc.Root(), 1), "35.1");
  // A null element and an index past the end look the same to the caller.
  EXPECT_EQ(HandoverMembers::Positional(doc.Root(), 2), std::nullopt);
  EXPECT_EQ(HandoverMembers::Positional(doc.Root(), 3), std::nullopt);
  const auto notArray = ParseJson(R"({"positionals":"at"})");
  EXPECT_EQ(HandoverMembers::Positional(notArray.Root(), 0), std::nullopt);
}

TEST(HandoverMembersTest, LatLonNeedsTwoNumbers) {
  // The longitude is a text that looks like a number; it is not converted, and one bad half
  // discards the pair.
  const auto text = ParseJson(R"({"lat":35.6812,"lon":"139.7671"})");
  EXPECT_EQ(HandoverMembers::LatLon(text.Root()), std::nullopt);
  const auto good = ParseJson(R"({"lat":35.6812,"lon":139.7671})");
  const std::optional<LatLon> found = HandoverMembers::LatLon(good.Root());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Lat, 35.6812);
  EXPECT_EQ(found->Lon, 139.7671);
  // A default node stands for a member that does not exist.
  EXPECT_EQ(HandoverMembers::LatLon(formats::JsonNode()), std::nullopt);
  const auto notObject = ParseJson("[35, 139]");
  EXPECT_EQ(HandoverMembers::LatLon(notObject.Root()), std::nullopt);
}

TEST(HandoverMembersTest, MemberTextKeepsTokensAndIndentsContainers) {
  const auto doc = ParseJson(
      R"({"a":0.10,"b":12,"c":true,"d":"a\"b","e":{"a":[1,2.50],"n":"東京","o":{},"p":[]},"f":null,"g":1E+2})");
  const formats::JsonNode root = doc.Root();
  // Numbers keep the spelling of the file: parsing and printing again would turn 0.10 into 0.1 and
  // 1E+2 into 100.
  EXPECT_EQ(HandoverMembers::Text(root.Member("a")), "0.10");
  EXPECT_EQ(HandoverMembers::Text(root.Member("b")), "12");
  EXPECT_EQ(HandoverMembers::Text(root.Member("c")), "true");
  EXPECT_EQ(HandoverMembers::Text(root.Member("d")), "a\"b");
  // Two blanks per level, with empty containers kept on one line. Numbers inside keep their
  // spelling too, as 2.50 shows.
  EXPECT_EQ(HandoverMembers::Text(root.Member("e")),
            "{\n  \"a\": [\n    1,\n    2.50\n  ],\n  \"n\": \"東京\",\n  \"o\": {},\n  \"p\": []\n}");
  // A null and a missing member both give empty text, so neither prints the word null.
  EXPECT_EQ(HandoverMembers::Text(root.Member("f")), "");
  EXPECT_EQ(HandoverMembers::Text(root.Member("missing")), "");
  EXPECT_EQ(HandoverMembers::Text(root.Member("g")), "1E+2");
}

}  // namespace
}  // namespace desktop
