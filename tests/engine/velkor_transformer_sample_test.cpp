// The engine adapter over the sample pack's test block
// (values from data/sample/TEST-CELLS.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JapanToday.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "sample_adapter_fixture.h"

namespace {

using namespace sampleadapter;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoidModel;

// The quality is a pair: corners that had data, out of corners looked up, with four for each grid
// step on the path. JGD2000 to WGS84 runs two events at the first cell, hence 8/8, and one corner
// without data makes it 7/8. The display puts a warning sign in front as soon as the two numbers
// differ.
TEST_F(SampleAdapterTest, CorrectionQuality) {
  const CoordRef wgs(Datum::Wgs84);
  struct Case {
    Datum source;
    int cell;
    geodata::Ccq want;
    const char* display;
  };
  for (const Case& c : {Case{Datum::Jgd2000, 49371155, {8, 8}, "CCQ 8/8"},
                        Case{Datum::Jgd2000, 49371355, {7, 8}, "⚠️ CCQ 7/8"},
                        Case{Datum::Tokyo, 49370055, {4, 4}, "CCQ 4/4"},
                        Case{Datum::Tokyo, 49370455, {3, 4}, "⚠️ CCQ 3/4"}}) {
    const geodata::Ccq ccq = CcqAt(CoordRef(c.source), Centre(c.cell), wgs);
    EXPECT_EQ(ccq, c.want) << c.cell;
    EXPECT_EQ(ccq.Display(), c.display) << c.cell;
  }
  // A step that needed a grid and found no corner with data counts 0/4: the
  // cell 49373355 has no TKY2JGD and no PatchJGD data, 49371555 no TKY2JGD
  // but all corners of its three JGD2011 events, and 49372000 lists event 7
  // through its one corner, stored (0, 0).
  struct EmptyCase {
    CoordRef source;
    int cell;
    CoordRef target;
    geodata::Ccq want;
    const char* display;
  };
  // The third number is 1 where a needed step found nothing at all. For 49371555 that is the Tokyo
  // step with 0/4, and three complete events add 12/12, which makes 12/16. The last case needs no
  // grid step on its path, so it gives 0/0 and "no correction" without a warning, although the
  // cell has no data either.
  for (const EmptyCase& c :
       {EmptyCase{CoordRef(Datum::Tokyo), 49373355, wgs, {0, 4, 1}, "⚠️ CCQ 0/4"},
        EmptyCase{wgs, 49373355, CoordRef(Datum::Tokyo), {0, 4, 1}, "⚠️ CCQ 0/4"},
        EmptyCase{CoordRef(Datum::Tokyo), 49371555, CoordRef(Datum::Jgd2011), {12, 16, 1}, "⚠️ CCQ 12/16"},
        EmptyCase{CoordRef(Datum::Jgd2000), 49372000, wgs, {0, 4, 1}, "⚠️ CCQ 0/4"},
        EmptyCase{CoordRef(Datum::Jgd2011), 49373355, wgs, {0, 0}, "CCQ -/-（補正なし）"}}) {
    const geodata::Ccq ccq = CcqAt(c.source, Centre(c.cell), c.target);
    EXPECT_EQ(ccq, c.want) << c.cell;
    EXPECT_EQ(ccq.Display(), c.display) << c.cell;
  }
  const geodata::Ccq none = CcqAt(wgs, Centre(49371155), CoordRef(Datum::Jgd2024));
  EXPECT_EQ(none, (geodata::Ccq{0, 0}));
  EXPECT_EQ(none.Display(), "CCQ -/-（補正なし）");
  // The target's steps count too: WGS84 into JGD2000 passes both events.
  const Position p = Centre(49371155);
  EXPECT_EQ(t_.ComputeCcq(wgs, std::nullopt, std::nullopt, p.Lat, p.Lon, p.Lat, p.Lon,
                          CoordRef(Datum::Jgd2000)),
            (geodata::Ccq{8, 8}));
  // The source position is good, but the WGS84 latitude of 95 is out of range. The result is then
  // 0/0 for these sources, not a count of missing corners.
  for (const Datum d : {Datum::Tokyo, Datum::Jgd2000, Datum::Wgs84}) {
    EXPECT_EQ(t_.ComputeCcq(CoordRef(d), std::nullopt, std::nullopt, p.Lat, p.Lon, 95, 139, wgs),
              (geodata::Ccq{0, 0}));
  }
}

// Event 5 moves the centre of 49371366 by (+0.1″, +0.2″) before event 7,
// which lacks the cell's south-west corner, is interpolated there:
// fy = 0.5 + 0.1/30, fx = 0.5 + 0.2/45, so the missing corner weighs
// (1 − fy)(1 − fx) = 33227/135000 and event 7 gives (−0.3″, +0.4″) times
// 101773/135000; the JGD2011 total is (−0.12616″, +0.50155″).
TEST_F(SampleAdapterTest, PatchJgdEventsFollowOneAnother) {
  const Position p = Centre(49371366);
  const auto w = t_.ToWgs84(std::nullopt, std::nullopt, CoordRef(Datum::Jgd2000), p.Lat, p.Lon);
  ASSERT_TRUE(w);
  // The share of event 7 that is left once the missing corner is taken off. Interpolated at the
  // unmoved centre it would be exactly 0.75 and the total (−0.125″, +0.5″), which the tolerances
  // below tell apart from the right values.
  const double kept = 101773.0 / 135000.0;
  EXPECT_NEAR((w->Latitude - p.Lat) * 3600, 0.1 - 0.3 * kept, 1e-7);
  EXPECT_NEAR((w->Longitude - p.Lon) * 3600, 0.2 + 0.4 * kept, 1e-7);
  // The same totals as rounded figures; the tolerance is half a unit of their fifth decimal.
  EXPECT_NEAR((w->Latitude - p.Lat) * 3600, -0.12616, 5e-6);
  EXPECT_NEAR((w->Longitude - p.Lon) * 3600, 0.50155, 5e-6);
}

TEST_F(SampleAdapterTest, ValidGeoid) {
  for (const GeoidModel m : {GeoidModel::Geoid2011, GeoidModel::Geoid2024}) {
    SCOPED_TRACE(static_cast<int>(m));
    EXPECT_EQ(t_.ValidGeoid(m, 33.175, 137.7625), std::nullopt);  // exactly 0
    EXPECT_EQ(t_.ValidGeoid(m, 33.005, 137.51), std::nullopt);    // a node without data
    EXPECT_EQ(t_.ValidGeoid(m, 95, 139), std::nullopt);
  }
  const double lat = 32.795833, lon = 137.19375;
  const auto g11 = t_.ValidGeoid(GeoidModel::Geoid2011, lat, lon);
  const auto g24 = t_.ValidGeoid(GeoidModel::Geoid2024, lat, lon);
  ASSERT_TRUE(g11 && g24);
  // Exact equality is meant: a valid height is passed on just as the calculation gave it.
  EXPECT_EQ(*g11, engine::GeoidCorrection::CalculateGeoid2011(lat, lon));
  EXPECT_EQ(*g24, engine::GeoidCorrection::CalculateGeoid2024(lat, lon));
}

TEST_F(SampleAdapterTest, Pos2JgdVersionOfTheInstance) {
  const Position p = Centre(49370055);
  const CoordRef d(Datum::Jgd2024D);
  // Converts anew on each call, so it shows the version set at that moment. A missing value throws
  // runtime_error, which the last check cannot mistake for the invalid_argument it expects.
  const auto shiftSec = [&]() {
    const auto v = t_.ConvertFromWgs84(std::nullopt, std::nullopt, d, p.Lat, p.Lon);
    if (!v) throw std::runtime_error("no value");
    return (*v->Latitude - p.Lat) * 3600;
  };
  t_.SetPos2JgdId("202605");
  EXPECT_NEAR(shiftSec(), 0.003, 1e-6);
  // Without an id the instance falls back to a default version, whose shift differs from that of
  // 202605.
  t_.SetPos2JgdId(std::nullopt);
  EXPECT_NEAR(shiftSec(), 0.002, 1e-6);
  // The setter takes an unknown id without complaint; the failure comes only with the next
  // conversion that needs the version.
  t_.SetPos2JgdId("999999");
  EXPECT_THROW((void)shiftSec(), std::invalid_argument);
}

// Each note pairs a text naming the earthquake and its event with a flag. The flag is true where
// the area is known to be excluded and false where parameters are missing and the text says that
// the reason is unconfirmed.
TEST_F(SampleAdapterTest, QuakeGaps) {
  const CoordRef j2000(Datum::Jgd2000), wgs(Datum::Wgs84), j24(Datum::Jgd2024),
      j24b(Datum::Jgd2024B);
  using Notes = std::vector<engine::QuakeGapNote>;
  const auto at = [&](const CoordRef& s, const CoordRef& t, int cell) {
    const Position p = Centre(cell);
    return t_.QuakeGaps(s, t, p.Lat, p.Lon);
  };
  EXPECT_EQ(at(j2000, wgs, 49372255),
            (Notes{{"東北地方太平洋沖地震（2011年補正・jgd2011:7。試験用の対象外区域）", true}}));
  EXPECT_EQ(at(j2000, wgs, 49372455),
            (Notes{{"東北地方太平洋沖地震（2011年補正・jgd2011:7。補正パラメータが作られていない区域。"
                    "理由は未確認）",
                    false}}));
  EXPECT_EQ(at(j24, j24b, 49372655),
            (Notes{{"令和7年（2025年）青森県東方沖地震（2026年補正・jgd2024b:4。試験用の対象外区域）",
                    true}}));
  // The same cell gave a note on the way from JGD2000. This path does not run the 2011 correction,
  // so its gap there is not reported.
  EXPECT_EQ(at(wgs, j24, 49372255), Notes{});
  // An invalid position gives an empty list, not an exception.
  EXPECT_EQ(t_.QuakeGaps(j2000, wgs, 95, 139), Notes{});
  EXPECT_EQ(t_.QuakeGaps(j24, j24b, 95, 139), Notes{});
}

}  // namespace
