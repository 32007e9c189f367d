// Credit texts per configuration of the two approval entries.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/GsiAttribution.h"

namespace {

using engine::GsiApprovalRow;
using engine::GsiAttribution;

// Goes in front of each approval text. The tests with two different values build their expected
// rows from it.
const std::string kPrefix = "測量法に基づく国土地理院長承認（使用）";
const std::string kUnapprovedCredit = "出典: 国土地理院（使用承認 申請中・社内試験用・配布不可）";
const std::string kUnapprovedNotice =
    "このビルドは国土地理院の使用承認を申請中のデータ（ジオイド・セミ・ダイナミック補正）を含む社内試験用です。"
    "配布できません。";
// Equals the geoid label and the SemiDyna label joined by "／". It is written out in full so that a
// change in the joining is noticed.
const std::string kCombinedLabel =
    "日本のジオイド2011（GSIGEO2011）／日本のジオイド2024（JPGEO2024、基準面補正Hrefconv2024含む）／"
    "セミ・ダイナミック補正パラメータ（SemiDyna）";
const std::string kGeoidLabel =
    "日本のジオイド2011（GSIGEO2011）／日本のジオイド2024（JPGEO2024、基準面補正Hrefconv2024含む）";
const std::string kSemiDynaLabel = "セミ・ダイナミック補正パラメータ（SemiDyna）";

// The metadata override outlives a single test, so it is removed after each one. An absent
// override means the built-in entries, whereas an empty list means a build with no entries at all.
class GsiAttributionTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::testing::SetBuildMetadataForTests(std::nullopt); }

  static void Use(std::vector<engine::BuildMetadataEntry> entries) {
    engine::testing::SetBuildMetadataForTests(std::move(entries));
  }
  static void UseApprovals(const std::string& geoid, const std::string& semiDyna) {
    Use({{"GsiApprovalGeoid", geoid}, {"GsiApprovalSemiDyna", semiDyna}});
  }

  // Approval is all or nothing, so the tests with no, one or blank values share these checks.
  // Without it the citation is absent, not empty, and WithApproval returns its text unchanged.
  static void ExpectUnapproved() {
    EXPECT_FALSE(GsiAttribution::IsApproved());
    EXPECT_TRUE(GsiAttribution::IsUnapprovedFullBuild());
    EXPECT_EQ(GsiAttribution::ShortCredit(), kUnapprovedCredit);
    EXPECT_EQ(GsiAttribution::UnapprovedNotice(), kUnapprovedNotice);
    EXPECT_TRUE(GsiAttribution::Approvals().empty());
    EXPECT_EQ(GsiAttribution::ApprovalCitation(), std::nullopt);
    EXPECT_EQ(GsiAttribution::WithApproval("ジオイド高"), "ジオイド高");
  }
};

TEST_F(GsiAttributionTest, WithoutEntriesTheBuildIsUnapproved) {
  Use({});
  ExpectUnapproved();
}

TEST_F(GsiAttributionTest, EqualValuesGiveOneCombinedRow) {
  // The values are trimmed before they are compared. " 第A号 " and "第A号" therefore count as equal
  // and give one row, and the blanks do not reach the credit texts.
  UseApprovals(" 第A号 ", "第A号");
  EXPECT_TRUE(GsiAttribution::IsApproved());
  EXPECT_FALSE(GsiAttribution::IsUnapprovedFullBuild());
  EXPECT_EQ(GsiAttribution::Approvals(),
            (std::vector<GsiApprovalRow>{{kCombinedLabel, "測量法に基づく国土地理院長承認（使用）第A号"}}));
  EXPECT_EQ(GsiAttribution::ShortCredit(), "出典: 国土地理院／測量法に基づく国土地理院長承認（使用）第A号");
  EXPECT_EQ(GsiAttribution::ApprovalCitation(), "測量法に基づく国土地理院長承認（使用）第A号");
  EXPECT_EQ(GsiAttribution::WithApproval("ジオイド高"), "ジオイド高。測量法に基づく国土地理院長承認（使用）第A号");
  EXPECT_EQ(GsiAttribution::UnapprovedNotice(), "");
}

