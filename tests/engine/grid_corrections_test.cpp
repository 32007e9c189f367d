// TKY2JGD and the PatchJGD corrections over linear in-memory fields whose
// interpolated shifts are known in closed form.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "engine/CornerStepRecorder.h"
#include "engine/CorrectionInverse.h"
#include "engine/EngineTesting.h"
#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/MeshCodeUtility.h"
#include "engine/TokyoJGDCorrection.h"
#include "engine/VelkorDesktop.h"
#include "support/InMemoryDataProvider.h"

namespace {

using engine::EnginePoint;
using engine::GeoidCorrection;
using engine::JGD2011Correction;
using engine::JGD2024BCorrection;
using engine::MeshCodeUtility;
using engine::TokyoJGDCorrection;
using engine::CoordinateConverter::CornerStepRecorder;
using enginetest::InMemoryDataProvider;
using enginetest::LinearGridField;
using enginetest::LinearMeshField;
using enginetest::LogCapture;
using enginetest::MeshTableBuilder;

// Marks a height or geoid value as absent. It must come back exactly, so it is compared with
// EXPECT_EQ.
constexpr double kNone = -9999;

// Corner indices of the linear block: every cell with its south-west corner
// i in [4270, 4329], j in [3150, 3209] (35.58° to 36.08° N, 139.375° to
// 140.125° E) has all four corners in every layer.
constexpr std::int32_t kI0 = 4270, kI1 = 4330, kJ0 = 3150, kJ1 = 3210;

const LinearMeshField kTokyo{1165143, 37, -11, -1161831, -13, 29};

// One event's number and its shift field. The position in a vector is the order in which Chain
// applies the layers, so the lists are kept ascending by event.
struct Layer {
  std::int32_t Event;
  LinearMeshField Field;
};
const std::vector<Layer> k2011Layers{
    {1, {200000, 11, -7, -150000, 5, 9}},
    {3, {-80000, -3, 13, 120000, 7, -4}},
    {7, {50000, 6, 2, 30000, -9, 3}},
};
const std::vector<Layer> k2024Layers{
    {0, {10000, 2, 1, -20000, 1, 3}},  {1, {-30000, 4, -2, 15000, -3, 2}},
    {3, {25000, -1, 5, 40000, 2, -6}}, {4, {-12000, 3, 3, -8000, 4, 1}},
    {5, {7000, -5, 2, 22000, -2, -3}},
};

// Hand-placed cells south of the block (stored integers at scale 100000).
// Event 1 moves every point of the start cell 0.01″ east; event 5 has data
// only at the east corners of its east neighbour.
constexpr std::int32_t kEdgeI = 4200, kEdgeJ = 3180;
// A cell without any event.
constexpr std::int32_t kEmptyI = 4100, kEmptyJ = 3180;

// Puts each layer on the same block of corners, so any cell inside it carries the full list of
// events.
void AddLayers(MeshTableBuilder& b, const std::vector<Layer>& layers) {
  for (const Layer& layer : layers) b.AddBlock(layer.Event, kI0, kI1, kJ0, kJ1, layer.Field);
}

// This correction has a single set of shifts, stored as event 0.
packdata::MeshTable TokyoTable() {
  MeshTableBuilder b;
  b.AddBlock(0, kI0, kI1, kJ0, kJ1, kTokyo);
  return b.Build();
}

packdata::MeshTable Merge2011Table() {
  MeshTableBuilder b;
  AddLayers(b, k2011Layers);
  // The start cell's corners lie in columns kEdgeJ and kEdgeJ + 1 and get event 1. Event 5 goes to
  // column kEdgeJ + 2, so it touches the neighbour but no corner of the start cell.
  for (std::int32_t di = 0; di <= 1; ++di) {
    for (std::int32_t dj = 0; dj <= 1; ++dj)
      b.Set(1, enginetest::CodeOfIndex(kEdgeI + di, kEdgeJ + dj), 0, 1000);
    b.Set(5, enginetest::CodeOfIndex(kEdgeI + di, kEdgeJ + 2), 5000, 5000);
  }
  return b.Build();
}

packdata::MeshTable Merge2024Table() {
  MeshTableBuilder b;
  AddLayers(b, k2024Layers);
  return b.Build();
}

// Geoid grids linear in row and column, covering the block.
const LinearGridField kGeoid2024{300000, 7, -3};
const LinearGridField kGeoid2011{350000, 5, 11};
double Closed2024(double lat, double lon) {
  return kGeoid2024.A / 10000.0 + 60 * (kGeoid2024.B / 10000.0) * (lat - 15) +
         40 * (kGeoid2024.C / 10000.0) * (lon - 120);
}
// Divides by the rounded spacing 0.016667 and not by 1/60, since the row numbers follow from it.
// Row 941.351 and column 787.668 give 35 + 0.4707 + 0.8664 = 36.3371.
double Closed2011(double lat, double lon) {
  return kGeoid2011.A / 10000.0 + (kGeoid2011.B / 10000.0) * (lat - 20) / 0.016667 +
         (kGeoid2011.C / 10000.0) * (lon - 120) / 0.025;
}
// noData lists (row, column) nodes to be left without a value. The block reaches about row 965 and
// column 805, within the 1000 and 850 asked for.
packdata::GridTable Grid2011(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& noData = {}) {
  return enginetest::MakeGrid(1000, 850, kGeoid2011, noData);
}

// p + f(p) / 3600 for each layer in turn.
std::pair<double, double> Chain(const std::vector<Layer>& layers, double lat, double lon) {
  // Each layer is evaluated where the previous one left the point, so the order matters. Both
  // shifts are computed before either is added, otherwise the longitude shift would be taken at
  // the already moved latitude.
  for (const Layer& layer : layers) {
    const double dLat = layer.Field.LatSec(lat, lon) / 3600;
    const double dLon = layer.Field.LonSec(lat, lon) / 3600;
    lat += dLat;
    lon += dLon;
  }
  return {lat, lon};
}

// Random positions well inside the block.
class InnerPoints {
 public:
  // A fixed seed repeats the same sequence on each run, so a failing point can be found again.
  explicit InnerPoints(std::uint64_t seed) : random_(seed) {}
  // The braces guarantee left-to-right evaluation, so latitude is drawn before longitude.
  std::pair<double, double> Next() { return {lat_(random_), lon_(random_)}; }

