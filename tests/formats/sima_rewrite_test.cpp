// The SIMA in-place rewrite: the point records it plans, the number style of
// each rewritten field, and that every other byte stays.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formats/SimaPassthrough.h"
#include "support/RewriteFixtures.h"

namespace formats {
namespace {

using testing::Cp932Bytes;
using testing::Replaced;
using testing::SimaRewriteText;
using Converted = SimaPassthrough::ConvertedPoint;

// X + 1000.25, Y - 0.125, height Z + 0.5 (none without Z).
std::vector<Converted> Shifted(const SimaPassthrough::Plan& plan) {
  // The entries stand in the order of plan.Points, because a job's Point number picks its entry
  // from this list by index. Adding, dropping or reordering entries here would give records the
  // wrong coordinates.
  std::vector<Converted> out;
  for (const PlanePoint& p : plan.Points) {
    out.push_back({true, p.X + 1000.25, p.Y - 0.125, p.Z ? std::optional<double>(*p.Z + 0.5) : std::nullopt});
  }
  return out;
}

std::string Text(const support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(SimaRewrite, NumbersFollowTheStyleOfTheOldField) {
  struct Case {
    std::string Old;
    double Value;
    std::string Expected;
  };
  const Case cases[] = {
      {"123.456", 1.23456789, "1.235"},
      {"12.5", 7.25, "7.25"},
      {"12.5", 7.0, "7.0"},
      {"100", 200.0, "200"},
      {"100", 200.0004, "200"},
      {"  5.12345678901", 1, "  1.0000000000"},
      {" 7.5 ", 1, " 1.0 "},
      {"\t7.5\u3000", 1, "1.0"},  // other white space is not reproduced
      {"0", -0.0004, "0"},
  };
  // The cases agree on one rule: round to the old field's decimals but to at least three and at
  // most ten, then drop trailing zeros down to the old count. So 7.25 in place of "12.5" keeps
  // both decimals, 7.0 keeps one zero, and 200.0004 in place of "100" rounds to 200.000 and ends
  // as "200". Eleven old decimals give ten, and -0.0004 becomes "0" without a minus.
  for (const Case& c : cases) EXPECT_EQ(SimaPassthrough::FormatLike(c.Old, c.Value), c.Expected) << c.Old;
}

TEST(SimaRewrite, SplitsLinesAtEveryLineEndAndKeepsFieldsAsWritten) {
  std::vector<std::string_view> lines;
  SimaPassthrough::Split("a\r\nb\nc\rd\n\ne", lines);
  // CR LF counts as one line end, while two LF in a row leave an empty line between them.
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c", "d", "", "e"}));
  SimaPassthrough::Split("a\r\n", lines);
  // The vector still held six lines from the call before, so Split has to replace its content. A
  // line end at the end of the text adds no empty last line.
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a"}));
  std::vector<std::string_view> fields;
  SimaPassthrough::Fields("A01, 2 ,,x ", fields);
  // Spaces stay in the fields and an empty field is kept, so that positions and the old style
  // survive for the rewrite.
  EXPECT_EQ(fields, (std::vector<std::string_view>{"A01", " 2 ", "", "x "}));
}

TEST(SimaRewrite, PlansPointRecords) {
  const support::Bytes bytes = Cp932Bytes(SimaRewriteText());
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  // Six records lead to five jobs and four points: record 4 is counted but gets no job, and
  // records 1 and 5 share one point.
  EXPECT_EQ(plan.RecordCount, 6);
  // The first and last points are equal in value but separate, since record 6 writes -35000.00
  // where record 1 writes -35000.000. Record 3 has no height field, which gives nullopt and not
  // 0.0.
  EXPECT_EQ(plan.Points, (std::vector<PlanePoint>{{-35000.0, -6600.0, 10.0},
                                                   {-35000.0, -6580.0, 0.0},
                                                   {-34980.12, -6580.5, std::nullopt},
                                                   {-35000.0, -6600.0, 10.0}}));
  const std::vector<SimaPassthrough::Job> jobs = plan.Jobs();
  // An assertion that stops the test is needed here, as the lines below index up to jobs[4].
  ASSERT_EQ(jobs.size(), 5u);  // record 4 has none
  EXPECT_EQ(jobs[0].Point, jobs[3].Point);  // records 1 and 5
  EXPECT_EQ(jobs[4].Point, 3);  // record 6: other digits, another point
  // Each job is its record's line without the line end.
  EXPECT_EQ(Text(bytes).substr(jobs[2].Start, jobs[2].Length), Text(Cp932Bytes("A01,3,杭,-34980.12,-6580.5")));
}

TEST(SimaRewrite, RewritesOnlyTheNumbersOfPointRecords) {
  const support::Bytes bytes = Cp932Bytes(SimaRewriteText());
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  std::vector<Converted> converted = Shifted(plan);
  // An entry without a height leaves the old Z text alone, so record 2 keeps "0.000" although its
  // X and Y change.
  converted[1].Height.reset();  // record 2's entry has no height
  const SimaPassthrough::ApplyResult result = SimaPassthrough::Apply(plan, converted);
  EXPECT_EQ(result.Rewritten, 5);
  EXPECT_EQ(result.Failed, 0);
  // Records 1 and 5 hold the same text, so that pair is listed once for each. In record 6 the old
  // fields have two decimals: -33999.75 and 10.50 keep two, but -6600.125 needs three and gets
  // them.
  const std::string expected = Replaced(SimaRewriteText(), {
      {"-35000.000,-6600.000,10.000,", "-33999.750,-6600.125,10.500,"},
      {" -35000.000 ,-6580.000,0.000,", " -33999.750 ,-6580.125,0.000,"},
      {"-34980.12,-6580.5\n", "-33979.87,-6580.625\n"},
      {"-35000.000,-6600.000,10.000,", "-33999.750,-6600.125,10.500,"},
      {"-35000.00,-6600.00,10.00,", "-33999.75,-6600.125,10.50,"},
  });
  EXPECT_EQ(Text(result.Data), Text(Cp932Bytes(expected)));
}

TEST(SimaRewrite, EntriesNotConvertedOrWithoutANumberHeight) {
  const support::Bytes bytes = Cp932Bytes(SimaRewriteText());
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  std::vector<Converted> converted = Shifted(plan);
  // A default entry does not count as converted, so its record keeps its bytes and is added to
  // Failed.
  converted[2] = {};                   // record 3 stays
  // A height that is present but not a number empties the Z field, unlike a missing height, which
  // keeps the old text. X and Y are still written, so both records count as rewritten.
  converted[0].Height = std::nan("");  // records 1 and 5: Z emptied
  const SimaPassthrough::ApplyResult result = SimaPassthrough::Apply(plan, converted);
  EXPECT_EQ(result.Rewritten, 4);
  EXPECT_EQ(result.Failed, 1);
  const std::string text = Text(result.Data);
  EXPECT_NE(text.find("-34980.12,-6580.5\n"), std::string::npos);
  // The record that follows is part of the searched text, which pins the match to record 5 and
  // shows that its CR LF stayed.
  EXPECT_NE(text.find(",-33999.750,-6600.125,,\r\nA01,6,"), std::string::npos);
  // With no entries at all, each of the five jobs counts as failed, and no entry past the end of
  // the list is needed.
  EXPECT_EQ(SimaPassthrough::Apply(plan, {}).Failed, 5);
}

TEST(SimaRewrite, FileWithoutPointRecordsComesBackUnchanged) {
  const support::Bytes bytes = Cp932Bytes("G00,03,名前,\r\nZ00,座標データ,\r\nA01,1,short\r\n");
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  EXPECT_TRUE(plan.Points.empty());
  // The A01 line ends before any coordinate, so it does not count as a point record, not even as
  // one without a job.
  EXPECT_EQ(plan.RecordCount, 0);
  EXPECT_EQ(SimaPassthrough::Apply(plan, {}).Data, bytes);
  // Empty input gives an empty plan and no error.
  EXPECT_TRUE(SimaPassthrough::MakePlan({}).Jobs().empty());
}

TEST(SimaRewrite, LoneCarriageReturnsEndLinesToo) {
  const support::Bytes bytes = Cp932Bytes(testing::WithLoneCr(SimaRewriteText()));
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  EXPECT_EQ(plan.Jobs().size(), 5u);
  const SimaPassthrough::ApplyResult result = SimaPassthrough::Apply(plan, Shifted(plan));
  EXPECT_EQ(result.Rewritten, 5);
  // Record 3 gets the same numbers as with the other line ends, and the lone CR after it stays.
  EXPECT_NE(Text(result.Data).find("-33979.87,-6580.625\r"), std::string::npos);
}

}  // namespace
}  // namespace formats
