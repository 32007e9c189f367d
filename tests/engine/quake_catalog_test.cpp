// The built-in event catalogue, the events built from it and the pure
// functions of the earthquake lookup (no data needed).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/QuakeEvent.h"
#include "engine/QuakeLookup.h"
#include "engine/YearNoEventCatalog.h"

namespace {

using engine::QuakeEvent;
using engine::QuakeLookup;
using engine::YearNoEventCatalogStore;

// Returns a reference into the range that Events() yields, so it relies on that storage outliving
// the call. An unknown id throws, which fails the test with the id in its message.
const QuakeEvent& EventById(const std::string& id) {
  for (const QuakeEvent& e : QuakeLookup::Events()) {
    if (e.Id == id) return e;
  }
  throw std::runtime_error("no event " + id);
}

TEST(QuakeCatalogTest, EventsInCatalogueOrder) {
  std::vector<std::string> ids;
  for (const QuakeEvent& e : QuakeLookup::Events()) ids.push_back(e.Id);
  // jgd2024b has no number 2, so the number in an id is not a position in the list. Code that
  // needs an event should search by id, as EventById does.
  EXPECT_EQ(ids, (std::vector<std::string>{"jgd2011:0", "jgd2011:1", "jgd2011:2", "jgd2011:3",
                                           "jgd2011:4", "jgd2011:5", "jgd2011:6", "jgd2011:7",
                                           "jgd2024b:0", "jgd2024b:1", "jgd2024b:3", "jgd2024b:4",
                                           "jgd2024b:5"}));
  EXPECT_EQ(QuakeLookup::Datasets(), (std::vector<std::string>{"jgd2011", "jgd2024b"}));
}

TEST(QuakeCatalogTest, OnlyTheReSurveyIsNoEarthquake) {
  for (const QuakeEvent& e : QuakeLookup::Events()) {
    // Number 6 of jgd2011 is a re-survey of control points. It shifts coordinates like the other
    // events but must not be presented as an earthquake.
    EXPECT_EQ(e.IsEarthquake, e.Id != "jgd2011:6") << e.Id;
  }
  EXPECT_EQ(EventById("jgd2011:6").Name, "宮古島三角点改測（平成19・20年度）");
}

TEST(QuakeCatalogTest, EventFields) {
  const QuakeEvent& aomori = EventById("jgd2024b:4");
  EXPECT_EQ(aomori.Dataset, "jgd2024b");
  EXPECT_EQ(aomori.YearNo, 4);
  // The name is put together from the dataset and the number, so the image files have to follow
  // this pattern.
  EXPECT_EQ(aomori.HeatmapName(), "datum_jgd2024b_yn4.png");
  EXPECT_EQ(aomori.Name, "令和7年（2025年）青森県東方沖地震");
  EXPECT_EQ(aomori.ShortLabel, "青森県東方沖地震");
  EXPECT_EQ(aomori.Date, "2025-12-08");
  EXPECT_EQ(aomori.Period, "2026年補正");
  EXPECT_EQ(aomori.Note, "パラメータ公表日 2026-02-05");
  EXPECT_EQ(aomori.Records, 8523);
  EXPECT_EQ(aomori.Kind(), "jgd2024b の地震時補正（JGD2024 以後の地震）");

  const QuakeEvent& noto = EventById("jgd2024b:1");
  EXPECT_EQ(noto.ShortLabel, "能登半島地震");
  EXPECT_EQ(noto.Note, "本・補完を1つに統合（mesh_corrections_new）");

  EXPECT_EQ(EventById("jgd2011:1").Period, "2003年補完補正");
  const QuakeEvent& tohoku = EventById("jgd2011:7");
  EXPECT_EQ(tohoku.Records, 161053);
  // A missing date or note is an empty optional and not an empty string, so a caller can leave the
  // line out.
  EXPECT_EQ(tohoku.Date, std::nullopt);
  EXPECT_EQ(tohoku.Note, std::nullopt);
  EXPECT_EQ(tohoku.HeatmapName(), "datum_jgd2011_yn7.png");
  EXPECT_EQ(tohoku.Kind(), "JGD2011 の地震時補正（PatchJGD・JGD2000→JGD2011）");
}

TEST(QuakeCatalogTest, CatalogueEntries) {
  const auto all = YearNoEventCatalogStore::All();
  ASSERT_EQ(all.size(), 2u);
  // Addresses are compared to show that All() exposes the same objects as the named accessors and
  // not copies of them.
  EXPECT_EQ(&all[0], &YearNoEventCatalogStore::Jgd2011());
  EXPECT_EQ(&all[1], &YearNoEventCatalogStore::Jgd2024B());

  const auto& jgd2011 = YearNoEventCatalogStore::Jgd2011();
  EXPECT_EQ(jgd2011.DatasetKey, "JGD2011");
  EXPECT_EQ(jgd2011.DisplayName, "JGD2011 補正");
  EXPECT_EQ(jgd2011.Source, "国土地理院");
  EXPECT_EQ(jgd2011.Version, 1);
  EXPECT_EQ(jgd2011.Entries.size(), 8u);
  for (const auto& entry : jgd2011.Entries) {
    EXPECT_EQ(entry.SourceDocumentName, "jgdMerge2011.db");
    EXPECT_EQ(entry.SourceDocumentVersion, std::nullopt);
    EXPECT_EQ(entry.EventType, engine::YearNoEventType::Standard);
    EXPECT_TRUE(entry.IsVerified);
    EXPECT_EQ(entry.DisplayOrder, std::nullopt);
    // With no explicit display order the entry falls back to its number, which keeps the catalogue
    // order.
    EXPECT_EQ(entry.EffectiveDisplayOrder(), entry.YearNo);
  }
  // Entry ids use the upper-case key and a hyphen, event ids the lower-case key and a colon:
  // "JGD2011-7" here is "jgd2011:7" there. The two are not interchangeable as lookup keys.
  EXPECT_EQ(jgd2011.Entries[7].Id(), "JGD2011-7");
  EXPECT_EQ(jgd2011.Entries[7].FileName, "touhokutaiheiyouoki2011.par");

  const auto& jgd2024b = YearNoEventCatalogStore::Jgd2024B();
  EXPECT_EQ(jgd2024b.DatasetKey, "JGD2024B");
  EXPECT_EQ(jgd2024b.DisplayName, "jgd2024b 補正");
  std::vector<std::int32_t> numbers;
  for (const auto& entry : jgd2024b.Entries) numbers.push_back(entry.YearNo);
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 3, 4, 5}));
  // Index 3 holds number 4 because number 2 is absent; indexing by number would return the wrong
  // entry.
  const auto& aomori = jgd2024b.Entries[3];
  EXPECT_EQ(aomori.Id(), "JGD2024B-4");
  EXPECT_EQ(aomori.SourceDocumentName, "jgdMerge2024.db");
  EXPECT_EQ(aomori.SourceDocumentVersion, "Ver.1.0.0");
  EXPECT_EQ(aomori.RecordCount, 8523);
  EXPECT_EQ(jgd2024b.Entries[1].FileName, "noto2024_BL.par + noto2024_02BL.par");
}