 private:
  std::mt19937_64 random_;
  // The 0.02° margin is 72″, larger than the shifts used here, so a moved point still lies in a
  // cell with four corners.
  std::uniform_real_distribution<double> lat_{kI0 / 120.0 + 0.02, kI1 / 120.0 - 0.02};
  std::uniform_real_distribution<double> lon_{100 + kJ0 / 80.0 + 0.02, 100 + kJ1 / 80.0 - 0.02};
};

// The correction managers are reached through static functions and keep their state between tests.
// The fixture therefore resets the engine on both sides of a test and gives each test a fresh,
// empty data provider.
class GridCorrectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::testing::ResetEngineForTests();
    (void)CornerStepRecorder::Stop();
    provider_.emplace();
  }
  void TearDown() override {
    (void)CornerStepRecorder::Stop();
    // The provider goes first and the engine state second, the same order
    // ResetForgetsEveryThreadsEventCell uses when it swaps data in the middle of a test.
    provider_.reset();
    engine::testing::ResetEngineForTests();
  }
  // The tables have to be registered before the managers initialise, because that is when they are
  // looked up. A failing ASSERT returns from this helper but not from the calling test.
  void LoadMeshes() {
    provider_->AddMesh("TKY2JGD.db", TokyoTable());
    provider_->AddMesh("jgdMerge2011.db", Merge2011Table());
    provider_->AddMesh("jgdMerge2024.db", Merge2024Table());
    ASSERT_TRUE(TokyoJGDCorrection::InitializeDatabase());
    ASSERT_TRUE(JGD2011Correction::InitializeDatabase());
    ASSERT_TRUE(JGD2024BCorrection::InitializeDatabase());
  }
  // The 2011 grid is a parameter so that a test can punch a hole into it. Tests that need the
  // missing-model error leave this call out.
  void LoadGeoids(packdata::GridTable grid2011) {
    provider_->AddGrid("JPGEO2024.db", enginetest::MakeGrid(1300, 850, kGeoid2024));
    provider_->AddGrid("gsigeo2011_ver2_2.db", std::move(grid2011));
    ASSERT_TRUE(GeoidCorrection::InitializeGeoid2024Database());
    ASSERT_TRUE(GeoidCorrection::InitializeGeoid2011Database());
  }

  // Optional, so a test can destroy the provider and build another one while it runs.
  std::optional<InMemoryDataProvider> provider_;
};

