/*
 * Fixes how coordinate reference texts are read by CrsArg and how row counts are read by Paging. A
 * text goes through Parse to a CoordRef, and Id turns that back into one normal spelling; a
 * pos2jgd version after "@" is not part of the reference and is gathered separately by
 * SplitPos2Jgd, CheckPos2Jgd and Pos2JgdSelection. ApplyToDraft then writes a reference into a
 * draft. Bad input is reported by a UsageException, whose exact text is compared in most cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "geodata/AdditionalInfoDraft.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcArgs.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;

// Turns a refusal into a comparable string. If nothing is thrown the fixed text comes back and the
// comparison fails readably; exceptions of another type pass through and fail the test.
std::string UsageMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const UsageException& e) {
    return e.what();
  }
  return "(no usage error)";
}

// The id of a text, or the message of its refusal.
std::string ParseResult(const std::string& text) {
  try {
    // Going through Id makes different spellings comparable: "jgd2011|jp|9", "jgd2011:jp09" and
    // "EPSG:6677" all come out as "jgd2011:jp:9".
    return CrsArg::Id(CrsArg::Parse(text));
  } catch (const UsageException& e) {
    return e.what();
  }
}

// Shared tail of the division refusals. It is a std::string and not a literal so that the table
// can append it with +.
const std::string kDivisionHelp =
    "（geographic・jp:1〜19・jp:auto・utm:51〜56・utm:auto。例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・"
    "tokyo:jp:auto・jgd2011:utm:54・epsg:6677）";

TEST(CrsArgTest, ParseGivesTheIdOrTheExactMessage) {
  // Refusals do not all quote the input the same way: an unreadable datum or division is shown in
  // lower case with ":" ("JGD2011|JP|X" gives "jp:x"), while a bad combination or EPSG number
  // keeps the case and separators typed. A valid version leaves no trace in the id, so
  // "jgd2024d@202607:jp:9" and "jgd2024d:jp:9@202607" both give "jgd2024d:jp:9".
  const std::vector<std::pair<std::string, std::string>> cases{
      {" JGD2011:JP:9 ", "jgd2011:jp:9"},
      {"jgd2011|jp|9", "jgd2011:jp:9"},
      {"jgd2011:jp9", "jgd2011:jp:9"},
      {"jgd2011:jp: 9", "jgd2011:jp:9"},
      {"jgd2011:jp:+9", "jgd2011:jp:9"},
      {"jgd2011:jp09", "jgd2011:jp:9"},
      {"EPSG:6677", "jgd2011:jp:9"},
      {"epsg: +6677", "jgd2011:jp:9"},
      {"jgd2011", "jgd2011:geographic"},
      {"jgd2011:geo", "jgd2011:geographic"},
      {"wgs84", "wgs84:geographic"},
      {"tokyo:jp:auto", "tokyo:jp:auto"},
      {"jgd2024b:jpauto", "jgd2024b:jp:auto"},
      {"jgd2024c:utmauto", "jgd2024c:utm:auto"},
      {"jgd2011:utm54", "jgd2011:utm:54"},
      {"jgd2000:utm:51", "jgd2000:utm:51"},
      {"tokyo:utm:54", "この組み合わせは使えません: tokyo:utm:54（東京測地系の UTM はありません）"},
      {" Tokyo|UTM|auto ", "この組み合わせは使えません: Tokyo|UTM|auto（東京測地系の UTM はありません）"},
      {"jgd2011:jp:20", "区分が読めません: jp:20" + kDivisionHelp},
      {"jgd2011:utm50", "区分が読めません: utm50" + kDivisionHelp},
      {"jgd2011:jp0", "区分が読めません: jp0" + kDivisionHelp},
      {"JGD2011|JP|X", "区分が読めません: jp:x" + kDivisionHelp},
      {"foo", "測地系が読めません: foo（wgs84・jgd2024・jgd2024b・jgd2024c・jgd2024d・jgd2024bc・jgd2024bd・jgd2011・"
              "jgd2000・tokyo）"},
      {" FOO|jp|9", "測地系が読めません: foo（wgs84・jgd2024・jgd2024b・jgd2024c・jgd2024d・jgd2024bc・jgd2024bd・"
                    "jgd2011・jgd2000・tokyo）"},
      {"", "座標系が空です"},
      {"  ", "座標系が空です"},
      {"epsg:9999", "この EPSG 番号には対応していません: epsg:9999（tovc list crs で一覧）"},
      {"EPSG:x", "この EPSG 番号には対応していません: EPSG:x（tovc list crs で一覧）"},
      {"jgd2011@202607", "@ で版を指定できるのは jgd2024d・jgd2024bd だけです: jgd2011@202607"},
      {"jgd2024d@2026",
       "@ の後ろは pos2jgd の版（6 桁の数字か auto）を書いてください: jgd2024d@2026（例 jgd2024d@202607・"
       "jgd2024d@202607:jp:9・jgd2024d:jp:9@202607）"},
      {"jgd2024d@202607@202607", "@ は 1 つだけ書けます: jgd2024d@202607@202607"},
      {"jgd2024d:jp:9@202607:jp:9",
       "系が 2 か所に書かれています: jgd2024d:jp:9@202607:jp:9（jgd2024d@202607:jp:9 か jgd2024d:jp:9@202607 の"
       "どちらか）"},
      {"jgd2024d@999999",
       "pos2jgd の版が読めないか、同梱されていません: jgd2024d@999999（同梱: 202610・202607・202605・202604・"
       "202601・auto）"},
      {"jgd2024d@202607:jp:9", "jgd2024d:jp:9"},
      {"jgd2024d:jp:9@202607", "jgd2024d:jp:9"},
      {"jgd2024bd@AUTO", "jgd2024bd:geographic"},
      {"jgd2024d@ 202607 :utm:54", "jgd2024d:utm:54"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseResult(text), expected) << "text: \"" << text << "\"";
  }
}

TEST(CrsArgTest, ParseReturnsTheReference) {
  EXPECT_EQ(CrsArg::Parse("jgd2011:jp:9"), CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  EXPECT_EQ(CrsArg::Parse("tokyo:jp:auto"), CoordRef(Datum::Tokyo, Zone::JpAuto));
  // Equal to a reference built without a version: a caller that needs 202607 has to get it from
  // the text, not from the CoordRef.
  EXPECT_EQ(CrsArg::Parse("jgd2024d@202607:utm:auto"), CoordRef(Datum::Jgd2024D, Zone::UtmAuto));
}

TEST(CrsArgTest, ParseListSplitsAtCommasAndDropsEmptyParts) {
  // The blank middle part is skipped, although Parse refuses the same blank text when it stands
  // alone.
  EXPECT_EQ(CrsArg::ParseList(" jgd2011:jp:9 , ,wgs84"),
            (std::vector<CoordRef>{CoordRef(Datum::Jgd2011, Zone::Jp(9)), CoordRef(Datum::Wgs84)}));
  // Order and repeats are kept, so the result can hold equal references.
  EXPECT_EQ(CrsArg::ParseList("wgs84,wgs84"), (std::vector<CoordRef>{CoordRef(Datum::Wgs84), CoordRef(Datum::Wgs84)}));
  // A list of blanks is an empty result and not an error, so callers must be ready for no
  // references.
  EXPECT_TRUE(CrsArg::ParseList(" , ").empty());
  // One bad part refuses the whole list, even after a good one.
  EXPECT_TRUE(UsageMessage([] { CrsArg::ParseList("wgs84,foo"); }).starts_with("測地系が読めません: foo（"));
}

TEST(CrsArgTest, SplitPos2JgdSeparatesVersionAndReference) {
  const auto plain = CrsArg::SplitPos2Jgd("jgd2024d:jp:9");
  EXPECT_EQ(plain.Text, "jgd2024d:jp:9");
  // No "@" gives nullopt, which stays distinct from an explicit "auto".
  EXPECT_EQ(plain.Version, std::nullopt);
  const auto before = CrsArg::SplitPos2Jgd("jgd2024d@202607:jp:9");
  // The version is cut out of the middle and the rest joined again: "jgd2024d" and ":jp:9" become
  // "jgd2024d:jp:9", the same text as when the version stands at the end.
  EXPECT_EQ(before.Text, "jgd2024d:jp:9");
  EXPECT_EQ(before.Version, "202607");
  const auto after = CrsArg::SplitPos2Jgd("jgd2024d:jp:9@Auto");
  EXPECT_EQ(after.Text, "jgd2024d:jp:9");
  EXPECT_EQ(after.Version, "auto");
}

// The accepted form is six digits, optionally after "pos2jgd" with one underscore or space and
// optionally before "_ITRF2020", in either case. The second argument is only the text quoted in a
// refusal, here "x".
TEST(CrsArgTest, CheckPos2JgdReadsTheVersionPattern) {
  EXPECT_EQ(CrsArg::CheckPos2Jgd(" 202604 ", "x"), "202604");
  EXPECT_EQ(CrsArg::CheckPos2Jgd("pos2jgd_202604_ITRF2020", "x"), "202604");
  EXPECT_EQ(CrsArg::CheckPos2Jgd("POS2JGD 202610", "x"), "202610");
  EXPECT_EQ(CrsArg::CheckPos2Jgd("202601_itrf2020", "x"), "202601");
  EXPECT_EQ(CrsArg::CheckPos2Jgd("AuTo", "x"), "auto");
  const std::string refusal = "pos2jgd の版が読めないか、同梱されていません: x（同梱: 202610・202607・202605・202604・202601・auto）";
  // Each value breaks one part of the form: no separator, two separators, seven digits, another
  // suffix, a foreign prefix, nothing at all. The last has the right form but a version that is
  // not in the bundled list, and gets the same message.
  for (const std::string bad : {"pos2jgd202604", "pos2jgd__202604", "2026040", "202604_ITRF2014", "v202604", "",
                                "pos2jgd_999999"}) {
    EXPECT_EQ(UsageMessage([&] { CrsArg::CheckPos2Jgd(bad, "x"); }), refusal) << bad;
  }
}

TEST(CrsArgTest, Pos2JgdSelectionCollectsOneVersion) {
  const TovcArgs both = TovcArgs::Parse({"--pos2jgd", "202607", "--crs", "jgd2024d@202607:jp:9"});
  // The option --from was not given; its absent value is passed on as it is and adds no version.
  // The two sources that do name one agree on 202607.
  EXPECT_EQ(CrsArg::Pos2JgdSelection(both, {both.Option("--crs"), both.Option("--from")}), "202607");

  const TovcArgs conflict = TovcArgs::Parse({"--pos2jgd", "202607", "--crs", "jgd2024d@auto:jp:9"});
  // "auto" counts as a choice of its own, so it conflicts with a fixed version. The message names
  // each source with the version read from it.
  EXPECT_EQ(UsageMessage([&] { CrsArg::Pos2JgdSelection(conflict, {conflict.Option("--crs")}); }),
            "pos2jgd の版の指定が食い違っています（--pos2jgd＝202607・jgd2024d@auto:jp:9＝auto）。1 つにしてください");

  const TovcArgs alone = TovcArgs::Parse({"--pos2jgd", "pos2jgd_202604_ITRF2020"});
  // The long spelling is reduced to its six digits before it is returned, so it can be compared
  // with versions written after "@".
  EXPECT_EQ(CrsArg::Pos2JgdSelection(alone, {alone.Option("--crs")}), "202604");

  const TovcArgs none = TovcArgs::Parse({"--crs", "jgd2024d:jp:9,wgs84"});
  // An empty string means that no version was named anywhere, unlike SplitPos2Jgd, which uses
  // nullopt for that.
  EXPECT_EQ(CrsArg::Pos2JgdSelection(none, {none.Option("--crs"), none.Option("--from")}), "");

  // Every part of a list counts; the same version twice is one choice.
  const TovcArgs list = TovcArgs::Parse({"--crs", "wgs84, jgd2024d@202605 ,jgd2024bd:jp:1@202605"});
  EXPECT_EQ(CrsArg::Pos2JgdSelection(list, {list.Option("--crs")}), "202605");
  const TovcArgs split = TovcArgs::Parse({"--crs", "jgd2024d@202605", "--from", "jgd2024bd@202604"});
  EXPECT_EQ(UsageMessage([&] { CrsArg::Pos2JgdSelection(split, {split.Option("--crs"), split.Option("--from")}); }),
            "pos2jgd の版の指定が食い違っています（jgd2024d@202605＝202605・jgd2024bd@202604＝202604）。1 つに"
            "してください");

  const TovcArgs badOption = TovcArgs::Parse({"--pos2jgd", "2026"});
  // The --pos2jgd option is checked even when no reference options are passed, and the refusal
  // quotes it together with its name.
  EXPECT_EQ(UsageMessage([&] { CrsArg::Pos2JgdSelection(badOption, {}); }),
            "pos2jgd の版が読めないか、同梱されていません: --pos2jgd 2026（同梱: 202610・202607・202605・202604・"
            "202601・auto）");
}

TEST(CrsArgTest, ApplyToDraftSetsTheReferenceFieldsOnly) {
  // One draft is used for all the steps below, so each call also has to overwrite what the one
  // before it left.
  geodata::AdditionalInfoDraft draft;
  draft.AxisOrder = "EN";
  draft.HeightDatum = "TP";
  CrsArg::ApplyToDraft(CoordRef(Datum::Jgd2024B, Zone::Utm(54)), draft);
  EXPECT_EQ(draft.Datum, "JGD2024");
  EXPECT_EQ(draft.Variant, "jgd2024b");
  EXPECT_EQ(draft.System, "utm");
  EXPECT_EQ(draft.Zone, 54);
  EXPECT_EQ(draft.AxisOrder, "EN");
  EXPECT_EQ(draft.HeightDatum, "TP");

  CrsArg::ApplyToDraft(CoordRef(Datum::Tokyo, Zone::Jp(9)), draft);
  EXPECT_EQ(draft.Datum, "Tokyo");
  // The variant "jgd2024b" from the first call must be cleared, or the draft would pair Tokyo with
  // a JGD2024 variant.
  EXPECT_EQ(draft.Variant, "");
  EXPECT_EQ(draft.System, "plane_rectangular");
  EXPECT_EQ(draft.Zone, 9);
  EXPECT_EQ(draft.AxisOrder, "EN");

  CrsArg::ApplyToDraft(CoordRef(Datum::Jgd2024), draft);
  EXPECT_EQ(draft.Datum, "JGD2024");
  // Plain JGD2024 also writes a variant, since the datum text "JGD2024" is shared with jgd2024b
  // and would not tell them apart.
  EXPECT_EQ(draft.Variant, "jgd2024");
  EXPECT_EQ(draft.System, "geographic");

  // These datums have no variant; the first round starts from "jgd2024" and so shows that it is
  // cleared.
  for (const auto& [datum, text] : std::vector<std::pair<Datum, std::string>>{
           {Datum::Wgs84, "WGS84"}, {Datum::Jgd2011, "JGD2011"}, {Datum::Jgd2000, "JGD2000"}}) {
    CrsArg::ApplyToDraft(CoordRef(datum), draft);
    EXPECT_EQ(draft.Datum, text);
    EXPECT_EQ(draft.Variant, "");
  }

  // The copy shows that a refused call changes nothing: the auto check has to come before the
  // first write to the draft.
  const geodata::AdditionalInfoDraft before = draft;
  // Parse accepts jp:auto, so the refusal comes from ApplyToDraft, which needs a definite zone
  // number.
  EXPECT_EQ(UsageMessage([&] { CrsArg::ApplyToDraft(CrsArg::Parse("jgd2011:jp:auto"), draft); }),
            "入力の座標系に auto は使えません（系番号を指定してください）");
  EXPECT_EQ(UsageMessage([&] { CrsArg::ApplyToDraft(CoordRef(Datum::Jgd2011, Zone::UtmAuto), draft); }),
            "入力の座標系に auto は使えません（系番号を指定してください）");
  EXPECT_EQ(draft, before);
}

TEST(PagingTest, OffsetAndLimit) {
  const TovcArgs none = TovcArgs::Parse({});
  EXPECT_EQ(Paging::Offset(none), 0);
  // The default limit belongs to the caller and is returned unchanged when the option is missing;
  // the offset always starts from 0.
  EXPECT_EQ(Paging::Limit(none, 20), 20);
  EXPECT_EQ(Paging::Limit(none, 7), 7);

  EXPECT_EQ(Paging::Offset(TovcArgs::Parse({"--offset", "0"})), 0);
  // The largest 32-bit signed value is still accepted; 2147483648 below is one too many and must
  // be refused, not wrapped.
  EXPECT_EQ(Paging::Offset(TovcArgs::Parse({"--offset", "2147483647"})), 2147483647);
  // Leading zeros are allowed and the number stays decimal.
  EXPECT_EQ(Paging::Offset(TovcArgs::Parse({"--offset", "007"})), 7);
  EXPECT_EQ(Paging::Limit(TovcArgs::Parse({"--limit", "1"}), 20), 1);
  EXPECT_EQ(Paging::Limit(TovcArgs::Parse({"--limit", "2147483647"}), 20), 2147483647);

  // Only plain ASCII digits count, so signs, blanks, an exponent and a full-width digit are
  // refused. The "=" form ties the value to its option, so "-1" cannot be taken for an option and
  // an empty value can be passed.
  for (const std::string bad : {"-1", "+1", " 1", "1 ", "2147483648", "", "1e3", "１"}) {
    EXPECT_EQ(UsageMessage([&] { Paging::Offset(TovcArgs::Parse({"--offset=" + bad})); }),
              "--offset は 0 以上の整数です（前の結果の nextOffset）")
        << bad;
  }
  // Zero is a valid offset but not a valid limit, as a page of no rows would never move forward.
  for (const std::string bad : {"0", "+5", "2147483648", "-1", " 5", ""}) {
    EXPECT_EQ(UsageMessage([&] { Paging::Limit(TovcArgs::Parse({"--limit=" + bad}), 20); }),
              "--limit は 1 以上の整数です（1 回に出す件数）")
        << bad;
  }
}

}  // namespace
}  // namespace tovc
