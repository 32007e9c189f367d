// The earthquake lookup over the sample pack's test block (values from
// data/sample/TEST-CELLS.md) and over small test packs that show its faults
// and failures.

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/PackIdentity.h"
#include "engine/PackedDataSource.h"
#include "engine/QuakeLookup.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "engine_test_packs.h"
#include "packdata/PackedDataException.h"
#include "support/SamplePackFixture.h"

namespace {

namespace fs = std::filesystem;
using engine::QuakeEvent;
using engine::QuakeGap;
using engine::QuakeHole;
using engine::QuakeLookup;

// Hands back a reference into the list from Events(), so that list must outlive the caller's use
// of it. An unknown id throws with the id in its message, so a mistyped id makes the test fail by
// name.
const QuakeEvent& EventById(const std::string& id) {
  for (const QuakeEvent& e : QuakeLookup::Events()) {
    if (e.Id == id) return e;
  }
  throw std::runtime_error("no event " + id);
}

// Centre of a third-level cell ppuuqvrw: 15″ north and 22.5″ east of its
// south-west corner.
struct Position {
  // Both in degrees, as the lookup calls take them; the shifts that come back are in arc seconds.
  double Lat;
  double Lon;
};
// Splits the code by decimal places, so it needs its full eight digits. 49371155 gives pp 49, uu
// 37, q 1, v 1, r 5, w 5: latitude 32.666667 + 0.083333 + 0.041667 + 0.004167 = 32.795833,
// longitude 137 + 0.125 + 0.0625 + 0.00625 = 137.19375. At a centre each of the cell's four
// corners weighs 1/4, which gives the expected shifts below.
Position Centre(int code) {
  const int pp = code / 1000000, uu = code / 10000 % 100, q = code / 1000 % 10, v = code / 100 % 10,
            r = code / 10 % 10, w = code % 10;
  // The double literals matter: in integers 49 * 2 / 3 would be 32, and the minutes and seconds
  // would drop to 0.
  return {pp * 2.0 / 3.0 + q * 5.0 / 60.0 + r * 30.0 / 3600.0 + 15.0 / 3600.0,
          100.0 + uu + v * 7.5 / 60.0 + w * 45.0 / 3600.0 + 22.5 / 3600.0};
}

// Keeps the order and any duplicates, so one comparison of ids checks which events answered, in
// what order and how often.
std::vector<std::string> Ids(const std::vector<engine::QuakeShift>& shifts) {
  std::vector<std::string> ids;
  for (const auto& s : shifts) ids.push_back(s.Event.Id);
  return ids;
}

// Recomputes the metres from the shift's own seconds and compares them exactly, since the same
// inputs must give the same doubles. It shows that the two forms agree, not that the seconds are
// right. The latitude must be the one passed to At, because the length of a second of longitude
// depends on it.
void ExpectMetres(const engine::QuakeShift& shift, double latitude) {
  const auto m = QuakeLookup::Meters(latitude, shift.DLatSec, shift.DLonSec);
  EXPECT_EQ(shift.North, m.North);
  EXPECT_EQ(shift.East, m.East);
}

// --- the sample pack --------------------------------------------------------

using SampleQuakeTest = engine::test_support::SamplePackFixture;

// With data at all four corners, Corners is 4 and no hole is attached, so HoleCorners stays 0.
TEST_F(SampleQuakeTest, ShiftWithFourCorners) {
  const Position p = Centre(49371155);
  const auto shift = QuakeLookup::At(EventById("jgd2011:5"), p.Lat, p.Lon);
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->Event, EventById("jgd2011:5"));
  EXPECT_NEAR(shift->DLatSec, 0.1, 1e-12);
  EXPECT_NEAR(shift->DLonSec, 0.2, 1e-12);
  EXPECT_EQ(shift->Corners, 4);
  EXPECT_EQ(shift->Hole, std::nullopt);
  EXPECT_EQ(shift->HoleCorners, 0);
  ExpectMetres(*shift, p.Lat);
}

// AtAll takes two positions, and these tests pass the same one twice. The events come out data set
// by data set, jgd2011 before jgd2024b, with rising numbers inside each.
TEST_F(SampleQuakeTest, AtAllListsEveryEventInDataSetOrder) {
  const Position p = Centre(49371155);
  const auto shifts = QuakeLookup::AtAll(p.Lat, p.Lon, p.Lat, p.Lon);
  EXPECT_EQ(Ids(shifts),
            (std::vector<std::string>{"jgd2011:5", "jgd2011:7", "jgd2024b:0", "jgd2024b:4"}));
  // Stops the test here on a wrong count, because the lines below index up to 3.
  ASSERT_EQ(shifts.size(), 4u);
  EXPECT_NEAR(shifts[1].DLatSec, -0.3, 1e-12);
  EXPECT_NEAR(shifts[1].DLonSec, 0.4, 1e-12);
  EXPECT_NEAR(shifts[2].DLatSec, 0.05, 1e-12);
  EXPECT_NEAR(shifts[2].DLonSec, -0.05, 1e-12);
  EXPECT_NEAR(shifts[3].DLatSec, -0.02, 1e-12);
  EXPECT_NEAR(shifts[3].DLonSec, 0.03, 1e-12);

  // A second cell with other events: jgd2011:5 is missing from the list because an event without
  // data at the position is left out, not listed with a zero shift.
  const Position q = Centre(49371555);
  EXPECT_EQ(Ids(QuakeLookup::AtAll(q.Lat, q.Lon, q.Lat, q.Lon)),
            (std::vector<std::string>{"jgd2011:1", "jgd2011:3", "jgd2011:7"}));
}

