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
  const geodata::Ccq none = CcqAt(wgs, Centre(49371155), CoordRef(Datum::Jgd2024));
  EXPECT_EQ(none, (geodata::Ccq{0, 0}));
  EXPECT_EQ(none.Display(), "CCQ -/-（補正なし）");
  // The target's steps count too: WGS84 into JGD2000 passes both events.
  const Position p = Centre(49371155);
  EXPECT_EQ(t_.ComputeCcq(wgs, std::nullopt, std::nullopt, p.Lat, p.Lon, p.Lat, p.Lon,
                          CoordRef(Datum::Jgd2000)),
            (geodata::Ccq{8, 8}));
  for (const Datum d : {Datum::Tokyo, Datum::Jgd2000, Datum::Wgs84}) {
    EXPECT_EQ(t_.ComputeCcq(CoordRef(d), std::nullopt, std::nullopt, p.Lat, p.Lon, 95, 139, wgs),
              (geodata::Ccq{0, 0}));
  }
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
  EXPECT_EQ(*g11, engine::GeoidCorrection::CalculateGeoid2011(lat, lon));
  EXPECT_EQ(*g24, engine::GeoidCorrection::CalculateGeoid2024(lat, lon));
}

TEST_F(SampleAdapterTest, Pos2JgdVersionOfTheInstance) {
  const Position p = Centre(49370055);
  const CoordRef d(Datum::Jgd2024D);
  const auto shiftSec = [&]() {
    const auto v = t_.ConvertFromWgs84(std::nullopt, std::nullopt, d, p.Lat, p.Lon);
    if (!v) throw std::runtime_error("no value");
    return (*v->Latitude - p.Lat) * 3600;
  };
  t_.SetPos2JgdId("202605");
  EXPECT_NEAR(shiftSec(), 0.003, 1e-6);
  t_.SetPos2JgdId(std::nullopt);
  EXPECT_NEAR(shiftSec(), 0.002, 1e-6);
  t_.SetPos2JgdId("999999");
  EXPECT_THROW((void)shiftSec(), std::invalid_argument);
}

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
  EXPECT_EQ(at(wgs, j24, 49372255), Notes{});
  EXPECT_EQ(t_.QuakeGaps(j2000, wgs, 95, 139), Notes{});
  EXPECT_EQ(t_.QuakeGaps(j24, j24b, 95, 139), Notes{});
}

}  // namespace
