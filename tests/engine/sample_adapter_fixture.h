#pragma once
// The sample pack for the adapter's and the point report's tests: each test
// gets a fresh engine over the pack, today fixed at 2026-05-01 (default
// POS2JGD version 202604), and a scratch application data folder.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "support/SamplePackFixture.h"

namespace sampleadapter {

using engine::VelkorTransformer;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoidModel;

// Centre of a third-level cell ppuuqvrw: 15″ north and 22.5″ east of its
// south-west corner.
struct Position {
  double Lat;
  double Lon;
};
inline Position Centre(int code) {
  const int pp = code / 1000000, uu = code / 10000 % 100, q = code / 1000 % 10, v = code / 100 % 10,
            r = code / 10 % 10, w = code % 10;
  return {pp * 2.0 / 3.0 + q * 5.0 / 60.0 + r * 30.0 / 3600.0 + 15.0 / 3600.0,
          100.0 + uu + v * 7.5 / 60.0 + w * 45.0 / 3600.0 + 22.5 / 3600.0};
}

class SampleAdapterTest : public engine::test_support::SamplePackFixture {
 protected:
  void SetUp() override {
    SamplePackFixture::SetUp();
    if (!HasPack()) return;
    engine::testing::FixJapanToday(std::chrono::year_month_day{
        std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
    ASSERT_EQ(t_.DatabaseReadiness(), (engine::DatabaseReadiness{{}, true}));
  }
  void TearDown() override {
    if (HasPack()) engine::SetJapanTodayClock(nullptr);
    SamplePackFixture::TearDown();
  }

  geodata::Ccq CcqAt(const CoordRef& source, Position p, const CoordRef& target) {
    const auto w = t_.ToWgs84(std::nullopt, std::nullopt, source, p.Lat, p.Lon);
    if (!w) throw std::runtime_error("no WGS84 position");
    return t_.ComputeCcq(source, 10, 36.7, p.Lat, p.Lon, w->Latitude, w->Longitude, target);
  }

  VelkorTransformer t_;
};

}  // namespace sampleadapter