// The missing corner keeps its weight of 1/4 instead of being shared among the others: three
// corners of -0.3 and 0.4 give -0.3 * 3/4 = -0.225 and 0.4 * 3/4 = 0.3.
TEST_F(SampleQuakeTest, ACornerWithoutEntryCountsAsZero) {
  const Position p = Centre(49371355);
  const auto shift = QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon);
  ASSERT_TRUE(shift);
  EXPECT_NEAR(shift->DLatSec, -0.225, 1e-12);
  EXPECT_NEAR(shift->DLonSec, 0.3, 1e-12);
  EXPECT_EQ(shift->Corners, 3);
  ExpectMetres(*shift, p.Lat);
}

// A stored zero and a missing entry must stay distinct. Event 7 has a zero entry at this cell, so
// At returns a shift of exactly 0 whose Corners is also 0, while event 5 has no entry and gives
// nullopt. Code that tests Corners to find out whether an event has data would mix the two up.
TEST_F(SampleQuakeTest, AZeroEntryIsAShiftWithoutCorners) {
  const Position p = Centre(49372000);
  const auto shift = QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon);
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->DLatSec, 0);
  EXPECT_EQ(shift->DLonSec, 0);
  EXPECT_EQ(shift->Corners, 0);
  EXPECT_EQ(QuakeLookup::At(EventById("jgd2011:5"), p.Lat, p.Lon), std::nullopt);
}

// Two corners have data and the other two lie in an excluded area. The result is still a shift,
// halved by the two zero corners (-0.3 / 2 = -0.15, 0.4 / 2 = 0.2), but it carries the hole so
// that a caller can mark it as approximate.
TEST_F(SampleQuakeTest, PartialHole) {
  const Position p = Centre(49372455);
  const auto shift = QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon);
  ASSERT_TRUE(shift);
  EXPECT_NEAR(shift->DLatSec, -0.15, 1e-12);
  EXPECT_NEAR(shift->DLonSec, 0.2, 1e-12);
  EXPECT_EQ(shift->Corners, 2);
  ASSERT_TRUE(shift->Hole);
  // The last value of a hole is the number of meshes listed for its area, here 2; it is not the
  // number of corners hit, which HoleCorners holds. This area has neither a reason nor a source,
  // hence the two empty optionals.
  EXPECT_EQ(*shift->Hole, (QuakeHole{EventById("jgd2011:7"), std::nullopt, std::nullopt, 2}));
  EXPECT_EQ(shift->HoleCorners, 2);

  const auto gaps = QuakeLookup::GapsOnPath("jgd2000", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon);
  ASSERT_EQ(gaps.size(), 1u);
  // Excluded is false because a shift could still be interpolated; the message then calls the
  // correction a reference value and tells how many of the four corners are affected.
  EXPECT_FALSE(gaps[0].Excluded);
  EXPECT_EQ(gaps[0].HoleCorners, 2);
  EXPECT_EQ(gaps[0].Message(),
            "「東北地方太平洋沖地震」（2011年補正・jgd2011:7）の補正は参考値です（4 隅のうち 2 "
            "隅が補正の対象外の区域: "
            "補正パラメータが作られていない区域。理由は未確認。その隅を 0 として補間）");
}

// All four corners lie in the excluded area, so At finds nothing, just as it does where an event
// has no data. ExcludedAll and GapsOnPath are what tell the two cases apart.
TEST_F(SampleQuakeTest, ExcludedArea) {
  const Position p = Centre(49372255);
  EXPECT_EQ(QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon), std::nullopt);
  const QuakeHole expected{EventById("jgd2011:7"), "試験用の対象外区域", std::nullopt, 4};
  EXPECT_EQ(QuakeLookup::ExcludedAll(p.Lat, p.Lon, p.Lat, p.Lon), std::vector<QuakeHole>{expected});

  const auto gaps = QuakeLookup::GapsOnPath("jgd2000", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon);
  ASSERT_EQ(gaps.size(), 1u);
  // Four hole corners and Excluded true: the message now says that the correction is not applied,
  // and that this does not mean a shift of 0.
  EXPECT_EQ(gaps[0], (QuakeGap{expected, 4, true}));
  EXPECT_EQ(gaps[0].Message(),
            "「東北地方太平洋沖地震」（2011年補正・jgd2011:"
            "7）の補正は入っていません（補正の対象外の区域: "
            "試験用の対象外区域）。補正量 0 "
            "ではなく、補正パラメータが無いため計算できません。地震後の座標は、"
            "改定された基準点からの測量で求めます");
  // A conversion that does not cross the JGD2011 corrections passes no gap.
  EXPECT_TRUE(QuakeLookup::GapsOnPath("jgd2011", "jgd2024", p.Lat, p.Lon, p.Lat, p.Lon).empty());
}