// Compares each forward conversion with its closed form at 1000 points. The tolerance of 1e-12° is
// about a tenth of a micrometre on the ground.
TEST_F(GridCorrectionsTest, ForwardFollowsTheClosedForms) {
  LoadMeshes();
  InnerPoints points(20261216);
  // Wrapping the single field in a one-element list lets Chain compute this expectation too.
  const std::vector<Layer> tokyo{{0, kTokyo}};
  for (int k = 0; k < 1000; ++k) {
    const auto [lat, lon] = points.Next();
    struct Case {
      const char* name;
      EnginePoint got;
      std::pair<double, double> want;
    } cases[] = {
        {"TKY2JGD", TokyoJGDCorrection::TokyoToJGD2000(lat, lon, kNone, kNone),
         Chain(tokyo, lat, lon)},
        {"JGD2011", JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, kNone, kNone),
         Chain(k2011Layers, lat, lon)},
        {"JGD2024B", JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(lat, lon, kNone, kNone),
         Chain(k2024Layers, lat, lon)},
    };
    for (const Case& c : cases) {
      EXPECT_NEAR(c.got.Latitude, c.want.first, 1e-12) << c.name << " " << lat << ", " << lon;
      EXPECT_NEAR(c.got.Longitude, c.want.second, 1e-12) << c.name << " " << lat << ", " << lon;
      EXPECT_EQ(c.got.Height, kNone);
      EXPECT_EQ(c.got.Geoid, kNone);
    }
  }
}

TEST_F(GridCorrectionsTest, EventsOfACellAreRememberedAndAppliedInTurn) {
  LoadMeshes();
  auto& manager = JGD2011Correction::Manager();
  const double lat = 35.6895, lon = 139.6917;
  const std::string code = MeshCodeUtility::LatLonToMeshCode(lat, lon);
  const auto got = JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, kNone, kNone);
  const auto want = Chain(k2011Layers, lat, lon);
  EXPECT_NEAR(got.Latitude, want.first, 1e-12);
  EXPECT_NEAR(got.Longitude, want.second, 1e-12);

  // Taken after the conversion has already looked up this cell. The count must stay the same
  // across the next call, which shows that the answer came from memory and not from the provider.
  const auto asked = manager.Years().ProviderQueriesForTests();
  EXPECT_EQ(manager.GetYearNosForMesh(code), (std::vector<std::int32_t>{1, 3, 7}));
  EXPECT_EQ(manager.Years().ProviderQueriesForTests(), asked);
  // Remembered returns a pointer that is null when nothing is held, so this line relies on the
  // lookups above having filled it.
  EXPECT_EQ(*manager.Years().Remembered(), (engine::YearsCell{code, {1, 3, 7}}));
}

// The events are chosen once from the starting cell, even when an early one pushes the point over
// a cell border. The point starts 0.001″ west of the border and event 1 moves it 0.01″ east, so it
// ends 0.009″ inside the neighbour.
TEST_F(GridCorrectionsTest, EventsStayThoseOfTheStartingCell) {
  LoadMeshes();
  const std::string start = enginetest::CodeOfIndex(kEdgeI, kEdgeJ);
  const double lat = (kEdgeI + 0.5) / 120;
  const double lon = 100 + (kEdgeJ + 1) / 80.0 - 0.001 / 3600;
  ASSERT_EQ(MeshCodeUtility::LatLonToMeshCode(lat, lon), start);
  EXPECT_EQ(JGD2011Correction::Manager().GetYearNosForMesh(start), (std::vector<std::int32_t>{1}));

  const auto got = JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, kNone, kNone);
  EXPECT_EQ(MeshCodeUtility::LatLonToMeshCode(got.Latitude, got.Longitude),
            enginetest::CodeOfIndex(kEdgeI, kEdgeJ + 1));
  EXPECT_NEAR(got.Latitude, lat, 1e-12);
  // Looking up the events again after the move would also apply event 5. At 0.009″ of a 45″ wide
  // cell it adds 0.05″ * 0.0002 = 0.00001″, about 2.8e-9°, far above this tolerance.
  EXPECT_NEAR(got.Longitude, lon + 0.01 / 3600, 1e-12);
}

