/*
 * Checks how engine::NationalMax turns the name, tags and hash of a packed section into a
 * DataVersion, and how InfoCommand::DataSetLine and VersionJson print that record. The sections
 * are built in memory, and their details come from the tags first and then, for POS2JGD, from the
 * engine's catalogue of versions. Which POS2JGD version is the default, and whether a data set has
 * expired, depend on today, so the fixture fixes the engine's clock before each test. The expected
 * texts are compared whole, so wording, padding and member order are all part of what is kept
 * here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/JapanToday.h"
#include "engine/NationalMax.h"
#include "engine/Pos2JgdCatalog.h"
#include "tovc/JsonOut.h"
#include "tovc/calc/SpotCommands.h"
#include "tovc/files/InfoCommand.h"

namespace tovc {
namespace {

using engine::DataVersion;
using engine::VersionDetails;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Tags and hash may be left out, so a case that gives a name alone shows what is derived from the
// name and the catalogue. The dataVersion text is what comes back as DataVersion::Hash.
packdata::PackSection Section(std::string name, std::vector<std::pair<std::string, std::string>> tags = {},
                              std::string dataVersion = "") {
  packdata::PackSection section;
  section.Name = std::move(name);
  section.Tags = std::move(tags);
  section.DataVersion = std::move(dataVersion);
  return section;
}

class DataVersionTest : public ::testing::Test {
 protected:
  // 2026-05-01 lies in the period 2026-04-21 to 2026-06-30, which makes 202604 the default
  // version. Another day can change the default mark, the default section and the expiry results.
  void SetUp() override { FixToday(2026, 5, 1); }
  // The clock belongs to the engine and not to the fixture, so a fixed day left in place would
  // reach the tests that run later in the same process.
  void TearDown() override { engine::SetJapanTodayClock(nullptr); }
  static void FixToday(int y, unsigned m, unsigned d) {
    engine::testing::FixJapanToday(year_month_day{year{y}, month{m}, day{d}});
  }
};

// Names are matched without regard to case, and a section that matches no known data set uses its
// own name as id and label, with the description tag, if there is one, as its display name. In the
// expected lines the id is padded to nine characters and followed by a space; characters are
// counted, not bytes, so the six of その他の区画 get four spaces. A year is read from SemiDyna2026, but
// the two digits of semidyna25 give none.
TEST_F(DataVersionTest, RecordsOfTheKnownSections) {
  const struct {
    packdata::PackSection section;
    std::string id;
    std::string label;
    std::optional<std::string> yearMonth;
    std::string line;
  } cases[] = {
      {Section("pos2jgd_202604_ITRF2020"), "jgd2024d", "pos2jgd 202604（ITRF2020）", "2026-04",
       "  jgd2024d  定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）・Ver.1.0.0・適用 2026-04-21〜2026-06-30（2026-04）・"
       "pos2jgd 202604（ITRF2020）（既定＝今日が入る版）"},
      {Section("SemiDyna2026"), "jgd2024c", "SemiDyna2026（2026 年度）", "2026",
       "  jgd2024c  セミ・ダイナミック補正パラメータ（jgd2024c）（2026）・SemiDyna2026（2026 年度）"},
      {Section("gsigeo2011_ver2_2", {{"updated_date", "2023-01-15"}}), "geoid2011", "日本のジオイド2011 Ver.2.2",
       "2023-01", "  geoid2011 ジオイド・モデル（日本のジオイド2011）（2023-01）・日本のジオイド2011 Ver.2.2"},
      {Section("TKY2JGD"), "tky2jgd", "TKY2JGD", std::nullopt,
       "  tky2jgd   日本測地系→世界測地系の変換パラメータ（TKY2JGD）・TKY2JGD"},
      {Section("jgdMerge2011"), "jgd2011", "PatchJGD（JGD2011）", std::nullopt,
       "  jgd2011   地震時地殻変動補正パラメータ（PatchJGD・JGD2011 の地震 8 件）・PatchJGD（JGD2011）"},
      {Section("JGDMERGE2024"), "jgd2024b", "PatchJGD（JGD2024 以後）", std::nullopt,
       "  jgd2024b  地震時地殻変動補正パラメータ（JGD2024 以後の地震・jgd2024b）・PatchJGD（JGD2024 以後）"},
      {Section("JPGEO2024"), "geoid2024", "ジオイド2024日本とその周辺（JPGEO2024）", std::nullopt,
       "  geoid2024 ジオイド・モデル（ジオイド2024日本とその周辺）・ジオイド2024日本とその周辺（JPGEO2024）"},
      {Section("semidyna25"), "jgd2024c", "SemiDyna25", std::nullopt,
       "  jgd2024c  セミ・ダイナミック補正パラメータ（jgd2024c）・SemiDyna25"},
      {Section("GSIGEO2011"), "geoid2011", "日本のジオイド2011", std::nullopt,
       "  geoid2011 ジオイド・モデル（日本のジオイド2011）・日本のジオイド2011"},
      {Section("extra", {{"description", "追加データ"}}), "extra", "extra", std::nullopt, "  extra     追加データ・extra"},
      {Section("その他の区画"), "その他の区画", "その他の区画", std::nullopt, "  その他の区画    その他の区画・その他の区画"},
  };
  // The first expected line ends with the default mark, which DataSetLine adds by comparing with
  // this id, so the loop makes sense only if the fixed day gives 202604.
  const std::string byDefault = engine::Pos2JgdCatalog::Default().Id;
  ASSERT_EQ(byDefault, "202604");
  for (const auto& c : cases) {
    const DataVersion v = engine::NationalMax::Version(c.section);
    EXPECT_EQ(v.Section, c.section.Name);
    EXPECT_EQ(v.Id, c.id) << c.section.Name;
    EXPECT_EQ(v.Label, c.label) << c.section.Name;
    EXPECT_EQ(v.YearMonth, c.yearMonth) << c.section.Name;
    EXPECT_EQ(InfoCommand::DataSetLine(v, byDefault), c.line);
  }
}

// The year is looked for in the display name only: 2024 年の追加 already holds 2024, so no （…） follows
// it. The POS2JGD line in the table above has 2026 in its period text and still gets （2026-04）.
// The value itself is the first seven characters of updated_date, here 2024030.
TEST_F(DataVersionTest, NameThatHoldsTheYearGetsNoYearMonth) {
  const DataVersion v = engine::NationalMax::Version(Section("extra", {{"description", "2024 年の追加"}, {"updated_date", "20240301"}}));
  EXPECT_EQ(v.YearMonth, "2024030");
  EXPECT_EQ(InfoCommand::DataSetLine(v, "202604"), "  extra     2024 年の追加・extra");
}

TEST_F(DataVersionTest, DetailsFromTagsAndCatalogue) {
  // Tags first, in their fixed order; the catalogue replaces in place and adds.
  const DataVersion v = engine::NationalMax::Version(Section(
      "POS2JGD_202607_ITRF2020_x",
      {{"epoch", "20260701"}, {"applicable_period_end", "20991231"}, {"release_date", ""},
       {"positioning_datum", "ITRF2020"}, {"updated_date", "2026-09-30T12:00:00Z"},
       {"year_no_5_source", "  a.par | b.par"}, {"source_file", ""}},
      "h2"));
  // Neither the capitals nor the trailing _x keep the section from being recognised as version
  // 202607.
  EXPECT_EQ(v.Id, "jgd2024d");
  EXPECT_EQ(v.Label, "pos2jgd 202607（ITRF2020）");
  EXPECT_EQ(v.YearMonth, "2026-07");
  EXPECT_EQ(v.Hash, "h2");
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
      {"epoch", "20260701"},        {"validTo", "20261130"},          {"positioningDatum", "ITRF2020"},
      {"parameterVersion", "Ver.1.0.0"}, {"releaseDate", "20260930"}, {"validFrom", "20261001"},
      {"updated", "2026-09-30"},    {"sourceFile", ""},               {"latestEventSource", "a.par"}};
  // validTo shows the replacement in place: the tag's 20991231 becomes the catalogue's 20261130
  // but stays second. parameterVersion and validFrom had no tag, so they are added behind the
  // tags' entries. updated keeps the first ten characters of its timestamp, and latestEventSource
  // is the trimmed part before the first bar, so "  a.par | b.par" gives a.par.
  EXPECT_EQ(v.Details.Entries, expected);
  EXPECT_EQ(engine::NationalMax::Pos2JgdIdOf(v), "202607");

  // A version outside the catalogue keeps the tags' values.
  const DataVersion other = engine::NationalMax::Version(
      Section("pos2jgd_209901", {{"version_of_parameter", "Ver.9"}, {"applicable_period_start", "20990101"}}));
  EXPECT_EQ(other.Label, "pos2jgd 209901");
  const std::vector<std::pair<std::string, std::optional<std::string>>> otherExpected{
      {"parameterVersion", "Ver.9"}, {"validFrom", "20990101"}, {"sourceFile", std::nullopt},
      {"latestEventSource", std::nullopt}};
  // sourceFile and latestEventSource are entered even without a tag, with no value; this is what
  // makes VersionJson write them as null.
  EXPECT_EQ(other.Details.Entries, otherExpected);
  // The period is left out of the short text here because there is a start but no end.
  EXPECT_EQ(engine::NationalMax::Short(other), "定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）・Ver.9");

  // "updated" needs more than six characters.
  const DataVersion shortDate = engine::NationalMax::Version(Section("TKY2JGD", {{"updated_date", "2026-1"}}));
  EXPECT_EQ(shortDate.Details.Get("updated"), std::nullopt);
  EXPECT_EQ(shortDate.YearMonth, std::nullopt);
  EXPECT_EQ(engine::NationalMax::Pos2JgdIdOf(shortDate), std::nullopt);

  const DataVersion geoid = engine::NationalMax::Version(Section("JPGEO2024", {{"creation date", "2025-03-31"}}));
  EXPECT_EQ(geoid.Details.Get("creationDate"), "2025-03-31");
}

// Setting a key again changes its value but not its position. Get returns std::nullopt both for b,
// stored without a value, and for x, never stored; only Entries tells the two apart.
TEST_F(DataVersionTest, VersionDetailsKeepTheirPlace) {
  VersionDetails details;
  details.Set("a", "1");
  details.Set("b", std::nullopt);
  details.Set("a", "2");
  details.Set("c", "3");
  EXPECT_EQ(details.Entries,
            (std::vector<std::pair<std::string, std::optional<std::string>>>{{"a", "2"}, {"b", std::nullopt}, {"c", "3"}}));
  EXPECT_EQ(details.Get("a"), "2");
  EXPECT_EQ(details.Get("b"), std::nullopt);
  EXPECT_EQ(details.Get("x"), std::nullopt);
}

// Date adds hyphens to exactly eight digits and returns other text unchanged. YearMonth needs six
// leading ASCII digits and ignores what follows, so 202604x gives 2026-04, while five digits or
// full-width digits give nothing.
TEST_F(DataVersionTest, DateAndYearMonthTexts) {
  EXPECT_EQ(engine::NationalMax::Date("20260421"), "2026-04-21");
  EXPECT_EQ(engine::NationalMax::Date("2026-04-21"), "2026-04-21");
  EXPECT_EQ(engine::NationalMax::Date("2026042"), "2026042");
  EXPECT_EQ(engine::NationalMax::Date("2026042x"), "2026042x");
  EXPECT_EQ(engine::NationalMax::Date(""), "");
  EXPECT_EQ(engine::NationalMax::YearMonth("202604x"), "2026-04");
  EXPECT_EQ(engine::NationalMax::YearMonth("202604"), "2026-04");
  EXPECT_EQ(engine::NationalMax::YearMonth("20260"), std::nullopt);
  EXPECT_EQ(engine::NationalMax::YearMonth("2026ab"), std::nullopt);
  EXPECT_EQ(engine::NationalMax::YearMonth("２０２６０４"), std::nullopt);
}

// Without an id the section is that of the version whose period holds today. An id that the
// catalogue does not know throws and does not fall back to the default.
TEST_F(DataVersionTest, Pos2JgdSections) {
  EXPECT_EQ(engine::NationalMax::Pos2JgdSection(std::nullopt), "pos2jgd_202604_ITRF2020");
  EXPECT_EQ(engine::NationalMax::Pos2JgdSection("202610"), "pos2jgd_202610_ITRF2020");
  EXPECT_THROW(engine::NationalMax::Pos2JgdSection("209901"), std::invalid_argument);
}

TEST_F(DataVersionTest, VersionJsonMembersInOrder) {
  const DataVersion v = engine::NationalMax::Version(Section("pos2jgd_202604_ITRF2020", {}, "h1"));
  // Comparing the dumped text also fixes the member order. The catalogue's eight-digit dates
  // appear with hyphens here, as 20260421 becomes 2026-04-21.
  EXPECT_EQ(VersionJson(v).dump(),
            R"({"id":"jgd2024d","label":"pos2jgd 202604（ITRF2020）","name":"定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）",)"
            R"("short":"定常時地殻変動補正パラメータ（POS2JGD・jgd2024d）・Ver.1.0.0・適用 2026-04-21〜2026-06-30",)"
            R"("pos2jgdVersion":"202604","default":true,"yearMonth":"2026-04","parameterVersion":"Ver.1.0.0",)"
            R"("releaseDate":"2026-05-15","validFrom":"2026-04-21","validTo":"2026-06-30","sourceFile":null,)"
            R"("latestEventSource":null,"hash":"h1"})");

  // Other data sets: no POS2JGD members; dates of the date keys only.
  const DataVersion tky = engine::NationalMax::Version(
      Section("TKY2JGD", {{"updated_date", "20260120"}, {"source_file", "TKY2JGD.par"}}, "h2"));
  EXPECT_EQ(VersionJson(tky).dump(),
            R"({"id":"tky2jgd","label":"TKY2JGD","name":"日本測地系→世界測地系の変換パラメータ（TKY2JGD）",)"
            R"("short":"日本測地系→世界測地系の変換パラメータ（TKY2JGD）","yearMonth":"2026012","updated":"20260120",)"
            R"("sourceFile":"TKY2JGD.par","latestEventSource":null,"hash":"h2"})");

  // 2026-10-01 is the first day of version 202607. The record v is not rebuilt, so the changed
  // result shows that VersionJson asks for today's default at each call.
  FixToday(2026, 10, 1);
  EXPECT_EQ(VersionJson(v)["default"], false);
}

TEST_F(DataVersionTest, ExpiryOfTheNewestPos2JgdVersionOnly) {
  const DataVersion newest = engine::NationalMax::Version(Section("pos2jgd_202610_ITRF2020", {}, "h3"));
  const DataVersion older = engine::NationalMax::Version(Section("pos2jgd_202604_ITRF2020", {}, "h1"));
  const std::string warning =
      "同梱の 定常時地殻変動補正パラメータ（POS2JGD・jgd2024d） の適用期間は 2027-03-31 までです。期間を過ぎたデータで"
      "計算しています（今期座標の値が実際とずれることがあります）。国土地理院が公開する次の版に入れ替えた Tovrel を"
      "使ってください";

  // The end day still belongs to the period; the warning starts on the day after it.
  FixToday(2027, 3, 31);
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(newest), std::nullopt);
  EXPECT_FALSE(VersionJson(newest).contains("expired"));

  FixToday(2027, 4, 1);
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(newest), warning);
  // Version 202604 ended in June 2026, yet it gives no warning, because a later version exists in
  // the catalogue.
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(older), std::nullopt);
  const Json json = VersionJson(newest);
  // Guards the two steps back from end() below, which check that expired and expiryWarning come
  // last, in that order.
  ASSERT_GE(json.size(), 2u);
  auto last = json.end();
  --last;
  EXPECT_EQ(last.key(), "expiryWarning");
  EXPECT_EQ(last.value(), warning);
  --last;
  EXPECT_EQ(last.key(), "expired");
  EXPECT_EQ(last.value(), true);

  // Other data sets warn by their own period end; eight digits that are no
  // day, or another form of date, never warn.
  const DataVersion semi = engine::NationalMax::Version(Section("SemiDyna2026"));
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(semi), std::nullopt);
  // Today is still 2027-04-01, so an end of 20270331 is one day past. Only validTo changes between
  // these checks, which ties each result to the form of that one value.
  DataVersion ended = semi;
  ended.Details.Set("validTo", "20270331");
  EXPECT_TRUE(engine::NationalMax::ExpiryWarning(ended).has_value());
  ended.Details.Set("validTo", "20270230");
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(ended), std::nullopt);
  ended.Details.Set("validTo", "2027-03-31");
  EXPECT_EQ(engine::NationalMax::ExpiryWarning(ended), std::nullopt);
}

// The other tests rely on this: a day fixed in the engine's clock is the day NationalMax works
// with.
TEST_F(DataVersionTest, TodayIsTheEngineClock) {
  EXPECT_EQ(engine::NationalMax::Today(), (year_month_day{year{2026}, month{5}, day{1}}));
}

}  // namespace
}  // namespace tovc