// The path decides which holes are reported. The same position gives a gap from jgd2024 to
// jgd2024b but none from jgd2024 to jgd2011, while ExcludedAll takes no path and finds the hole
// regardless.
TEST_F(SampleQuakeTest, ExcludedAreaOfTheJgd2024bEvents) {
  const Position p = Centre(49372655);
  const QuakeHole expected{EventById("jgd2024b:4"), "試験用の対象外区域", "サンプル", 4};
  EXPECT_EQ(QuakeLookup::GapsOnPath("jgd2024", "jgd2024b", p.Lat, p.Lon, p.Lat, p.Lon),
            std::vector<QuakeGap>{(QuakeGap{expected, 4, true})});
  EXPECT_TRUE(QuakeLookup::GapsOnPath("jgd2024", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon).empty());
  EXPECT_EQ(QuakeLookup::ExcludedAll(p.Lat, p.Lon, p.Lat, p.Lon), std::vector<QuakeHole>{expected});
}

TEST_F(SampleQuakeTest, HolesAndBounds) {
  const auto& holes = QuakeLookup::Holes();
  ASSERT_EQ(holes.size(), 2u);
  // Six meshes from two areas: the block of four that ExcludedArea uses and the two that
  // PartialHole touches. The map is keyed by mesh, so areas are not kept apart in it.
  EXPECT_EQ(holes.at("jgd2011:7").size(), 6u);
  EXPECT_EQ(holes.at("jgd2024b:4").size(), 4u);
  // Bounds are taken over the south-west corners of the excluded meshes and leave out the extent
  // of the last cell. The largest longitude of event 7 is 137 + 4·7.5/60 + 6·45/3600 = 137.575,
  // the west edge of its easternmost column. The margin in NearAnyHole has to cover the rest of
  // that cell.
  const auto& bounds = QuakeLookup::Bounds();
  ASSERT_EQ(bounds.size(), 2u);
  // The south-west corners by the bounds formula: 49/1.5 + 2·5/60 + 5·30/3600
  // and so on, in that order of operations.
  EXPECT_EQ(bounds[0], (engine::QuakeBounds{"jgd2011:7", "jgd2011", 32.87499999999999,
                                            32.883333333333326, 137.3125, 137.575}));
  EXPECT_EQ(bounds[1].EventId, "jgd2024b:4");
  EXPECT_EQ(bounds[1].Dataset, "jgd2024b");

  // Hole corners from the texts: absent or unparsable codes are skipped.
  const auto [hole, count] =
      QuakeLookup::HoleCorners(EventById("jgd2011:7"), {"49372255", "", "x", "49372266"});
  // The empty text and "x" do not count and do not raise; the two remaining codes lie in the same
  // area, so the count is 2.
  ASSERT_TRUE(hole);
  EXPECT_EQ(hole->Reason, "試験用の対象外区域");
  EXPECT_EQ(count, 2);
  // The same kind of codes under an event without holes gives no hole and a count of 0, so holes
  // never carry over from one event to another.
  const auto none = QuakeLookup::HoleCorners(EventById("jgd2011:5"),
                                             {"49372255", "49372256", "49372265", "49372266"});
  EXPECT_EQ(none.first, std::nullopt);
  EXPECT_EQ(none.second, 0);
}

// The pre-test widens each bounding box by 0.05 degrees on every side and compares inclusively. It
// may say yes where there is no gap, but a no must be reliable, since GapsOnPathWgs84 skips its
// conversion on it.
TEST_F(SampleQuakeTest, NearAnyHolePreTestHasInclusiveBounds) {
  const double lowest = QuakeLookup::Bounds()[0].MinLat;
  EXPECT_EQ(lowest, 32.87499999999999);
  // The 1e-9 is far larger than the rounding difference between 32.875 and the computed bound
  // (about 1e-14), so this point is clearly outside whichever of the two is used.
  EXPECT_FALSE(QuakeLookup::NearAnyHole("jgd2000", "jgd2011", 32.875 - 0.05 - 1e-9, 137.4));
  EXPECT_TRUE(QuakeLookup::NearAnyHole("jgd2000", "jgd2011", lowest - 0.05, 137.4));
  EXPECT_TRUE(
      QuakeLookup::NearAnyHole("jgd2000", "jgd2011", 32.883333333333326 + 0.05, 137.575 + 0.05));
  // The latitude is within the margin here, so the longitude alone makes the answer false: both
  // must fit.
  EXPECT_FALSE(QuakeLookup::NearAnyHole("jgd2000", "jgd2011", 32.9, 137.575 + 0.05 + 1e-9));
  // Only the data sets the conversion crosses count.
  EXPECT_FALSE(QuakeLookup::NearAnyHole("jgd2011", "jgd2024", 32.88, 137.4));
  EXPECT_TRUE(QuakeLookup::NearAnyHole("jgd2024", "jgd2024b", 32.88, 137.82));
  // 137.92 is beyond 137.575 + 0.05 = 137.625. It lies near the jgd2024b area, which this path
  // does not cross.
  EXPECT_FALSE(QuakeLookup::NearAnyHole("jgd2000", "jgd2011", 32.88, 137.82 + 0.1));
  // NaN compares false with everything, so the range test has to be written so that a false
  // comparison means "not near".
  EXPECT_FALSE(QuakeLookup::NearAnyHole("jgd2000", "jgd2011",
                                        std::numeric_limits<double>::quiet_NaN(), 137.4));
}