// With no events the input must come back exactly, in both directions, so the points are compared
// for equality and not within a tolerance.
TEST_F(GridCorrectionsTest, CellWithoutEventsIsNotMoved) {
  LoadMeshes();
  const double lat = (kEmptyI + 0.5) / 120, lon = 100 + (kEmptyJ + 0.5) / 80;
  EXPECT_EQ(JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, kNone, kNone),
            (EnginePoint{lat, lon, kNone, kNone}));
  EXPECT_EQ(JGD2011Correction::JGD2011ToJGD2000WithCorrection(lat, lon, kNone, kNone),
            (EnginePoint{lat, lon, kNone, kNone}));
  EXPECT_TRUE(JGD2011Correction::Manager()
                  .GetYearNosForMesh(MeshCodeUtility::LatLonToMeshCode(lat, lon))
                  .empty());
}

// Coordinates without a usable mesh cell pass through both directions unmoved. Finite inputs are
// compared for equality, while NaN needs isnan because it equals nothing, itself included.
TEST_F(GridCorrectionsTest, OutsideTheMeshNothingMovesAndNothingBreaks) {
  LoadMeshes();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(JGD2011Correction::JGD2000ToJGD2011WithCorrection(-33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(JGD2011Correction::JGD2011ToJGD2000WithCorrection(-33.9, 151.2, kNone, kNone),
            (EnginePoint{-33.9, 151.2, kNone, kNone}));
  EXPECT_EQ(JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(70, 250, kNone, kNone),
            (EnginePoint{70, 250, kNone, kNone}));

  const auto forward = TokyoJGDCorrection::TokyoToJGD2000(nan, 139, kNone, kNone);
  EXPECT_TRUE(std::isnan(forward.Latitude));
  EXPECT_EQ(forward.Longitude, 139);
  EXPECT_TRUE(std::isnan(TokyoJGDCorrection::JGD2000ToTokyo(nan, 139, kNone, kNone).Latitude));
  EXPECT_TRUE(std::isnan(
      JGD2011Correction::JGD2000ToJGD2011WithCorrection(35, nan, kNone, kNone).Longitude));
  // Infinity does equal itself, so a plain comparison works here. The two calls that follow only
  // have to return, and their results are dropped.
  EXPECT_EQ(JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(inf, 139, kNone, kNone).Latitude,
            inf);
  (void)JGD2024BCorrection::JGD2024BToJGD2024WithCorrection(35, -inf, kNone, kNone);
  (void)JGD2011Correction::JGD2011ToJGD2000WithCorrection(1e300, 1e300, kNone, kNone);
}

// The sum of height and geoid, 10.0 + 36.7 = 46.7, is kept while the geoid part is replaced by the
// model's value at the converted position. With about 36.34 from the 2011 model the height becomes
// about 10.36, and with about 30.63 from the 2024 model about 16.07.
TEST_F(GridCorrectionsTest, HeightsAreReexpressedOnTheClassGeoid) {
  LoadMeshes();
  LoadGeoids(Grid2011());
  const double lat = 35.6895, lon = 139.6917;

  const auto tokyo = TokyoJGDCorrection::TokyoToJGD2000(lat, lon, 10.0, 36.7);
  // Evaluated at the converted position, not at the input. Using the input would miss by more than
  // the 1e-9 tolerance.
  const double n2011 = Closed2011(tokyo.Latitude, tokyo.Longitude);
  EXPECT_NEAR(tokyo.Height, 10.0 + 36.7 - n2011, 1e-9);
  EXPECT_NEAR(tokyo.Geoid, n2011, 1e-9);

  const auto b = JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(lat, lon, 10.0, 36.7);
  const double n2024 = Closed2024(b.Latitude, b.Longitude);
  EXPECT_NEAR(b.Height, 10.0 + 36.7 - n2024, 1e-9);
  EXPECT_NEAR(b.Geoid, n2024, 1e-9);

  const auto patch = JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, 10.0, 36.7);
  EXPECT_NEAR(patch.Geoid, Closed2011(patch.Latitude, patch.Longitude), 1e-9);

  // Either height absent: both travel unchanged.
  for (const auto& [h, n] :
       {std::pair{10.0, kNone}, std::pair{kNone, 36.7}, std::pair{kNone, kNone}}) {
    const auto p = TokyoJGDCorrection::TokyoToJGD2000(lat, lon, h, n);
    EXPECT_EQ(p.Height, h);
    EXPECT_EQ(p.Geoid, n);
    const auto q = JGD2024BCorrection::JGD2024BToJGD2024WithCorrection(lat, lon, h, n);
    EXPECT_EQ(q.Height, h);
    EXPECT_EQ(q.Geoid, n);
  }
}

// A missing geoid node must not spoil the heights: the position is still converted, and the given
// height and geoid come back as they were.
TEST_F(GridCorrectionsTest, NoGeoidAtTheNewPositionKeepsTheHeights) {
  LoadMeshes();
  const double lat = 35.6895, lon = 139.6917;
  // The geoid is read at the converted position, so the hole must be placed in the cell that
  // contains the moved point. The node removed is that cell's south-west corner, found with the
  // same spacing the 2011 grid uses.
  const auto moved = Chain({{0, kTokyo}}, lat, lon);
  const auto row = static_cast<std::int32_t>(std::floor((moved.first - 20) / 0.016667));
  const auto column = static_cast<std::int32_t>(std::floor((moved.second - 120) / 0.025));
  LoadGeoids(Grid2011({{row, column}}));
  LogCapture log;
  const auto p = TokyoJGDCorrection::TokyoToJGD2000(lat, lon, 10.0, 36.7);
  EXPECT_EQ(p.Height, 10.0);
  EXPECT_EQ(p.Geoid, 36.7);
  // The 999 in the message is the geoid lookup's no-data result, which must not be used as a geoid
  // height.
  EXPECT_TRUE(log.Has(
      "[DEBUG] ApplyGeoid: ジオイド高が得られないため高さを変えない target=999 geoid=36.7"));
}

// Only the meshes are loaded here. A point with both heights then needs a geoid model that is not
// there, which is an error, unlike a loaded model that merely has no value at one place.
TEST_F(GridCorrectionsTest, HeightsWithoutTheGeoidModelRaiseItsError) {
  LoadMeshes();
  EXPECT_THROW((void)TokyoJGDCorrection::TokyoToJGD2000(35.7, 139.7, 10.0, 36.7), std::logic_error);
  EXPECT_THROW((void)JGD2011Correction::JGD2011ToJGD2000WithCorrection(35.7, 139.7, 10.0, 36.7),
               std::logic_error);
  EXPECT_THROW((void)JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection(35.7, 139.7, 10.0, 36.7),
               std::logic_error);
  // Without heights the geoid is never asked.
  EXPECT_NO_THROW((void)TokyoJGDCorrection::TokyoToJGD2000(35.7, 139.7, kNone, kNone));
}

// Converts back and then forward again, and requires the start point to be met within 0.0001 m.
// The forward step is the one checked against closed forms elsewhere, so it can serve as the
// reference for the iterative reverse.
TEST_F(GridCorrectionsTest, ReverseRoundTripsWithinATenthOfAMillimetre) {
  LoadMeshes();
  LoadGeoids(Grid2011());
  struct Op {
    const char* name;
    EnginePoint (*reverse)(double, double, double, double);
    EnginePoint (*forward)(double, double, double, double);
    double (*geoid)(double, double);
  } ops[] = {
      {"TKY2JGD", &TokyoJGDCorrection::JGD2000ToTokyo, &TokyoJGDCorrection::TokyoToJGD2000,
       &Closed2011},
      {"JGD2011", &JGD2011Correction::JGD2011ToJGD2000WithCorrection,
       &JGD2011Correction::JGD2000ToJGD2011WithCorrection, &Closed2011},
      {"JGD2024B", &JGD2024BCorrection::JGD2024BToJGD2024WithCorrection,
       &JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection, &Closed2024},
  };
  for (const Op& op : ops) {
    // Built anew for each operation, so all three see the same 10000 points.
    InnerPoints points(7);
    int far = 0;
    for (int k = 0; k < 10000; ++k) {
      const auto [lat, lon] = points.Next();
      // Every hundredth point carries heights, which gives 100 height checks per operation.
      const bool heights = k % 100 == 0;
      const auto x = op.reverse(lat, lon, heights ? 10.0 : kNone, heights ? 36.7 : kNone);
      const auto f = op.forward(x.Latitude, x.Longitude, kNone, kNone);
      // Turns degrees into metres with roughly 111000 m per degree. A degree of longitude shrinks
      // with the cosine of the latitude.
      const double eLat = std::fabs(f.Latitude - lat) * 111000;
      const double eLon =
          std::fabs(f.Longitude - lon) * 111000 * std::cos(lat * 3.141592653589793 / 180);
      // Written as a negated condition so that a NaN error counts as far. The reversed comparison
      // would be false for NaN and let it pass.
      if (!(eLat < 0.0001 && eLon < 0.0001)) ++far;
      if (heights) {
        // The reverse reports its heights at the position it found, so the expected geoid is taken
        // at x and not at the input.
        const double n = op.geoid(x.Latitude, x.Longitude);
        EXPECT_NEAR(x.Height, 10.0 + 36.7 - n, 1e-9) << op.name;
        EXPECT_NEAR(x.Geoid, n, 1e-9) << op.name;
      } else {
        EXPECT_EQ(x.Height, kNone);
      }
    }
    EXPECT_EQ(far, 0) << op.name;
  }
}

// The reverse evaluates the correction repeatedly, but after convergence the recorder must hold
// the corner counts of one evaluation. Three events give {4, 4, 4} and the single Tokyo field
// gives {4}, however many passes were run.
TEST_F(GridCorrectionsTest, ConvergedReverseKeepsTheStepsOfOneEvaluation) {
  LoadMeshes();
  // The target is the forward image of a known point, so a solution exists and lies inside the
  // block.
  const auto there = Chain(k2011Layers, 35.6895, 139.6917);
  CornerStepRecorder::Start();
  (void)JGD2011Correction::JGD2011ToJGD2000WithCorrection(there.first, there.second, kNone, kNone);
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<std::int32_t>{4, 4, 4}));

  const auto tokyo = Chain({{0, kTokyo}}, 35.6895, 139.6917);
  CornerStepRecorder::Start();
  (void)TokyoJGDCorrection::JGD2000ToTokyo(tokyo.first, tokyo.second, kNone, kNone);
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<std::int32_t>{4}));
}

