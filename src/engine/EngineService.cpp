/*
 * Runs a fixed table of load operations one after another and collects the names of those that did
 * not succeed. Initialize takes each operation from the table unless a test has put a replacement
 * in the slot with the same index. One process-wide state holds those slots, the call count and
 * the promise behind Ready. A guard object completes that promise when the first Initialize to
 * finish leaves, so waiters are released whatever the loads returned.
 */
#include "engine/EngineService.h"

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "engine/GeoidCorrection.h"
#include "engine/JGD2011Correction.h"
#include "engine/JGD2024BCorrection.h"
#include "engine/JGD2024CCorrection.h"
#include "engine/JGD2024DCorrection.h"
#include "engine/JapanToday.h"
#include "engine/Pos2JgdCatalog.h"
#include "engine/TokyoJGDCorrection.h"
#include "support/Log.h"

namespace engine {
namespace {

constexpr EngineService::Step kSteps[] = {
    {"TKY2JGD", &TokyoJGDCorrection::InitializeDatabase},
    {"PatchJGD（JGD2011）", &JGD2011Correction::InitializeDatabase},
    {"PatchJGD（JGD2024）", &JGD2024BCorrection::InitializeDatabase},
    {"POS2JGD", &JGD2024DCorrection::InitializeDatabase},
    {"SemiDyna", &JGD2024CCorrection::InitializeDatabase},
    {"ジオイド2024", &GeoidCorrection::InitializeGeoid2024Database},
    {"ジオイド2011", &GeoidCorrection::InitializeGeoid2011Database},
};
constexpr std::size_t kStepCount = std::size(kSteps);

// The order of the first two members matters: ready is initialized from promise, so promise must
// be declared before it.
struct ServiceState {
  std::promise<void> promise;
  std::shared_future<void> ready = promise.get_future().share();
  std::once_flag completed;
  // Parallel to kSteps by index; a null slot means the step's own operation runs.
  std::array<std::atomic<EngineService::LoadOperation>, kStepCount> overrides{};
  std::atomic<std::int64_t> calls{0};
};

ServiceState& State() {
  static ServiceState state;
  return state;
}

// Completes Ready when Initialize leaves, also by an exception.
class CompleteReady {
 public:
  CompleteReady() = default;
  CompleteReady(const CompleteReady&) = delete;
  CompleteReady& operator=(const CompleteReady&) = delete;
  // A second set_value would throw std::future_error, and from a destructor that ends the program;
  // call_once lets later or concurrent Initialize calls pass through here without one.
  ~CompleteReady() {
    ServiceState& state = State();
    std::call_once(state.completed, [&state] { state.promise.set_value(); });
  }
};

}  // namespace

std::span<const EngineService::Step> EngineService::Steps() { return kSteps; }

std::vector<std::string> EngineService::Initialize() {
  ServiceState& state = State();
  // Declared ahead of the work so that its destructor runs on each way out, and on a normal return
  // only after the result has been built.
  const CompleteReady complete;
  state.calls.fetch_add(1, std::memory_order_relaxed);
  Pos2JgdCatalog::Today.store(&JapanToday);
  std::vector<std::string> failed;
  const auto steps = Steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // Read once into a local, so a replacement stored by another thread cannot slip in between the
    // null test and the call.
    const LoadOperation replaced = state.overrides[i].load();
    const LoadOperation load = replaced != nullptr ? replaced : step.Load;
    bool loaded = false;
    try {
      loaded = load();
    } catch (const std::exception& e) {
      support::Log::Error("初期化に失敗: " + std::string(step.DisplayName) + ": " + e.what());
    } catch (...) {
      support::Log::Error("初期化に失敗: " + std::string(step.DisplayName) + ": 不明なエラー");
    }
    // A step that threw left loaded at false, so it is listed here just like one that returned
    // false; only the throwing one is logged by this loop.
    if (!loaded) failed.emplace_back(step.DisplayName);
  }
  return failed;
}

std::shared_future<void> EngineService::Ready() { return State().ready; }

namespace testing {

void SetEngineStepForTests(std::string_view displayName, EngineService::LoadOperation load) {
  const auto steps = EngineService::Steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].DisplayName == displayName) {
      State().overrides[i].store(load);
      return;
    }
  }
  // An unknown name raises instead of being ignored, so a misspelt step cannot leave a test
  // running the real load.
  throw std::invalid_argument("no engine step named " + std::string(displayName));
}

std::int64_t EngineInitializeCount() { return State().calls.load(); }

void ResetEngineServiceForTests() {
  ServiceState& state = State();
  for (auto& slot : state.overrides) slot.store(nullptr);
  state.calls.store(0);
}

}  // namespace testing

}  // namespace engine