// The conversion counter shows which calls passed the pre-test. The first three are turned away by
// distance or by path and leave it at 0; each of the later two adds one.
TEST_F(SampleQuakeTest, GapsOnPathWgs84ConvertsOnlyNearAnArea) {
  EXPECT_TRUE(
      QuakeLookup::GapsOnPathWgs84("jgd2000", "jgd2011", 32.875 - 0.05 - 1e-9, 137.4).empty());
  EXPECT_TRUE(QuakeLookup::GapsOnPathWgs84("jgd2000", "jgd2011", 35.6, 139.7).empty());
  EXPECT_TRUE(QuakeLookup::GapsOnPathWgs84("jgd2011", "jgd2024", 32.88, 137.32).empty());
  EXPECT_EQ(engine::testing::QuakeWgs84ConversionCount(), 0);
  // The lowest bound as the bounds formula gives it (32.87499999999999…),
  // less 0.05: inside, bounds inclusive.
  const double lowest = QuakeLookup::Bounds()[0].MinLat;
  // Near the box but not in an excluded cell: the position is converted, and the exact check then
  // finds no gap.
  EXPECT_TRUE(QuakeLookup::GapsOnPathWgs84("jgd2000", "jgd2011", lowest - 0.05, 137.4).empty());
  EXPECT_EQ(engine::testing::QuakeWgs84ConversionCount(), 1);

  // No JGD2011 event has data around the excluded cell, so its JGD2000
  // position is the WGS84 one.
  const Position p = Centre(49372255);
  const auto gaps = QuakeLookup::GapsOnPathWgs84("jgd2000", "jgd2011", p.Lat, p.Lon);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0],
            (QuakeGap{QuakeHole{EventById("jgd2011:7"), "試験用の対象外区域", std::nullopt, 4}, 4,
                      true}));
  EXPECT_EQ(engine::testing::QuakeWgs84ConversionCount(), 2);
}

// Each kind of bad input gives an empty answer, not an exception: NaN, infinities, values outside
// the range of latitude or longitude, and a valid position far from the data. 1e300 is finite but
// too large for an integer, and converting it to one is undefined in C++, so the range has to be
// checked before a cell number is computed.
TEST_F(SampleQuakeTest, BadPositionsFindNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> positions[] = {{nan, 137.4},   {32.88, nan}, {inf, 137.4},
                                                 {32.88, -inf},  {95, 139},    {-91, 500},
                                                 {1e300, 1e300}, {0, 0}};
  for (const auto& [lat, lon] : positions) {
    for (const QuakeEvent& e : QuakeLookup::Events()) {
      EXPECT_EQ(QuakeLookup::At(e, lat, lon), std::nullopt) << lat << " " << lon << " " << e.Id;
    }
    EXPECT_TRUE(QuakeLookup::AtAll(lat, lon, lat, lon).empty());
    EXPECT_TRUE(QuakeLookup::ExcludedAll(lat, lon, lat, lon).empty());
    // This path crosses both data sets that have holes, so neither can report a gap for a bad
    // position.
    EXPECT_TRUE(QuakeLookup::GapsOnPath("tokyo", "jgd2024b", lat, lon, lat, lon).empty());
    EXPECT_TRUE(QuakeLookup::GapsOnPathWgs84("tokyo", "jgd2024b", lat, lon).empty());
  }
}

// The first lookup may initialize the engine, so the count is read after it. If a hundred thousand
// more lookups leave the count unchanged, they did not go back to initialization.
TEST_F(SampleQuakeTest, TheEventDataSetIsKeptAfterTheFirstLookup) {
  const Position p = Centre(49371155);
  const QuakeEvent& event = EventById("jgd2011:5");
  ASSERT_TRUE(QuakeLookup::At(event, p.Lat, p.Lon));
  const std::int64_t before = engine::testing::EngineInitializeCount();
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(QuakeLookup::At(event, p.Lat, p.Lon));
  }
  EXPECT_EQ(engine::testing::EngineInitializeCount(), before);
  // Comparing addresses shows that the same kept object comes back, not an equal copy.
  EXPECT_EQ(&QuakeLookup::Mesh("jgd2011"), &QuakeLookup::Mesh("jgd2011"));
}

// --- test packs ------------------------------------------------------------

class PackQuakeTest : public engine_test::EngineTest {
 protected:
  // Puts a pack built from the given sections in place and then makes it the engine's data source.
  // Tests call it before their first lookup, because an opened pack is kept.
  void Install(const std::vector<packtool::SectionInput>& sections) {
    InstallPack(engine_test::PackBytes(sections));
    engine::VelkorContext::SetDataProvider(&engine::PackedDataSource::Provide);
  }

  // The standard sections with an "event_holes" tag on jgdMerge2011.
  static std::vector<packtool::SectionInput> WithHoles(const std::string& json) {
    // Index 1 is jgdMerge2011 and index 2 jgdMerge2024 in the standard sections. The tests here
    // rely on that order, so a change to it would put tags and replacements on the wrong data set.
    auto sections = engine_test::StandardSections();
    sections[1].Tags.emplace_back("event_holes", json);
    return sections;
  }