// Code 53394525 is the cell of 35.6895, 139.6917, with corner indices i = 4282 and j = 3175, so it
// lies inside the block and has events to remember.
TEST_F(GridCorrectionsTest, RememberedEventCellIsForgottenByTheReset) {
  LoadMeshes();
  (void)JGD2011Correction::Manager().GetYearNosForMesh("53394525");
  EXPECT_NE(JGD2011Correction::Manager().Years().Remembered(), nullptr);
  engine::testing::ResetEngineForTests();
  EXPECT_EQ(JGD2011Correction::Manager().Years().Remembered(), nullptr);
  EXPECT_FALSE(JGD2011Correction::Manager().IsLoaded());
  // Unloaded: an empty list that is not remembered.
  EXPECT_TRUE(JGD2011Correction::Manager().GetYearNosForMesh("53394525").empty());
  EXPECT_EQ(JGD2011Correction::Manager().Years().Remembered(), nullptr);
}

// Replaces the data set under the same file name. A list surviving from the first table would
// answer {1, 3, 7} for this cell, while the new table holds event 3 alone.
TEST_F(GridCorrectionsTest, ResetForgetsEveryThreadsEventCell) {
  LoadMeshes();
  EXPECT_EQ(JGD2011Correction::Manager().GetYearNosForMesh("53394525"),
            (std::vector<std::int32_t>{1, 3, 7}));
  provider_.reset();
  engine::testing::ResetEngineForTests();
  provider_.emplace();
  MeshTableBuilder b;
  b.AddBlock(3, kI0, kI1, kJ0, kJ1, k2011Layers[1].Field);
  provider_->AddMesh("jgdMerge2011.db", b.Build());
  ASSERT_TRUE(JGD2011Correction::InitializeDatabase());
  EXPECT_EQ(JGD2011Correction::Manager().GetYearNosForMesh("53394525"),
            (std::vector<std::int32_t>{3}));
}

