// The conversion screen's view model in its first form: what the shell relies on.

#include <gtest/gtest.h>

#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/AppSettings.h"
#include "desktop/point/ConversionViewModel.h"
#include "desktop/support/EventLoop.h"
#include "engine/EngineService.h"

namespace desktop {
namespace {

// Replacement engine steps. They are plain functions because a step is replaced by a function's
// address.
bool Loads() { return true; }
bool Fails() { return false; }

class ConversionViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    // Every listed step is replaced by one that succeeds, so the tests do not depend on real data
    // sets. A test that wants a failure replaces a step again by its display name.
    for (const engine::EngineService::Step& step : engine::EngineService::Steps()) {
      engine::testing::SetEngineStepForTests(step.DisplayName, &Loads);
    }
  }
  // The replaced steps and the initialize count live outside the fixture. Without this reset a
  // later test that expects a count of 1 could see earlier starts.
  void TearDown() override { engine::testing::ResetEngineServiceForTests(); }

  // Starts the engine and turns the loop until the status line is set.
  void StartEngine(ConversionViewModel& vm) {
    vm.InitializeEngineAsync();
    // The status is the last thing set at start, which makes it the signal to wait for. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(testing::TurnLoopUntil([&vm] { return !vm.Status().empty(); }));
  }

  AppSettings settings_;
};

TEST_F(ConversionViewModelTest, EngineStartSetsReadinessAndTheStatusOnTheUiThread) {
  ConversionViewModel vm(settings_);
  std::vector<std::string> seen;
  QObject::connect(&vm, &ConversionViewModel::propertyChanged,
                   [&seen, &vm](const QString& name) {
                     // Readiness is sampled inside the handler, so each entry shows what a
                     // listener would read at that very moment.
                     seen.push_back(name.toStdString() + (vm.IsReady() ? " ready" : " not ready"));
                   });
  EXPECT_FALSE(vm.IsReady());
  StartEngine(vm);
  EXPECT_TRUE(vm.IsReady());
  EXPECT_EQ(vm.Status(), "準備できました。");
  // Even the first notice says ready: the value is changed before it is announced, and the status
  // follows afterwards.
  EXPECT_EQ(seen, (std::vector<std::string>{"IsReady ready", "Status ready"}));
  EXPECT_EQ(engine::testing::EngineInitializeCount(), 1);
}

TEST_F(ConversionViewModelTest, DataSetsThatFailAreNamedInTheStatus) {
  // These replace the succeeding steps from SetUp for two names only.
  engine::testing::SetEngineStepForTests("TKY2JGD", &Fails);
  engine::testing::SetEngineStepForTests("POS2JGD", &Fails);
  ConversionViewModel vm(settings_);
  StartEngine(vm);
  // Failed data sets do not block the screen. It becomes ready, and the status names the
  // conversions that give no result, joined in one pair of brackets.
  EXPECT_TRUE(vm.IsReady());
  EXPECT_EQ(vm.Status(), "一部の変換データを開けませんでした（TKY2JGD・POS2JGD）。その変換は結果が出ません。");
}

TEST_F(ConversionViewModelTest, AScreenGoneBeforeTheEngineStartedIsLeftAlone) {
  {
    ConversionViewModel vm(settings_);
    // The loop is not turned before the scope ends, so the view model is destroyed before a posted
    // result can be delivered.
    vm.InitializeEngineAsync();
  }
  // The posted result finds no screen.
  testing::OneLoopTurn();
  // The engine start itself still ran once, although nobody was left to receive its result.
  EXPECT_EQ(engine::testing::EngineInitializeCount(), 1);
}

TEST_F(ConversionViewModelTest, TheFileConversionCommandRaisesTheRowsReferences) {
  ConversionViewModel vm(settings_);
  vm.OpenFileConversion();  // no subscriber: nothing happens, nothing fails
  std::vector<std::pair<geodata::CoordRef, std::vector<geodata::CoordRef>>> raised;
  vm.FileConversionRequested().Subscribe(
      [&raised](const geodata::CoordRef& in, const std::vector<geodata::CoordRef>& outs) { raised.emplace_back(in, outs); });
  vm.OpenFileConversion();
  ASSERT_EQ(raised.size(), 1u);
  // The starting rows: WGS 84 as input and a single target. The earlier call without a subscriber
  // left no event behind.
  EXPECT_EQ(raised[0].first, geodata::CoordRef(geodata::Datum::Wgs84));
  EXPECT_EQ(raised[0].second, std::vector<geodata::CoordRef>{geodata::CoordRef(geodata::Datum::Jgd2024BD)});

  // A handed-over point brings its references; its first target becomes row 2.
  const geodata::CoordRef tokyo9(geodata::Datum::Tokyo, geodata::Zone::Jp(9));
  const geodata::CoordRef jgd2011(geodata::Datum::Jgd2011);
  const geodata::CoordRef utm54(geodata::Datum::Jgd2011, geodata::Zone::Utm(54));
  // Two targets replace the single default row, in the order given.
  vm.ApplyExternalPoint(ExternalPoint{.InputRef = tokyo9, .Targets = {jgd2011, utm54}, .HasHeight = false,
                                      .Height = 0, .Ellipsoidal = false, .First = -35000, .Second = 12000});
  EXPECT_EQ(vm.InputRef(), tokyo9);
  EXPECT_EQ(vm.CurrentOutputRefs(), (std::vector<geodata::CoordRef>{jgd2011, utm54}));
  // Without targets the rows stay.
  vm.ApplyExternalPoint(ExternalPoint{.InputRef = jgd2011, .Targets = {}, .HasHeight = true, .Height = 10,
                                      .Ellipsoidal = true, .First = 35, .Second = 139});
  // The input reference has changed by now, but an empty target list means "keep the rows", not
  // "clear them".
  EXPECT_EQ(vm.CurrentOutputRefs(), (std::vector<geodata::CoordRef>{jgd2011, utm54}));
}

}  // namespace
}  // namespace desktop