  // Turns the outcome of a call into a text that can be compared. A call that succeeds gives "(no
  // error)", so an expected message is then not found and the test fails with a readable value.
  static std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// A failed load is remembered. Later calls, also through other methods, raise the same message
// without reading the tag again, which the load count of 1 proves. The message names both the
// missing key and the data set that holds the tag.
TEST_F(PackQuakeTest, AMalformedHolesTagFailsOnceAndForTheRun) {
  Install(WithHoles(R"([{"yearNo":7}])"));
  const Position p = Centre(49371100);
  const std::string first =
      ErrorOf([&] { QuakeLookup::GapsOnPath("jgd2000", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon); });
  EXPECT_NE(first.find("\"areas\""), std::string::npos) << first;
  EXPECT_NE(first.find("jgdMerge2011"), std::string::npos) << first;
  EXPECT_EQ(
      ErrorOf([&] { QuakeLookup::GapsOnPath("jgd2000", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon); }),
      first);
  EXPECT_EQ(ErrorOf([&] { QuakeLookup::Bounds(); }), first);
  EXPECT_EQ(ErrorOf([&] { QuakeLookup::NearAnyHole("jgd2000", "jgd2011", p.Lat, p.Lon); }), first);
  EXPECT_THROW(QuakeLookup::Holes(), packdata::PackedDataException);
  EXPECT_EQ(engine::testing::QuakeHoleLoadCount(), 1);
}

// The threads race for a load that fails. Each must receive the error, while the load itself runs
// once.
TEST_F(PackQuakeTest, ThreadsArrivingTogetherLoadTheHolesOnce) {
  Install(WithHoles(R"([{"yearNo":7}])"));
  constexpr int kThreads = 32;
  // Holds the threads until the last one has arrived; without it the first could finish loading
  // before the others start, and nothing would be raced.
  std::barrier start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        QuakeLookup::GapsOnPath("jgd2000", "jgd2011", 32.8, 137.2, 32.8, 137.2);
      } catch (const packdata::PackedDataException&) {
        // The exception has to be caught inside the thread, because one that leaves a thread's
        // function ends the process.
        failures.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), kThreads);
  EXPECT_EQ(engine::testing::QuakeHoleLoadCount(), 1);
}

// The same race with a valid tag: each thread must get the same map, so a reference taken by one
// stays good when others arrive.
TEST_F(PackQuakeTest, ThreadsArrivingTogetherShareOneHolesMap) {
  Install(WithHoles(R"([{"yearNo":7,"areas":[{"meshes":[49371100]}]}])"));
  constexpr int kThreads = 32;
  std::barrier start(kThreads);
  std::vector<const engine::QuakeHoles*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element of a vector sized beforehand, so no lock is needed; the
      // joins below come before the reads.
      seen[static_cast<std::size_t>(i)] = &QuakeLookup::Holes();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* holes : seen) EXPECT_EQ(holes, seen[0]);
  EXPECT_EQ(engine::testing::QuakeHoleLoadCount(), 1);
}

// Each wrong shape must raise an error that names the key or the expected JSON type, and the tag.
TEST_F(PackQuakeTest, MalformedHolesTags) {
  struct Case {
    const char* json;
    const char* names;  // a text the message holds
  };
  // Numbers must be whole and fit the type before they are compared. 4294967303 is 2^32 + 7: cut
  // to 32 bits it would become 7 and pass for a known event, as would 7.5 if it were truncated.
  const Case cases[] = {
      {R"([{"areas":[]}])", "\"yearNo\""},
      {R"([{"yearNo":"7","areas":[]}])", "\"yearNo\""},
      {R"([{"yearNo":7.5,"areas":[]}])", "\"yearNo\""},
      {R"([{"yearNo":4294967303,"areas":[]}])", "\"yearNo\""},
      {R"([{"yearNo":7,"areas":{}}])", "\"areas\""},
      {R"([{"yearNo":7,"areas":[{}]}])", "\"meshes\""},
      {R"([{"yearNo":7,"areas":[{"meshes":"49371100"}]}])", "\"meshes\""},
      {R"([{"yearNo":7,"areas":[{"meshes":["49371100"]}]}])", "\"meshes\""},
      {R"([{"yearNo":7,"areas":[{"meshes":[49371100],"reason":5}]}])", "\"reason\""},
      {R"([{"yearNo":7,"areas":[{"meshes":[49371100],"source":[]}]}])", "\"source\""},
      {R"([{"yearNo":7,"areas":[3]}])", "\"areas\""},
      {R"({"yearNo":7})", "配列"},
      {R"([7])", "オブジェクト"},
      {R"([{"yearNo":7,)", "JSON"},
  };
  for (const Case& c : cases) {
    // A fresh engine: the pack, once opened, is kept.
    engine::testing::ResetEngineForTests();
    // The folders are set again after the reset and before Install, so that the fresh engine looks
    // in this test's own folders.
    engine::VelkorDesktop::SetAppDataDirectoryOverride(AppDataFolder());
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(PackageFolder());
    Install(WithHoles(c.json));
    const std::string message = ErrorOf([] { QuakeLookup::LoadHoles(); });
    EXPECT_NE(message.find(c.names), std::string::npos) << c.json << " -> " << message;
    EXPECT_NE(message.find("event_holes"), std::string::npos) << c.json << " -> " << message;
    EXPECT_THROW(QuakeLookup::Holes(), packdata::PackedDataException) << c.json;
  }
}

