// ConvertToTargets of the engine adapter runs the path to WGS84 once for the
// values and the correction quality of every target. It must give, bit for
// bit, what the plain calls give (the interface's own ConvertToTargets:
// ToWgs84, then per target ConvertFromWgs84 and ComputeCcq): over the
// sample pack's test block (cells with three corners of four, earthquake
// events in turn, excluded areas), mesh 5339, the open sea, an invalid
// position, every datum with and without heights.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/GaussKrugerProjection.h"
#include "sample_adapter_fixture.h"

namespace {

using namespace sampleadapter;
using geodata::CoordinateValue;
using geodata::Zone;

bool SameBits(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

bool SameValue(const std::optional<CoordinateValue>& a, const std::optional<CoordinateValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return SameBits(a->Latitude, b->Latitude) && SameBits(a->Longitude, b->Longitude) && SameBits(a->X, b->X) &&
         SameBits(a->Y, b->Y) && SameBits(a->EllipsoidalHeight, b->EllipsoidalHeight) &&
         SameBits(a->GeoidHeight, b->GeoidHeight) && a->GeoidModel == b->GeoidModel && a->Ref == b->Ref &&
         a->ZoneNumber == b->ZoneNumber && SameBits(a->PassedOrthometricHeight, b->PassedOrthometricHeight);
}

TEST_F(SampleAdapterTest, TargetsAtOnceGiveWhatThePlainCallsGive) {
  std::vector<Position> positions;
  for (const int cell : {49370055, 49370237, 49370299, 49370411, 49370455, 49370466, 49371155, 49371355,
                         49371366, 49371555, 49372000, 49372255, 49372455, 49372655, 53394525}) {
    positions.push_back(Centre(cell));
  }
  positions.push_back({32.7458333333333333, 137.4}); // on a row of corners
  positions.push_back({33.5, 136.5});                 // open sea without any grid
  positions.push_back({95, 139});                     // no valid position

  std::vector<CoordRef> targets;
  for (int d = 0; d <= 9; ++d) targets.emplace_back(static_cast<Datum>(d));
  targets.emplace_back(Datum::Jgd2011, Zone::JpAuto);
  targets.emplace_back(Datum::Wgs84, Zone::UtmAuto);
  targets.emplace_back(Datum::Tokyo, Zone::Jp(7));
  targets.emplace_back(Datum::Jgd2024BD, Zone::Utm(53));

  struct Heights {
    std::optional<double> H, N;
  };
  const Heights heights[] = {{}, {12.5, std::nullopt}, {12.5, 36.7}};
  t_.SetPos2JgdId("202607");

  int compared = 0;
  for (const Position& p : positions) {
    for (int d = 0; d <= 9; ++d) {
      for (const bool plane : {false, true}) {
        CoordRef source(static_cast<Datum>(d));
        double x = p.Lat, y = p.Lon;
        if (plane) {
          // Zone 7 coordinates of the position (Bessel for Tokyo): input for
          // the inverse projection, whatever the numbers are.
          source = CoordRef(static_cast<Datum>(d), Zone::Jp(7));
          const auto xy = geodata::GaussKrugerProjection::ToPlaneRectangular(7, source.Ellipsoid(), p.Lat, p.Lon);
          if (!xy) continue;
          x = xy->X;
          y = xy->Y;
        }
        for (const Heights& h : heights) {
          SCOPED_TRACE(std::to_string(p.Lat) + "," + std::to_string(p.Lon) + " " + source.Id() +
                       (h.H ? " H" : "") + (h.N ? " N" : ""));
          const engine::VertexConversion once = t_.ConvertToTargets(h.H, h.N, source, x, y, targets, true);
          const engine::VertexConversion plain =
              t_.ICoordinateTransformer::ConvertToTargets(h.H, h.N, source, x, y, targets, true);
          ASSERT_EQ(once.Wgs84.has_value(), plain.Wgs84.has_value());
          if (once.Wgs84) {
            EXPECT_TRUE(SameBits(once.Wgs84->Latitude, plain.Wgs84->Latitude));
            EXPECT_TRUE(SameBits(once.Wgs84->Longitude, plain.Wgs84->Longitude));
            EXPECT_TRUE(SameBits(once.Wgs84->OrthometricHeight, plain.Wgs84->OrthometricHeight));
            EXPECT_TRUE(SameBits(once.Wgs84->GeoidHeight, plain.Wgs84->GeoidHeight));
          }
          EXPECT_EQ(once.Ccq, plain.Ccq);
          ASSERT_EQ(once.Values.size(), targets.size());
          ASSERT_EQ(plain.Values.size(), targets.size());
          for (std::size_t k = 0; k < targets.size(); ++k) {
            EXPECT_TRUE(SameValue(once.Values[k], plain.Values[k])) << targets[k].Id();
          }
          const engine::VertexConversion noCcq = t_.ConvertToTargets(h.H, h.N, source, x, y, targets, false);
          EXPECT_EQ(noCcq.Ccq, (geodata::Ccq{0, 0}));
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 900);
}

}  // namespace
