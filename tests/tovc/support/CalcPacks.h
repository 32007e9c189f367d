#pragma once
// The "calc" test pack of the calculation commands, written in-process with
// the pack writer and the build's key, and installed as the engine's tests
// install theirs. "calc-nogeoid" is the same without "JPGEO2024".
//
// Stored values (scale 100000 for meshes, 10000 for grids):
//   SemiDyna2025            53394611 (0.1, -0.2, 0.03), 53394612 (0.3, 0.4, -0.05),
//                           53394621 (0, 0, -0.08)
//   pos2jgd_202607_ITRF2020 53394611 (0.01, 0.02, -0.03); no tags
//   gsigeo2011_ver2_2       rows 900-902, columns 760-763 (south 35, west 139),
//                           36.0 but (901, 761) 36.5
//   JPGEO2024               rows 1200-1202, columns 760-763, 36.25 but
//                           (1202, 763) 36.75; tag "creation date" 2024-12-01
//   jgdMerge2011            layer 7: 53394611 (1, -1); tag "event_max"
//   jgdMerge2024            layer 4: 53394611 (0.1, 0.1); no "event_max"

#include <chrono>
#include <string>
#include <vector>

#include "engine/JapanToday.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorContext.h"
#include "engine/engine_test_packs.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/NationalMax.h"

namespace tovc::testing {

// Positions of the sections in the pack, as the reader numbers them.
enum CalcSection : std::int32_t {
  kCalcSemiDyna = 0,
  kCalcPos2Jgd = 1,
  kCalcGeoid2011 = 2,
  kCalcGeoid2024 = 3,
  kCalcMerge2011 = 4,
  kCalcMerge2024 = 5,
};

inline std::vector<packtool::SectionInput> CalcSections(bool withGeoid2024 = true) {
  using engine_test::Grid;
  using engine_test::Mesh;
  std::vector<packtool::SectionInput> out;
  out.push_back(Mesh("SemiDyna2025", 3,
                     {{0, {53394611, 53394612, 53394621}, {{10000, 30000, 0}, {-20000, 40000, 0}, {3000, -5000, -8000}}}}));
  auto pos2jgd = Mesh("pos2jgd_202607_ITRF2020", 3, {{0, {53394611}, {{1000}, {2000}, {-3000}}}});
  pos2jgd.Tags.clear();
  out.push_back(std::move(pos2jgd));
  out.push_back(Grid("gsigeo2011_ver2_2", 900, 902, 760, {{{901, 761}, 365000}}, 4, 360000));
  if (withGeoid2024) {
    auto geoid2024 = Grid("JPGEO2024", 1200, 1202, 760, {{{1202, 763}, 367500}}, 4, 362500);
    geoid2024.Tags.emplace_back("creation date", "2024-12-01");
    out.push_back(std::move(geoid2024));
  }
  auto merge2011 = Mesh("jgdMerge2011", 2, {{7, {53394611}, {{100000}, {-100000}}}});
  merge2011.Tags.emplace_back(
      "event_max",
      R"([{"yearNo": 7, "mesh": "53394611", "lat": 35.675, "lon": 139.7625, "north": 30.8, "east": -25.1, )"
      R"("horizontal": 39.7316, "points": 4}])");
  out.push_back(std::move(merge2011));
  out.push_back(Mesh("jgdMerge2024", 2, {{4, {53394611}, {{10000}, {10000}}}}));
  return out;
}

inline const std::vector<std::uint8_t>& CalcPack() {
  static const std::vector<std::uint8_t> bytes = engine_test::PackBytes(CalcSections());
  return bytes;
}

inline const std::vector<std::uint8_t>& CalcNoGeoidPack() {
  static const std::vector<std::uint8_t> bytes = engine_test::PackBytes(CalcSections(false));
  return bytes;
}

// Writes the calc pack with these faults.
inline std::vector<std::uint8_t> CalcPackWith(const packtool::PackFaults& faults) {
  const packdata::SecureBuffer key = packdata::DbProtection::MasterKey();
  return packtool::WritePack(key.span(), engine_test::kTestPackId, "test", "2026-01-01", CalcSections(), faults);
}

inline std::chrono::year_month_day Day(int y, unsigned m, unsigned d) {
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// A fresh engine and fresh maxima for every test, today 2026-05-01; the test
// installs the pack it needs.
class CalcPackTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    tovc::testing::ResetNationalMaxForTests();
    engine::testing::FixJapanToday(Day(2026, 5, 1));
  }
  void TearDown() override {
    engine::SetJapanTodayClock(nullptr);
    tovc::testing::ResetNationalMaxForTests();
    engine_test::EngineTest::TearDown();
  }
};

// The sample pack beside the program, read in-process through the engine's
// data provider, with fresh maxima and today fixed at 2026-05-01 (default
// POS2JGD version 202604). Skips without the sample pack.
class SamplePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
    engine::testing::ResetEngineForTests();
    tovc::testing::ResetNationalMaxForTests();
    engine::VelkorContext::SetDataProvider(&engine::PackedDataSource::Provide);
    engine::testing::FixJapanToday(Day(2026, 5, 1));
  }
  void TearDown() override {
    engine::SetJapanTodayClock(nullptr);
    tovc::testing::ResetNationalMaxForTests();
    engine::testing::ResetEngineForTests();
  }
};

}  // namespace tovc::testing