// Year number 9 has no event, so its element is dropped before "areas" is looked at; otherwise the
// text there would raise an error. A null source counts as absent.
TEST_F(PackQuakeTest, HolesOfUnknownEventsAreSkippedAndLaterAreasWin) {
  Install(WithHoles(R"([{"yearNo":9,"areas":"not read"},
                         {"yearNo":7,"areas":[{"meshes":[49371100,49371101],"reason":"a","source":null},
                                              {"meshes":[49371101],"reason":"b","source":"s"}]},
                         {"yearNo":5,"areas":[]}])"));
  const auto& holes = QuakeLookup::Holes();
  ASSERT_EQ(holes.size(), 2u);
  // An element with no areas still creates an entry for its event, but an empty one, which is why
  // the map has two events and the bounds list below has one.
  EXPECT_TRUE(holes.at("jgd2011:5").empty());
  const auto& seven = holes.at("jgd2011:7");
  ASSERT_EQ(seven.size(), 2u);
  // The area's mesh count stays 2 although the second area takes over 49371101: it counts the
  // meshes as listed, not those left in the map.
  EXPECT_EQ(*seven.at(49371100), (QuakeHole{EventById("jgd2011:7"), "a", std::nullopt, 2}));
  EXPECT_EQ(*seven.at(49371101), (QuakeHole{EventById("jgd2011:7"), "b", "s", 1}));
  // Only events with an excluded mesh have bounds.
  ASSERT_EQ(QuakeLookup::Bounds().size(), 1u);
  EXPECT_EQ(QuakeLookup::Bounds()[0].EventId, "jgd2011:7");
}

// Areas within one element are merged, but a second element for the same event starts again:
// 49371100 is gone and 49371102 alone remains.
TEST_F(PackQuakeTest, ALaterElementOfTheSameEventReplacesItsMap) {
  Install(WithHoles(R"([{"yearNo":7,"areas":[{"meshes":[49371100]}]},
                         {"yearNo":7,"areas":[{"meshes":[49371102]}]}])"));
  const auto& seven = QuakeLookup::Holes().at("jgd2011:7");
  ASSERT_EQ(seven.size(), 1u);
  EXPECT_TRUE(seven.contains(49371102));
}

// The tag is optional. Its absence means no holes and is not an error, unlike a tag that is
// present but malformed.
TEST_F(PackQuakeTest, WithoutHolesTagsNoGapIsReported) {
  Install(engine_test::StandardSections());
  const Position p = Centre(49371100);
  EXPECT_TRUE(QuakeLookup::Holes().empty());
  EXPECT_TRUE(QuakeLookup::Bounds().empty());
  EXPECT_TRUE(QuakeLookup::GapsOnPath("tokyo", "jgd2024b", p.Lat, p.Lon, p.Lat, p.Lon).empty());
  EXPECT_FALSE(QuakeLookup::NearAnyHole("tokyo", "jgd2024b", p.Lat, p.Lon));
}

// A data set with a single layer answers for any year number, so without a HasLayer check the
// values of event 0 would also be given out as those of event 4.
TEST_F(PackQuakeTest, AOneLayerDataSetAnswersOnlyItsOwnEvent) {
  auto sections = engine_test::StandardSections();
  // jgdMerge2024 with the single layer 0 at 49371100 (0.05″, −0.05″).
  sections[2] = engine_test::Mesh("jgdMerge2024", 2, {{0, {49371100}, {{5000}, {-5000}}}});
  Install(sections);
  const Position p = Centre(49371100);
  EXPECT_EQ(QuakeLookup::At(EventById("jgd2024b:4"), p.Lat, p.Lon), std::nullopt);
  const auto shift = QuakeLookup::At(EventById("jgd2024b:0"), p.Lat, p.Lon);
  ASSERT_TRUE(shift);
  // Only the south-west corner has data; at the centre it weighs 1/4.
  EXPECT_NEAR(shift->DLatSec, 0.0125, 1e-9);
  EXPECT_NEAR(shift->DLonSec, -0.0125, 1e-9);
  EXPECT_EQ(shift->Corners, 1);
  EXPECT_EQ(Ids(QuakeLookup::AtAll(p.Lat, p.Lon, p.Lat, p.Lon)),
            (std::vector<std::string>{"jgd2011:5", "jgd2011:7", "jgd2024b:0"}));
  // The data source itself still answers the only layer for any number.
  const auto values = QuakeLookup::Mesh("jgd2024b").TryGet("49371100", 4);
  EXPECT_TRUE(values.Found);
  EXPECT_DOUBLE_EQ(values.First, 0.05);
  EXPECT_DOUBLE_EQ(values.Second, -0.05);
  EXPECT_TRUE(QuakeLookup::Mesh("jgd2024b").HasLayer(0));
  EXPECT_FALSE(QuakeLookup::Mesh("jgd2024b").HasLayer(4));
}