// Six threads use the same managers at once, each checking its own points in both directions. A
// lookup result leaking from one thread to another would give a point the wrong shifts.
TEST_F(GridCorrectionsTest, ThreadsConvertAtOnce) {
  LoadMeshes();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it. wrong is captured by reference,
    // which is valid because all threads are joined before it goes out of scope.
    threads.emplace_back([t, &wrong] {
      InnerPoints points(100 + static_cast<std::uint64_t>(t));
      for (int k = 0; k < 2000; ++k) {
        const auto [lat, lon] = points.Next();
        const auto got = JGD2011Correction::JGD2000ToJGD2011WithCorrection(lat, lon, kNone, kNone);
        const auto want = Chain(k2011Layers, lat, lon);
        if (std::fabs(got.Latitude - want.first) > 1e-12 ||
            std::fabs(got.Longitude - want.second) > 1e-12)
          ++wrong;
        const auto back = JGD2011Correction::JGD2011ToJGD2000WithCorrection(
            got.Latitude, got.Longitude, kNone, kNone);
        // One millimetre for the round trip. The longitude is not scaled by the cosine here, which
        // makes its limit slightly stricter.
        if (std::fabs(back.Latitude - lat) * 111000 > 0.001 ||
            std::fabs(back.Longitude - lon) * 111000 > 0.001)
          ++wrong;
      }
    });
  }
  // Joining first guarantees that the count read next is final.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Managers of made-up corrections, to drive the iteration.
