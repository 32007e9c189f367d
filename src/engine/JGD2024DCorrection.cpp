#include "engine/JGD2024DCorrection.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/JGD2024CCorrection.h"

namespace engine {
namespace {

using Helper = JGD2024DCorrection::Helper;
using VersionMap = std::map<std::string, std::shared_ptr<Helper>, std::less<>>;

struct Versions {
  // Replaced as a whole on every addition; readers load it without a lock.
  std::atomic<std::shared_ptr<const VersionMap>> map{std::make_shared<const VersionMap>()};
  // Bumped after every publication; a thread's memo is valid while it holds.
  std::atomic<std::uint64_t> stamp{1};
  std::mutex addLock;
  // Instances dropped by a test reset, kept so that no reference dangles.
  std::vector<std::shared_ptr<Helper>> retired;
};

Versions& Registered() {
  static Versions* versions = new Versions;
  return *versions;
}

// This thread's last answer. Loading the shared map takes its lock bit and
// bumps one reference count; with every point of a conversion asking, the
// threads would queue on that one word.
struct Memo {
  std::uint64_t stamp = 0;
  std::string id;
  Helper* helper = nullptr;
};
thread_local Memo tlsMemo;

}  // namespace

JGD2024DCorrection::Helper& JGD2024DCorrection::HelperFor(const Pos2JgdVersion& version) {
  Versions& state = Registered();
  const std::uint64_t stamp = state.stamp.load(std::memory_order_acquire);
  if (tlsMemo.helper != nullptr && tlsMemo.stamp == stamp && tlsMemo.id == version.Id)
    return *tlsMemo.helper;

  Helper* helper = nullptr;
  {
    const auto map = state.map.load(std::memory_order_acquire);
    if (const auto it = map->find(version.Id); it != map->end()) helper = it->second.get();
  }
  if (helper == nullptr) {
    std::lock_guard guard(state.addLock);
    const auto map = state.map.load(std::memory_order_acquire);
    if (const auto it = map->find(version.Id); it != map->end()) {
      helper = it->second.get();
    } else {
      auto created = std::make_shared<Helper>(version.DbFileName(), "jgd2024d");
      helper = created.get();
      auto next = std::make_shared<VersionMap>(*map);
      next->emplace(version.Id, std::move(created));
      state.map.store(std::shared_ptr<const VersionMap>(std::move(next)),
                      std::memory_order_release);
      state.stamp.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  tlsMemo = Memo{stamp, version.Id, helper};
  return *helper;
}

JGD2024DCorrection::Helper& JGD2024DCorrection::ReadyHelper(std::optional<std::string_view> id) {
  Helper& helper = HelperFor(Pos2JgdCatalog::Require(id));
  (void)helper.InitializeDatabase();
  return helper;
}

bool JGD2024DCorrection::InitializeDatabase() {
  return HelperFor(Pos2JgdCatalog::Default()).InitializeDatabase();
}

namespace testing {

void ResetCurrentEpochCorrectionsForTests() {
  JGD2024CCorrection::Instance().ResetForTests();
  Versions& state = Registered();
  std::lock_guard guard(state.addLock);
  const auto map = state.map.load(std::memory_order_acquire);
  for (const auto& [id, helper] : *map) {
    helper->ResetForTests();
    state.retired.push_back(helper);
  }
  state.map.store(std::make_shared<const VersionMap>(), std::memory_order_release);
  state.stamp.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace testing

}  // namespace engine