// Here the data set has two layers, 0 and 2, but no catalogue event matches layer 2. Its data is
// passed over silently, so a pack may hold layers that the catalogue does not list.
TEST_F(PackQuakeTest, LayersWithoutACatalogueEventAreSkipped) {
  auto sections = engine_test::StandardSections();
  sections[2] = engine_test::Mesh(
      "jgdMerge2024", 2, {{0, {49371100}, {{5000}, {-5000}}}, {2, {49371100}, {{100}, {100}}}});
  Install(sections);
  const Position p = Centre(49371100);
  EXPECT_EQ(Ids(QuakeLookup::AtAll(p.Lat, p.Lon, p.Lat, p.Lon)),
            (std::vector<std::string>{"jgd2011:5", "jgd2011:7", "jgd2024b:0"}));
}

// A missing provider is a logic_error with a fixed text. Unlike a malformed holes tag, this
// failure is not kept, so the same call succeeds once a provider is set.
TEST_F(PackQuakeTest, WithoutAProviderTheLookupFails) {
  InstallPack(engine_test::StandardPack());
  engine::VelkorContext::SetDataProvider(nullptr);
  try {
    QuakeLookup::At(EventById("jgd2011:7"), 32.8, 137.2);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "地震補正のデータを開けません");
  }
  // Nothing was kept: with a provider the lookup works.
  engine::VelkorContext::SetDataProvider(&engine::PackedDataSource::Provide);
  EXPECT_TRUE(QuakeLookup::At(EventById("jgd2011:7"), Centre(49371100).Lat, Centre(49371100).Lon));
}

// A missing data set affects just the lookups that need it: jgd2011 still answers. AtAll needs
// both sets and throws instead of returning a partial list.
TEST_F(PackQuakeTest, AMissingEventDataSetFails) {
  auto sections = engine_test::StandardSections();
  sections.erase(sections.begin() + 2);  // jgdMerge2024
  Install(sections);
  const Position p = Centre(49371100);
  EXPECT_TRUE(QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon));
  try {
    QuakeLookup::At(EventById("jgd2024b:0"), p.Lat, p.Lon);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "地震補正のデータを開けません");
  }
  EXPECT_THROW(QuakeLookup::AtAll(p.Lat, p.Lon, p.Lat, p.Lon), std::logic_error);
}

// The pack's own error must pass through the lookup unchanged, not be replaced by the general
// "cannot open" logic_error used when a data set is missing.
TEST_F(PackQuakeTest, AnUnreadablePackReachesTheCaller) {
  const std::vector<std::uint8_t> garbage(1000, 0x5a);
  InstallPack(garbage);
  engine::VelkorContext::SetDataProvider(&engine::PackedDataSource::Provide);
  std::string expected;
  try {
    engine::PackedDataSource::ReadDirectory();
  } catch (const packdata::PackedDataException& e) {
    expected = e.what();
  }
  // If ReadDirectory had accepted the bytes, expected would still be empty and the comparisons
  // below would mean nothing.
  ASSERT_FALSE(expected.empty());
  const Position p = Centre(49371100);
  const auto expectPackError = [&](const char* what, const std::function<void()>& call) {
    try {
      call();
      // Records the failure without ending the test, so the remaining entry points are still
      // tried.
      ADD_FAILURE() << what << ": no error";
    } catch (const packdata::PackedDataException& e) {
      EXPECT_EQ(e.what(), expected) << what;
    }
  };
  expectPackError("At", [&] { QuakeLookup::At(EventById("jgd2011:7"), p.Lat, p.Lon); });
  expectPackError("AtAll", [&] { QuakeLookup::AtAll(p.Lat, p.Lon, p.Lat, p.Lon); });
  expectPackError("ExcludedAll", [&] { QuakeLookup::ExcludedAll(p.Lat, p.Lon, p.Lat, p.Lon); });
  expectPackError("GapsOnPath", [&] {
    QuakeLookup::GapsOnPath("jgd2000", "jgd2011", p.Lat, p.Lon, p.Lat, p.Lon);
  });
}


// --- event maxima ------------------------------------------------------------

class QuakeMaxTest : public PackQuakeTest {
 protected:
  static std::vector<packtool::SectionInput> WithMax(const std::string& json) {
    auto sections = engine_test::StandardSections();
    // The tag goes on jgdMerge2011, so jgdMerge2024 has no maxima in these tests.
    sections[1].Tags.emplace_back("event_max", json);
    return sections;
  }
};

// The first matching element wins here, while for event_holes a later one replaces it. Elements of
// other events are passed over without a check of their fields: the one for year number 5 lacks
// most of them and does no harm.
TEST_F(QuakeMaxTest, TheFirstElementOfTheEventIsItsMaximum) {
  Install(WithMax(R"([{"yearNo":5,"mesh":"x"},
                      {"yearNo":7,"mesh":"53394611","lat":35.675,"lon":139.7625,
                       "north":30.8,"east":-25.1,"horizontal":39.7316,"points":4},
                      {"yearNo":7,"mesh":"later","lat":1,"lon":2,"north":3,"east":4,
                       "horizontal":5,"points":6},
                      {"yearNo":6,"mesh":null,"lat":1,"lon":2,"north":0,"east":0,
                       "horizontal":0,"points":9}])"));
  const auto seven = QuakeLookup::Max(EventById("jgd2011:7"));
  ASSERT_TRUE(seven);
  EXPECT_EQ(*seven, (engine::QuakeMax{EventById("jgd2011:7"), "53394611", 35.675, 139.7625, 30.8,
                                      -25.1, 39.7316, 4}));
  const auto six = QuakeLookup::Max(EventById("jgd2011:6"));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->Mesh, "");  // null
  EXPECT_EQ(six->Points, 9);
  // No element for the event; no tag on the other data set.
  EXPECT_FALSE(QuakeLookup::Max(EventById("jgd2011:0")));
  EXPECT_FALSE(QuakeLookup::Max(EventById("jgd2024b:4")));
}