constexpr engine::MeshStepConfig kScriptedStep{
    .DataSetName = "scripted.db",
    .ClassName = "ScriptedManager",
    .Geoid = engine::GeoidModel::Geoid2011,
    .Layered = false,
    .Unloaded = engine::WhenUnloaded::Raise,
};
// Leaves the correction itself to its subclasses. Its step settings ask for an error when
// unloaded, so a test must register scripted.db and initialise the manager before converting.
class ScriptedManager : public engine::CorrectionManagerCore {
 public:
  ScriptedManager() : CorrectionManagerCore(kScriptedStep) {}
};

// Records four corners and answers +0.001°, −0.001°, +0.001°, ... in turn.
class AlternatingManager final : public ScriptedManager {
 public:
  // Ignores the position, so moving the point cannot reduce the error and the iteration cannot
  // settle.
  std::pair<double, double> GetTotalCorrection(double, double) override {
    CornerStepRecorder::Add(4);
    const double d = (calls_++ % 2 == 0) ? 0.001 : -0.001;
    return {d, d};
  }

 private:
  int calls_ = 0;
};

// F(x) = c: a determinant of zero in every pass.
class FlatManager final : public ScriptedManager {
 public:
  // Adding this correction to the position gives (35.6, 139.6) wherever the point is. Small steps
  // in latitude or longitude therefore change nothing, and there is no slope to solve with.
  std::pair<double, double> GetTotalCorrection(double lat, double lon) override {
    return {35.6 - lat, 139.6 - lon};
  }
};

// "… Lat=<digits>.<6 digits>m, Lon=<digits>.<6 digits>m" after the prefix.
bool HasSixDecimalErrors(const std::string& rest) {
  // Reads one number and moves at past it, needing at least one digit, a point and exactly six
  // decimals. All following digits are consumed before counting, so a seventh decimal fails
  // instead of being left over.
  auto number = [&](std::size_t& at) {
    std::size_t digits = 0;
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at, ++digits;
    if (digits == 0 || at >= rest.size() || rest[at] != '.') return false;
    ++at;
    std::size_t decimals = 0;
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at, ++decimals;
    return decimals == 6;
  };
  // rfind with position 0 can match at the start only, so this is a prefix test. "Lat=12.345678m,
  // Lon=0.500000m" passes, and "Lat=12.3m" fails on the decimals.
  if (rest.rfind("Lat=", 0) != 0) return false;
  std::size_t at = 4;
  if (!number(at) || rest.compare(at, 7, "m, Lon=") != 0) return false;
  at += 7;
  // Demands that the text ends right after the unit, so trailing characters are rejected.
  return number(at) && rest.substr(at) == "m";
}

// Running out of passes is not an error: the conversion returns a point, having used all 20 passes
// and logged the remaining error in the late ones.
TEST_F(GridCorrectionsTest, NonConvergingReverseUsesAllPassesAndSaysSo) {
  provider_->AddMesh("scripted.db", TokyoTable());
  AlternatingManager manager;
  ASSERT_TRUE(manager.Initialize());
  LogCapture log;
  CornerStepRecorder::Start();
  EnginePoint x;
  EXPECT_NO_THROW(x = engine::ConvertInverse(manager, engine::GeoidModel::Geoid2011,
                                             EnginePoint{35.5, 139.5, kNone, kNone}));
  // The manager records one step per call, so the three entries are three evaluations. They show
  // that earlier passes were discarded, as 20 passes would otherwise leave far more.
  EXPECT_EQ(CornerStepRecorder::Stop(), (std::vector<std::int32_t>{4, 4, 4}));
  EXPECT_EQ(engine::testing::LastInversePasses(), 20);
  EXPECT_EQ(log.Count("JGD逆変換"), 9);
  // The numbers 11 to 19 must each appear once, which makes up the nine lines counted above.
  for (int i = 11; i <= 19; ++i) {
    const std::string prefix = "[DEBUG] 🔄 JGD逆変換[" + std::to_string(i) + "]: 誤差 ";
    int found = 0;
    for (const std::string& line : log.Lines()) {
      if (line.rfind(prefix, 0) == 0) {
        ++found;
        EXPECT_TRUE(HasSixDecimalErrors(line.substr(prefix.size()))) << line;
      }
    }
    EXPECT_EQ(found, 1) << i;
  }
}