TEST(QuakeCatalogTest, DbFile) {
  EXPECT_EQ(QuakeLookup::DbFile("jgd2011"), "jgdMerge2011.db");
  EXPECT_EQ(QuakeLookup::DbFile("jgd2024b"), "jgdMerge2024.db");
  // An unknown key gives the jgdMerge2024.db name and no error, so a mistyped dataset is not
  // noticed here.
  EXPECT_EQ(QuakeLookup::DbFile("x"), "jgdMerge2024.db");
}

TEST(QuakeCatalogTest, Crosses) {
  struct Case {
    const char* key;
    const char* from;
    const char* to;
    bool expected;
  };
  // A correction is crossed when exactly one end of the path lies beyond it, whichever way the
  // path runs. JGD2011 to JGD2000 thus crosses jgd2011, while jgd2024b to jgd2024bc does not cross
  // jgd2024b, since both ends already contain it. A key that is no dataset crosses nothing.
  const Case cases[] = {
      {"jgd2011", "tokyo", "wgs84", true},        {"jgd2011", "jgd2024", "jgd2024b", false},
      {"jgd2024b", "jgd2011", "jgd2024bd", true}, {"jgd2024b", "jgd2024b", "jgd2024bc", false},
      {"jgd2011", "jgd2011", "jgd2000", true},    {"jgd2011", "jgd2000", "tokyo", false},
      {"jgd2024b", "tokyo", "jgd2024b", true},    {"other", "tokyo", "jgd2024b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuakeLookup::Crosses(c.key, c.from, c.to), c.expected)
        << c.key << " " << c.from << " " << c.to;
  }
}

TEST(QuakeCatalogTest, Direction16RoundsHalvesToEven) {
  struct Case {
    double azimuth;
    const char* expected;
  };
  // The azimuth is divided by 22.5 and rounded, with halves going to the even number. 11.25 gives
  // 0.5 and so 0, north; 33.75 gives 1.5 and 56.25 gives 2.5, and both become 2, north-east.
  // 348.75 gives 15.5, which becomes 16 and has to wrap round to 0. std::round would move several
  // of these to the neighbouring direction.
  const Case cases[] = {
      {0, "北"},     {90, "東"},       {202.5, "南南西"}, {359.9, "北"},    {348.75, "北"},
      {11.25, "北"}, {33.75, "北東"},  {56.25, "北東"},   {22.5, "北北東"}, {180, "南"},
      {270, "西"},   {326.25, "北西"}, {281.25, "西"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuakeLookup::Direction16(c.azimuth), c.expected) << c.azimuth;
  // NaN and infinity have no direction, and converting them to an integer index would be undefined
  // behaviour, so they are refused first.
  EXPECT_THROW(QuakeLookup::Direction16(std::numeric_limits<double>::quiet_NaN()),
               std::invalid_argument);
  EXPECT_THROW(QuakeLookup::Direction16(std::numeric_limits<double>::infinity()),
               std::invalid_argument);
}

TEST(QuakeCatalogTest, MetersOnGrs80) {
  // GeographicLib's GeodSolve -i over a 1″ arc agrees to 1e-6 m.
  const auto equator = QuakeLookup::Meters(0, 1, 1);
  EXPECT_NEAR(equator.North, 30.715076616, 1e-6);
  EXPECT_NEAR(equator.East, 30.922080776, 1e-6);
  const auto at35 = QuakeLookup::Meters(35, 1, 1);
  EXPECT_NEAR(at35.North, 30.816826251, 1e-6);
  // Eastward length shrinks roughly with the cosine of the latitude: 30.92 m at the equator
  // becomes 25.36 m at 35°.
  EXPECT_NEAR(at35.East, 25.357824902, 1e-6);
}

TEST(QuakeCatalogTest, ShiftHorizontalAndAzimuth) {
  engine::QuakeShift shift;
  // A shift that was never filled in is zero in length and azimuth, so no caller has to treat it
  // separately before asking for either.
  EXPECT_EQ(shift.Horizontal(), 0);
  EXPECT_EQ(shift.Azimuth(), 0);
  shift.North = 3;
  shift.East = 4;
  EXPECT_DOUBLE_EQ(shift.Horizontal(), 5);
  // East is the first argument of atan2 and north the second, which measures clockwise from north:
  // 3 m north and 4 m east give about 53.13°.
  EXPECT_NEAR(shift.Azimuth(), std::atan2(4.0, 3.0) * 180 / std::numbers::pi, 1e-12);
  shift.North = 0;
  shift.East = -2;
  // atan2 yields -90° for a shift due west; the azimuth is brought into the range from 0, giving
  // 270. Direction names depend on this.
  EXPECT_DOUBLE_EQ(shift.Azimuth(), 270);
  shift.North = -1;
  shift.East = 0;
  EXPECT_DOUBLE_EQ(shift.Azimuth(), 180);
}

TEST(QuakeCatalogTest, GapMessages) {
  // No reason is given for this hole, so Label supplies the standard wording, and the first
  // message below contains it.
  engine::QuakeHole hole{EventById("jgd2011:7"), std::nullopt, std::nullopt, 2};
  EXPECT_EQ(hole.Label(), "補正パラメータが作られていない区域。理由は未確認");
  // Three of the four corners lack a correction and count as 0 in the interpolation. A value still
  // exists, but the message marks it as a reference value only.
  const engine::QuakeGap partial{hole, 3, false};
  EXPECT_EQ(partial.Message(),
            "「東北地方太平洋沖地震」（2011年補正・jgd2011:7）の補正は参考値です（4 隅のうち 3 "
            "隅が補正の対象外の区域: "
            "補正パラメータが作られていない区域。理由は未確認。その隅を 0 として補間）");
  hole.Reason = "理由";
  // With all four corners missing nothing can be computed. The message must say that the
  // correction is absent and not that it is 0, and it now quotes the reason set just above.
  const engine::QuakeGap excluded{hole, 4, true};
  EXPECT_EQ(excluded.Message(),
            "「東北地方太平洋沖地震」（2011年補正・jgd2011:"
            "7）の補正は入っていません（補正の対象外の区域: 理由）。"
            "補正量 0 "
            "ではなく、補正パラメータが無いため計算できません。地震後の座標は、改定された基準点から"
            "の測量で求めます");
}

}  // namespace