// The keys of the matching element are checked for presence and type, and yearNo is checked to
// find the match at all. 2147483648 is 2^31, one more than a 32-bit signed integer holds, so
// "points" must be refused, not wrapped to a negative number.
TEST_F(QuakeMaxTest, MalformedMaximumTagsRaise) {
  struct Case {
    const char* json;
    const char* names;  // a text the message holds
  };
  const Case cases[] = {
      {R"({"yearNo":7})", "配列"},
      {R"([{"mesh":"1"}])", "\"yearNo\""},
      {R"([{"yearNo":"7"}])", "\"yearNo\""},
      {R"([{"yearNo":7,"mesh":"1","lat":1,"lon":2,"north":3,"east":4,"horizontal":5}])", "\"points\""},
      {R"([{"yearNo":7,"mesh":1,"lat":1,"lon":2,"north":3,"east":4,"horizontal":5,"points":1}])", "\"mesh\""},
      {R"([{"yearNo":7,"mesh":"1","lat":"1","lon":2,"north":3,"east":4,"horizontal":5,"points":1}])", "\"lat\""},
      {R"([{"yearNo":7,"mesh":"1","lat":1,"lon":2,"north":3,"east":4,"horizontal":5,"points":1.5}])", "\"points\""},
      {R"([{"yearNo":7,"mesh":"1","lat":1,"lon":2,"north":3,"east":4,"horizontal":5,"points":2147483648}])", "\"points\""},
      {R"([{"yearNo":7,"mesh":"1","lat":1,"lon":2,"north":3,"east":4,"points":1}])", "\"horizontal\""},
      {R"([7])", "オブジェクト"},
      {R"([{"yearNo":7,)", "JSON"},
  };
  for (const Case& c : cases) {
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(AppDataFolder());
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(PackageFolder());
    Install(WithMax(c.json));
    const std::string message = ErrorOf([] { QuakeLookup::Max(EventById("jgd2011:7")); });
    EXPECT_NE(message.find(c.names), std::string::npos) << c.json << " -> " << message;
    EXPECT_NE(message.find("event_max"), std::string::npos) << c.json << " -> " << message;
  }
}

// By the floating-point rules NaN differs from itself, so a plain comparison would call a record
// with a NaN field unequal to its own copy. NaN against a number, and a difference in another
// field, must still count as unequal.
TEST(QuakeMaxRecord, NaNEqualsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const engine::QuakeMax a{EventById("jgd2011:7"), "1", nan, 2, 3, 4, 5, 6};
  engine::QuakeMax b = a;
  EXPECT_EQ(a, b);
  b.Lat = 1;
  EXPECT_NE(a, b);
  b = a;
  b.Points = 7;
  EXPECT_NE(a, b);
}

// --- typed event names -------------------------------------------------------

TEST(QuakeNames, Normalize) {
  // White space goes inside the text as well as at its ends, including the tab and the ideographic
  // space U+3000. The hyphen stays; accepting it in place of the colon is left to Resolve.
  const std::pair<const char*, const char*> cases[] = {
      {" JGD2011-7 ", "jgd2011-7"},
      {"ｊｇｄ２０１１：７", "jgd2011:7"},  // full-width forms fold to ASCII
      {"jgd2011 :\t7\u3000", "jgd2011:7"},
      {"令和８年", "令和8年"},
      {"ｾﾐ", "セミ"},  // half-width katakana
      {"", ""},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(QuakeLookup::Normalize(text), normal) << text;
}

// There are three outcomes: one event and no candidates, neither, or no event but a list of
// candidates when the text fits several. "熊本" fits two events, while the longer "令和８年熊本地震" fits
// one. Blank text must find nothing, although an empty text is contained in any name.
TEST(QuakeNames, Resolve) {
  struct Case {
    const char* text;
    const char* event;  // "" for none
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {" JGD2011-7 ", "jgd2011:7", {}},
      {"ｊｇｄ２０１１：７", "jgd2011:7", {}},
      {"jgd2011 : 7", "jgd2011:7", {}},
      {"東北", "jgd2011:7", {}},
      {"令和８年熊本地震", "jgd2024b:5", {}},
      {"xyz", "", {}},
      {"  ", "", {}},
      {"能登半島地震", "", {"jgd2011:3", "jgd2024b:1"}},
      {"熊本", "", {"jgd2024b:0", "jgd2024b:5"}},
  };
  for (const Case& c : cases) {
    // Starts with a stale entry, so a Resolve that merely appended would fail in each case.
    std::vector<QuakeEvent> candidates = {EventById("jgd2011:0")};  // cleared first
    const auto event = QuakeLookup::Resolve(c.text, candidates);
    EXPECT_EQ(event ? event->Id : std::string(), c.event) << c.text;
    std::vector<std::string> ids;
    for (const QuakeEvent& e : candidates) ids.push_back(e.Id);
    EXPECT_EQ(ids, c.candidates) << c.text;
  }
}

}  // namespace