// When the map has no usable slope, the iteration must add the plain residual instead of dividing
// by zero. The latitude goes 35.5, 35.4, 35.3 and so on down to 33.5 after 20 passes.
TEST_F(GridCorrectionsTest, FlatMapTakesTheFixedPointStep) {
  provider_->AddMesh("scripted.db", TokyoTable());
  FlatManager manager;
  ASSERT_TRUE(manager.Initialize());
  LogCapture log;
  const auto x = engine::ConvertInverse(manager, engine::GeoidModel::Geoid2011,
                                        EnginePoint{35.5, 139.5, kNone, kNone});
  // Each pass adds r = target − c = (−0.1, −0.1).
  EXPECT_NEAR(x.Latitude, 35.5 - 20 * 0.1, 1e-9);
  EXPECT_NEAR(x.Longitude, 139.5 - 20 * 0.1, 1e-9);
  EXPECT_EQ(engine::testing::LastInversePasses(), 20);
  // All passes are used here as well, yet none of the progress lines is written, in contrast to
  // the alternating case.
  EXPECT_EQ(log.Count("JGD逆変換"), 0);
}

// The managers differ in what an unloaded data set means: one returns the point as it came, the
// others raise. The heights on the first calls also show that passing through does not touch the
// geoid model, which is not loaded either.
TEST_F(GridCorrectionsTest, UnloadedDataSets) {
  // JGD2011 passes the point through untouched and records nothing.
  CornerStepRecorder::Start();
  EXPECT_EQ(JGD2011Correction::JGD2000ToJGD2011WithCorrection(35.7, 139.7, 10.0, 36.7),
            (EnginePoint{35.7, 139.7, 10.0, 36.7}));
  EXPECT_EQ(JGD2011Correction::JGD2011ToJGD2000WithCorrection(35.7, 139.7, 10.0, 36.7),
            (EnginePoint{35.7, 139.7, 10.0, 36.7}));
  EXPECT_TRUE(CornerStepRecorder::Stop().empty());

  using Op = EnginePoint (*)(double, double, double, double);
  for (Op op : {Op{&TokyoJGDCorrection::TokyoToJGD2000}, Op{&TokyoJGDCorrection::JGD2000ToTokyo},
                Op{&JGD2024BCorrection::JGD2024ToJGD2024BWithCorrection},
                Op{&JGD2024BCorrection::JGD2024BToJGD2024WithCorrection}}) {
    // A try block instead of EXPECT_THROW, because the message is checked too. ADD_FAILURE catches
    // the case where nothing is thrown.
    try {
      (void)op(35.7, 139.7, kNone, kNone);
      ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Uninitialized");
    }
  }
  // Left uninitialised on purpose, so the inverse must raise before it can iterate.
  AlternatingManager unloaded;
  EXPECT_THROW(
      (void)engine::ConvertInverse(unloaded, engine::GeoidModel::Geoid2011, EnginePoint{35, 139}),
      std::logic_error);
}

// An empty folder stands in for the package data and the provider has no tables. Each loader must
// return false without throwing and log its own class name together with the file it missed.
TEST_F(GridCorrectionsTest, LoadersSayWhatIsMissing) {
  support::testing::ScratchFolder folder;
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(folder.Path());
  LogCapture log;
  EXPECT_FALSE(TokyoJGDCorrection::InitializeDatabase());
  EXPECT_FALSE(JGD2011Correction::InitializeDatabase());
  EXPECT_FALSE(JGD2024BCorrection::InitializeDatabase());
  EXPECT_TRUE(
      log.Has("[ERROR] [TokyoManager] DB準備失敗(Sync): 同梱データが見つかりません: TKY2JGD.db"));
  EXPECT_TRUE(log.Has(
      "[ERROR] [Jgd2011Manager] DB準備失敗(Sync): 同梱データが見つかりません: jgdMerge2011.db"));
  EXPECT_TRUE(log.Has(
      "[ERROR] [Jgd2024BManager] DB準備失敗(Sync): 同梱データが見つかりません: jgdMerge2024.db"));
}

}  // namespace
