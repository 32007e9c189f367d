// The DXF in-place rewrite: which places it plans, the number style of each
// rewritten line, and that every other byte stays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/DxfPassthrough.h"
#include "support/RewriteFixtures.h"

namespace formats {
namespace {

using testing::Cp932Bytes;
using testing::DxfRewriteText;
using Position = DxfPassthrough::Position;

// x + 1000.25, y - 0.125, z as it was.
std::vector<std::optional<Position>> Shifted(const DxfPassthrough::Plan& plan) {
  std::vector<std::optional<Position>> out;
  // One entry for each point of the plan, in the same order, because Apply matches them by index.
  // An empty z stays empty.
  for (const Position& p : plan.Points) out.push_back(Position{p.X + 1000.25, p.Y - 0.125, p.Z});
  return out;
}

std::string Text(const support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DxfRewrite, NumbersFollowTheStyleOfTheOldLine) {
  struct Case {
    std::string Old;
    double Value;
    std::string Expected;
  };
  // The old line sets the decimals. An integer allows up to three and drops trailing zeros:
  // 123.4567 gives 123.457, 123.4 stays. Otherwise the old count is the minimum, as 7.1 becomes
  // 7.1000 after 12.3456, and twelve decimals are cut to ten. Leading blanks and a final CR
  // survive, a leading tab and an exponent do not. -0.0001 loses its sign only in the integer
  // style.
  const Case cases[] = {
      {"100", 123.4567, "123.457"},
      {"100", 123.4, "123.4"},
      {"100", 123, "123"},
      {"1.5", 2, "2.0"},
      {"1.5", 2.25, "2.25"},
      {"12.3456", 7.1, "7.1000"},
      {"1.123456789012", 1, "1.0000000000"},
      {"0", -0.0001, "0"},
      {"0.0", -0.0001, "-0.0"},
      {"  5.0", 1, "  1.0"},
      {"\t5.0", 1, "1.0"},
      {"5.0\r", 1, "1.0\r"},
      {"1.0E+2", 7, "7.0"},
      {"1.234", 7.0625, "7.063"},  // a tie, half away from zero
      {"-12.5  ", -3, "-3.0"},     // trailing blanks are not kept
  };
  for (const Case& c : cases) EXPECT_EQ(DxfPassthrough::Put(c.Old, c.Value), c.Expected) << c.Old << " " << c.Value;
}

TEST(DxfRewrite, GroupCodesAreShortSignedIntegers) {
  EXPECT_EQ(DxfPassthrough::ParseInt("  10 "), 10);
  EXPECT_EQ(DxfPassthrough::ParseInt("\t+7\u3000"), 7);
  // The range is symmetric: -2147483647 reads, but -2147483648, which would still fit 32 bits, is
  // refused below.
  EXPECT_EQ(DxfPassthrough::ParseInt("-2147483647"), -2147483647);
  // Leading zeros do not matter at 18 digits.
  EXPECT_EQ(DxfPassthrough::ParseInt("000000000000000010"), 10);
  for (const char* text : {"2147483648", "-2147483648", "1a", "1234567890123456789", "", "+", "1 0"}) {
    EXPECT_EQ(DxfPassthrough::ParseInt(text), std::nullopt) << text;
  }
}

TEST(DxfRewrite, PlansEntityAndHeaderPlaces) {
  const support::Bytes bytes = Cp932Bytes(DxfRewriteText("rewrite.txt"));
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  EXPECT_EQ(plan.JobCount, 16);
  const std::vector<DxfPassthrough::Job> jobs = plan.Jobs();
  ASSERT_EQ(jobs.size(), 16u);
  // As many points as jobs: no two places in this drawing share a position.
  ASSERT_EQ(plan.Points.size(), 16u);
  EXPECT_EQ(plan.Untouched, (std::map<std::string, std::int32_t>{{"HATCH", 1}}));
  EXPECT_FALSE(plan.HasGeodata);
  // The header's $EXTMIN first, with its z; the LWPOLYLINE's vertices have none.
  EXPECT_EQ(plan.Points[0], (Position{-35100.0, -6700.0, 0.0}));
  EXPECT_EQ(plan.Text(jobs[0].X), "-35100.0");
  EXPECT_EQ(plan.Text(jobs[0].Z), "0.0");
  // An empty z and a z of 0.0 are different positions; a missing z line is marked by kNoLine in
  // the job.
  EXPECT_EQ(plan.Points[6], (Position{-35100.0, -6600.0, std::nullopt}));
  EXPECT_EQ(jobs[6].Z, DxfPassthrough::kNoLine);
  // "10.0" and "10.00" are two points; the TEXT's 11 differs from the POINT by its z text.
  EXPECT_EQ(plan.Text(jobs[14].X), "10.0");
  EXPECT_EQ(plan.Text(jobs[15].X), "10.00");
  // Keys compare the text of the lines, not the numbers. "10.0" and "10.00" have different
  // decimals, yet each line keeps its own style when it is rewritten.
  EXPECT_NE(jobs[14].Key, jobs[15].Key);
  EXPECT_EQ(plan.Text(jobs[12].Y), "-6598.765");
  // Key is the index into Points, the link from a place in the file to its converted position.
  EXPECT_EQ(plan.Points[static_cast<std::size_t>(jobs[12].Key)], (Position{-35012.345, -6598.765, 0.0}));
}

TEST(DxfRewrite, RewritesOnlyTheValueLinesOfItsJobs) {
  const support::Bytes bytes = Cp932Bytes(DxfRewriteText("rewrite.txt"));
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  const DxfPassthrough::ApplyResult result = DxfPassthrough::Apply(plan, Shifted(plan));
  EXPECT_EQ(result.Rewritten, 16);
  EXPECT_EQ(result.Failed, 0);
  // Comparing the whole output also proves that the lines between the jobs, the HATCH and the line
  // ends are unchanged.
  EXPECT_EQ(Text(result.Data), Text(Cp932Bytes(DxfRewriteText("rewrite-out.txt"))));
}

TEST(DxfRewrite, APointNotConvertedLeavesItsLines) {
  const support::Bytes bytes = Cp932Bytes(DxfRewriteText("rewrite.txt"));
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  auto converted = Shifted(plan);
  const std::size_t point = static_cast<std::size_t>(plan.Jobs()[3].Key);  // the POINT entity
  // An empty entry means that the conversion failed. The place then keeps its old lines and is
  // counted in Failed.
  converted[point].reset();
  const DxfPassthrough::ApplyResult result = DxfPassthrough::Apply(plan, converted);
  EXPECT_EQ(result.Rewritten, 15);
  EXPECT_EQ(result.Failed, 1);
  std::string expected = DxfRewriteText("rewrite-out.txt");
  // The shift gives -35012.345 + 1000.25 = -34012.095 and -6598.765 - 0.125 = -6598.890, the last
  // zero kept because the old line had three decimals.
  const std::string rewritten = "10\r\n-34012.095\r\n 20\r\n-6598.890\r\n 30\r\n12.3";
  const std::string original = "10\r\n-35012.345\r\n 20\r\n-6598.765\r\n 30\r\n12.3";
  // Without this check a missing text would make find return npos, and replace would throw instead
  // of reporting a clear failure.
  ASSERT_NE(expected.find(rewritten), std::string::npos);
  expected.replace(expected.find(rewritten), rewritten.size(), original);
  EXPECT_EQ(Text(result.Data), Text(Cp932Bytes(expected)));
  // A list shorter than the plan, and a position that is no number, count as not converted.
  EXPECT_EQ(DxfPassthrough::Apply(plan, {}).Failed, 16);
  // With nothing converted the output equals the input byte for byte.
  EXPECT_EQ(Text(DxfPassthrough::Apply(plan, {}).Data), Text(bytes));
  converted = Shifted(plan);
  // The entry is present again after the fresh Shifted, so it can be dereferenced; NaN must be
  // refused and not written as text.
  converted[point]->X = std::nan("");
  EXPECT_EQ(DxfPassthrough::Apply(plan, converted).Failed, 1);
}

TEST(DxfRewrite, LoneCarriageReturnsEndLinesToo) {
  const support::Bytes bytes = Cp932Bytes(testing::WithLoneCr(DxfRewriteText("rewrite.txt")));
  // Lines are found by a lone CR as well, and the expected text keeps it: the rewrite does not
  // normalise line ends.
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  EXPECT_EQ(plan.JobCount, 16);
  const DxfPassthrough::ApplyResult result = DxfPassthrough::Apply(plan, Shifted(plan));
  EXPECT_EQ(Text(result.Data), Text(Cp932Bytes(testing::WithLoneCr(DxfRewriteText("rewrite-out.txt")))));
}

TEST(DxfRewrite, AByteOrderMarkStaysInFront) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = bom + DxfRewriteText("rewrite.txt");
  // The characters are copied as they are instead of going through Cp932Bytes, since the mark
  // belongs to UTF-8.
  const support::Bytes bytes(text.begin(), text.end());  // UTF-8 now
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  EXPECT_EQ(plan.JobCount, 16);  // the three header places included
  EXPECT_EQ(plan.Text(plan.Jobs()[0].X), "-35100.0");
  const std::string out = Text(DxfPassthrough::Apply(plan, Shifted(plan)).Data);
  // The mark comes first, and nothing else differs from the rewrite without it.
  EXPECT_EQ(out, bom + DxfRewriteText("rewrite-out.txt"));
}

TEST(DxfRewrite, EdgeFiles) {
  const DxfPassthrough::Plan empty = DxfPassthrough::MakePlan({});
  EXPECT_EQ(empty.JobCount, 0);
  EXPECT_TRUE(empty.Points.empty());
  EXPECT_TRUE(DxfPassthrough::Apply(empty, {}).Data.empty());

  const std::string withGeodata = testing::DxfText("0 SECTION|2 OBJECTS|0 GEODATA|5 D|0 ENDSEC|0 EOF");
  const support::Bytes geoBytes = Cp932Bytes(withGeodata);
  EXPECT_TRUE(DxfPassthrough::MakePlan(geoBytes).HasGeodata);

  // A code at the very end without its value, codes that do not read, an x
  // that is no number, an x whose y is missing: no job, no failure.
  const std::string odd = testing::DxfText(
      "0 SECTION|2 ENTITIES|0 POINT|10 abc|20 1.0|0 CIRCLE|10 1.0|30 2.0|0 ARC|x|10 2.0|20 3.0|0 ENDSEC") + "10";
  const support::Bytes oddBytes(odd.begin(), odd.end());
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(oddBytes);
  EXPECT_EQ(plan.JobCount, 1);
  // Only the ARC has an x and a y that both read. Its position has no z, as it has no code 30.
  EXPECT_EQ(plan.Points, (std::vector<Position>{{2.0, 3.0, std::nullopt}}));
  // The z of 7 has no line to go to; the place still counts as rewritten.
  EXPECT_EQ(DxfPassthrough::Apply(plan, {Position{5, 6, 7}}).Rewritten, 1);
}

TEST(DxfRewrite, PlacesOfOnePositionShareItsKey) {
  const std::string text = testing::DxfText(
      "0 SECTION|2 ENTITIES|0 LINE|10 1.0|20 2.0|11 3.0|21 4.0|0 LINE|10 3.0|20 4.0|30 5|11 1.0|21 2.0|0 ENDSEC");
  const support::Bytes bytes(text.begin(), text.end());
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  std::vector<std::int32_t> keys;
  for (const DxfPassthrough::Job& job : plan.Jobs()) keys.push_back(job.Key);
  // The second LINE ends where the first one starts, so the last job reuses key 0, and four jobs
  // share three points.
  EXPECT_EQ(keys, (std::vector<std::int32_t>{0, 1, 2, 0}));  // "3.0|4.0|5" is not "3.0|4.0|"
  EXPECT_EQ(plan.Points, (std::vector<Position>{{1.0, 2.0, std::nullopt}, {3.0, 4.0, std::nullopt}, {3.0, 4.0, 5.0}}));
  // Point 0 is converted and serves the first and last job, point 1 is not, and point 2 serves the
  // third. Rewritten and Failed count jobs, not points, hence 3 and 1.
  const DxfPassthrough::ApplyResult result =
      DxfPassthrough::Apply(plan, {Position{7, 8, std::nullopt}, std::nullopt, Position{9, 10, 11}});
  EXPECT_EQ(result.Rewritten, 3);
  EXPECT_EQ(result.Failed, 1);
  // The two places of key 0 both become 7.0 and 8.0, the unconverted 3.0 and 4.0 stay, and the z
  // goes from 5 to 11 without decimals, like its old line.
  EXPECT_EQ(Text(result.Data),
            testing::DxfText("0 SECTION|2 ENTITIES|0 LINE|10 7.0|20 8.0|11 3.0|21 4.0|0 LINE|10 9.0|20 10.0|30 11|11 "
                             "7.0|21 8.0|0 ENDSEC"));
}

}  // namespace
}  // namespace formats