// The two outputs join differently: the short credit states the prefix once and then "A・B", while
// the citation repeats the prefix for each value.
TEST_F(GsiAttributionTest, DifferentValuesGiveTwoRowsGeoidFirst) {
  UseApprovals("A", "B");
  EXPECT_EQ(GsiAttribution::Approvals(),
            (std::vector<GsiApprovalRow>{{kGeoidLabel, kPrefix + "A"}, {kSemiDynaLabel, kPrefix + "B"}}));
  EXPECT_EQ(GsiAttribution::ShortCredit(), "出典: 国土地理院／測量法に基づく国土地理院長承認（使用）A・B");
  EXPECT_EQ(GsiAttribution::ApprovalCitation(),
            "測量法に基づく国土地理院長承認（使用）A・測量法に基づく国土地理院長承認（使用）B");
  EXPECT_EQ(GsiAttribution::WithApproval("ジオイド高"),
            "ジオイド高。測量法に基づく国土地理院長承認（使用）A・測量法に基づく国土地理院長承認（使用）B");
  EXPECT_EQ(GsiAttribution::UnapprovedNotice(), "");
}

// The blank value is trimmed to nothing and then treated like a missing entry, so the valid geoid
// value beside it is not enough for approval.
TEST_F(GsiAttributionTest, AValueOfOnlyBlanksCountsAsMissing) {
  // An ideographic space and a blank.
  UseApprovals("A", "\u3000 ");
  ExpectUnapproved();
}

TEST_F(GsiAttributionTest, OneValueMissingIsUnapproved) {
  Use({{"GsiApprovalGeoid", "A"}});
  ExpectUnapproved();
}

// Names are matched with their case, so the lower-case entry is passed over even though it comes
// first. Tabs, line breaks and ideographic spaces are trimmed from both ends, and an empty result
// is reported as nullopt.
TEST_F(GsiAttributionTest, MetaTakesTheFirstExactNameAndTrims) {
  Use({{"gsiapprovalgeoid", "lower"},
       {"GsiApprovalGeoid", "\t\u3000第1号\u3000\n"},
       {"GsiApprovalGeoid", "second"},
       {"Empty", ""}});
  EXPECT_EQ(GsiAttribution::Meta("GsiApprovalGeoid"), "第1号");
  EXPECT_EQ(GsiAttribution::Meta("Empty"), std::nullopt);
  EXPECT_EQ(GsiAttribution::Meta("Absent"), std::nullopt);
  // The first entry of the name decides, even when blank.
  Use({{"GsiApprovalGeoid", " "}, {"GsiApprovalGeoid", "later"}});
  // The blank first entry ends the search. Falling through to the next entry of that name would
  // return "later".
  EXPECT_EQ(GsiAttribution::Meta("GsiApprovalGeoid"), std::nullopt);
}

TEST_F(GsiAttributionTest, TheDefaultBuildIsUnapproved) {
  // The test build sets neither cache variable.
  engine::testing::SetBuildMetadataForTests(std::nullopt);
  const auto entries = engine::BuiltInBuildMetadata();
  // ASSERT and not EXPECT, because the following lines index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "GsiApprovalGeoid");
  EXPECT_EQ(entries[1].first, "GsiApprovalSemiDyna");
  // A build configured with approval texts cannot show the unapproved state, so the test is
  // skipped there instead of failing.
  if (!entries[0].second.empty() || !entries[1].second.empty()) GTEST_SKIP() << "built with approval texts";
  ExpectUnapproved();
}

// No entries are set here, so these texts are read with the built-in metadata in place. Adjacent
// literals form one string, so the header is a single sentence without a line break.
TEST_F(GsiAttributionTest, FixedTexts) {
  EXPECT_EQ(GsiAttribution::DetailHeader(),
            "本ソフトウェアは、国土地理院の測量成果及び公開パラメータファイルをデータベース化し、再計算して使用しています"
            "（加工）。");
  EXPECT_EQ(GsiAttribution::NotIncludedNotice(), "");
  EXPECT_EQ(engine::GsiAttributionGeneral::Lines(),
            (std::vector<std::string>{"東京測地系→世界測地系変換パラメータ（TKY2JGD）",
                                      "地震時地殻変動補正パラメータ（PatchJGD）",
                                      "定常時地殻変動補正パラメータ（POS2JGD）※POS2JGD計算サイト利用規約に従う"}));
}

}  // namespace
