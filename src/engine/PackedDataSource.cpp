/*
 * Opens the data pack on first need and serves its sections as shared, cached data sets or as
 * freshly parsed tables. Provide and OpenTable both go through OpenPack under the one pack lock,
 * then choose grid or mesh by the section's kind. The reader and the cache live in one static
 * state, while the expected id and hash sit behind a second lock that OpenPack takes inside the
 * first. Once handed out, a data set is read without either lock.
 */
#include "engine/PackedDataSource.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "engine/BaseCorrectionManager.h"
#include "engine/EngineService.h"
#include "engine/EngineTesting.h"
#include "engine/JGD2024CDCorrectionHelper.h"
#include "engine/NationalMax.h"
#include "engine/PackIdentity.h"
#include "engine/QuakeLookup.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "packdata/DbProtection.h"
#include "packdata/PackFormat.h"
#include "packdata/PackReader.h"
#include "packdata/PackedDataException.h"
#include "support/FilePath.h"
#include "support/Text.h"

namespace engine {
namespace {

constexpr char kWrongPack[] = "同梱データを開けません（パックが違います）";

// Everything the pack lock guards.
struct PackState {
  // Held through opening and parsing as well, so of two threads asking for the same set one builds
  // it and the other finds it cached.
  std::mutex lock;
  std::unique_ptr<const packdata::PackReader> reader;
  // Keyed by the name without folder or extension, ignoring case, so "TKY2JGD.db" and "tky2jgd"
  // share one entry.
  std::unordered_map<std::string, std::shared_ptr<const DataSet>, support::OrdinalIgnoreCaseHash,
                     support::OrdinalIgnoreCaseEqual>
      cache;
};

PackState& State() {
  static PackState state;
  return state;
}

struct Identity {
  std::string name;
  std::string sha256;
};

// OpenPack takes this lock while the pack lock is held, so code holding this one must not go on to
// take the pack lock, or two threads could block each other.
std::mutex& IdentityLock() {
  static std::mutex lock;
  return lock;
}

std::optional<Identity>& TestIdentity() {
  static std::optional<Identity> identity;
  return identity;
}

Identity CurrentIdentity() {
  std::lock_guard guard(IdentityLock());
  if (TestIdentity()) return *TestIdentity();
  return {std::string(CompiledPackName()), std::string(CompiledPackSha256())};
}

std::atomic<std::int64_t>& TableCounter() {
  static std::atomic<std::int64_t> counter{0};
  return counter;
}

// Counts attempts, not successes: OpenPack adds one before it checks the identity, so a refused
// pack counts too.
std::atomic<std::int64_t>& OpenCounter() {
  static std::atomic<std::int64_t> counter{0};
  return counter;
}

// Callers hold the pack lock. A failure remembers nothing, so the next
// demand tries again.
const packdata::PackReader& OpenPack(PackState& state) {
  if (state.reader) return *state.reader;
  const Identity identity = CurrentIdentity();
  OpenCounter().fetch_add(1, std::memory_order_relaxed);
  // Only a well-formed id ever becomes part of the path; a build without a
  // pack identity accepts no pack.
  if (!packdata::PackFormat::IsPackIdShape(identity.name) || identity.sha256.empty()) {
    throw packdata::PackedDataException(kWrongPack);
  }
  const std::filesystem::path path =
      std::filesystem::path(VelkorDesktop::PackageDataDirectory()) / identity.name;
  // Assigned only after the file has been opened and the reader built; an exception from either
  // leaves the pointer null, so the next call starts over.
  state.reader = std::make_unique<const packdata::PackReader>(
      packdata::DbProtection::OpenPack(path, identity.name, identity.sha256));
  return *state.reader;
}

// Compares upper-cased copies and returns the first match in directory order. The result points
// into the directory passed in and lasts no longer than it.
const packdata::PackSection* FindByPrefix(const packdata::PackDirectory& directory, std::string_view name) {
  const std::string prefix = support::ToUpperInvariant(name);
  for (const auto& section : directory.Sections) {
    if (support::ToUpperInvariant(section.Name).starts_with(prefix)) return &section;
  }
  return nullptr;
}

}  // namespace

// TryGet copies a row into a buffer of three values, so a wider table is refused here, once,
// rather than at each look-up.
PackedDataSource::MeshSource::MeshSource(packdata::MeshTable table) : table_(std::move(table)) {
  if (table_.ColumnCount() < 1 || table_.ColumnCount() > 3) {
    throw std::invalid_argument("MeshSource: the table must have one to three columns");
  }
}

// Eight digits reach at most 99999999, which fits in 32 bits, so the sum can't overflow. The
// length is checked first: "5339-46-11" fails there, while a sign or a space within eight
// characters fails the digit test.
std::optional<std::int32_t> PackedDataSource::MeshSource::TryParse(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::int32_t code = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  return code;
}

namespace {
std::atomic<bool>& CountingLookups() {
  static std::atomic<bool> on{false};
  return on;
}
}  // namespace

void PackedDataSource::MeshSource::CountLookupsForTests(bool on) { CountingLookups().store(on); }

PackedDataSource::MeshSource::Values PackedDataSource::MeshSource::TryGet(
    std::string_view code, std::optional<std::int32_t> eventNo) const {
  if (CountingLookups().load(std::memory_order_relaxed)) lookups_.fetch_add(1, std::memory_order_relaxed);
  Values values;
  const auto parsed = TryParse(code);
  if (!parsed) return values;
  // A fresh zeroed buffer per lookup: the table copies only its own columns,
  // so a shared buffer would leak the previous lookup's values into the
  // columns this table lacks, and sharing would need a lock.
  std::array<std::int32_t, 3> buffer{};
  const bool found = eventNo && table_.Layers().size() > 1 ? table_.TryGet(*parsed, *eventNo, buffer)
                                                           : table_.TryGet(*parsed, buffer);
  if (!found) return values;
  const double scale = table_.Scale();
  const std::int32_t columns = table_.ColumnCount();
  values.Found = true;
  // The table holds scaled integers: with a scale of 1000, a stored 1500 reads as 1.5. The scale
  // is a double here, so the division keeps the fraction.
  values.First = buffer[0] / scale;
  values.Second = columns >= 2 ? buffer[1] / scale : 0;
  values.Third = columns >= 3 ? buffer[2] / scale : 0;
  return values;
}

std::vector<std::int32_t> PackedDataSource::MeshSource::YearNosForMesh(
    const std::array<std::string_view, 4>& codes) const {
  std::array<std::int32_t, 4> parsed{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = TryParse(codes[i]);
    if (!code) return {};
    parsed[i] = *code;
  }
  return table_.YearNosForCorners(parsed);
}

PackedDataSource::GridSource::Value PackedDataSource::GridSource::TryGet(std::int32_t row,
                                                                         std::int32_t column) const {
  // A node that isn't found returns the default Value with its height of 999, so callers must test
  // Found before using Height.
  const auto [found, stored] = table_.TryGet(row, column);
  if (!found) return {};
  return {true, stored / static_cast<double>(table_.Scale())};
}

std::string PackedDataSource::PackName() { return CurrentIdentity().name; }

std::string PackedDataSource::PackSha256() { return CurrentIdentity().sha256; }

std::string PackedDataSource::DataSetName(std::string_view name) {
  name = support::FilePath::FileName(name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::shared_ptr<const DataSet> PackedDataSource::Provide(std::string_view name) {
  const std::string key = DataSetName(name);
  PackState& state = State();
  std::lock_guard guard(state.lock);
  if (const auto it = state.cache.find(key); it != state.cache.end()) return it->second;
  const packdata::PackReader& reader = OpenPack(state);
  const packdata::PackSection* section = reader.Directory().Find(key);
  // Returned before the cache is touched, so unknown names can't fill it; the pack stays open.
  if (section == nullptr) return nullptr;
  std::shared_ptr<const DataSet> dataSet;
  if (section->Kind == packdata::PackSectionKind::Grid) {
    dataSet = std::make_shared<const GridSource>(reader.OpenGrid(*section));
  } else {
    dataSet = std::make_shared<const MeshSource>(reader.OpenMesh(*section));
  }
  // Reached only when the table was built, so an exception above leaves the cache as it was.
  state.cache.emplace(key, dataSet);
  return dataSet;
}

packdata::PackDirectory PackedDataSource::ReadDirectory() {
  PackState& state = State();
  std::lock_guard guard(state.lock);
  return OpenPack(state).Directory();
}

PackedDataSource::OpenedTable PackedDataSource::OpenTable(std::string_view name) {
  TableCounter().fetch_add(1, std::memory_order_relaxed);
  PackState& state = State();
  std::lock_guard guard(state.lock);
  const packdata::PackReader& reader = OpenPack(state);
  // An exact name wins over a prefix, so a section whose name begins another's can still be
  // reached. Unlike in Provide, folder and extension are not removed here.
  const packdata::PackSection* section = reader.Directory().Find(name);
  if (section == nullptr) section = FindByPrefix(reader.Directory(), name);
  OpenedTable result;
  if (section == nullptr) return result;
  result.Found = true;
  result.Section = *section;
  if (section->Kind == packdata::PackSectionKind::Grid) {
    result.Grid.emplace(reader.OpenGrid(*section));
  } else {
    result.Mesh.emplace(reader.OpenMesh(*section));
  }
  return result;
}

namespace testing {

// Doesn't close an open pack: the new identity is checked at the next opening, so set it after a
// reset and before the first demand.
void SetPackIdentity(std::string id, std::string sha256) {
  std::lock_guard guard(IdentityLock());
  TestIdentity() = Identity{std::move(id), std::move(sha256)};
}

// The braces free each lock before the next step, so the other modules' resets run with neither
// held. Data sets that callers still hold live on through their shared pointers.
void ResetEngineForTests() {
  {
    PackState& state = State();
    std::lock_guard guard(state.lock);
    state.cache.clear();
    state.reader.reset();
  }
  {
    std::lock_guard guard(IdentityLock());
    TestIdentity().reset();
  }
  OpenCounter().store(0);
  TableCounter().store(0);
  NationalMax::ResetVersionsForTests();
  VelkorDesktop::SetPackageDataDirectoryOverride(std::nullopt);
  VelkorContext::SetDataProvider(nullptr);
  ResetCorrectionGridsForTests();
  ResetCurrentEpochCorrectionsForTests();
  ResetEngineServiceForTests();
  ResetQuakeLookupForTests();
}

std::int64_t PackOpenCount() { return OpenCounter().load(); }

std::int64_t OpenTableCount() { return TableCounter().load(); }

std::size_t CachedDataSetCount() {
  PackState& state = State();
  std::lock_guard guard(state.lock);
  return state.cache.size();
}

}  // namespace testing

}  // namespace engine
