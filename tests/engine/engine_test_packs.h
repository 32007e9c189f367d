#pragma once
// Small data packs for the data source's tests, written with the pack writer
// and the build's own master key, so the real opening path reads them. Each
// test gets a fresh engine state, a scratch application data folder and a
// scratch package data folder.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "PackWriter.h"
#include "engine/EngineTesting.h"
#include "engine/VelkorDesktop.h"
#include "packdata/Crypto.h"
#include "packdata/DbProtection.h"

namespace engine_test {

inline const std::string kTestPackId = "0123456789abcdef";

// The eleven data sets in the order the shipped pack holds them.
inline const std::vector<std::string> kSectionNames = {
    "TKY2JGD",          "jgdMerge2011",     "jgdMerge2024",     "SemiDyna2026",
    "pos2jgd_202610_ITRF2020", "pos2jgd_202607_ITRF2020", "pos2jgd_202605_ITRF2020",
    "pos2jgd_202604_ITRF2020", "pos2jgd_202601_ITRF2020", "JPGEO2024",        "gsigeo2011_ver2_2"};

inline packtool::SectionInput Mesh(std::string name, std::int32_t columns,
                                   std::vector<packtool::MeshLayerData> layers) {
  packtool::SectionInput s;
  s.Name = std::move(name);
  s.Kind = packdata::PackSectionKind::Mesh;
  s.Scale = 100000;
  s.Columns = columns == 2 ? std::vector<std::string>{"dB", "dL"} : std::vector<std::string>{"dB", "dL", "dH"};
  s.ColumnCount = columns;
  s.Layers = static_cast<std::int32_t>(layers.size());
  for (const auto& layer : layers) s.Records += static_cast<std::int64_t>(layer.Codes.size());
  s.Tags = {{"updated_date", "2026-01-01"}, {"source_file", "test"}};
  s.Body = packtool::EncodeMeshBody(columns, 100000, layers);
  return s;
}

// Rows firstRow..lastRow, `columns` columns from firstColumn, every value
// `fill` except the given nodes.
inline packtool::SectionInput Grid(std::string name, std::int32_t firstRow, std::int32_t lastRow,
                                   std::int32_t firstColumn,
                                   const std::vector<std::pair<std::pair<int, int>, std::int32_t>>& nodes,
                                   std::int32_t columns = 2, std::int32_t fill = 300000) {
  packtool::SectionInput s;
  s.Name = std::move(name);
  s.Kind = packdata::PackSectionKind::Grid;
  s.Scale = 10000;
  s.Columns = {"geoidHeight"};
  s.ColumnCount = 1;
  s.Layers = 1;
  const int rows = lastRow - firstRow + 1;
  std::vector<std::int32_t> values(static_cast<std::size_t>(rows) * columns, fill);
  for (const auto& [at, value] : nodes) {
    values[static_cast<std::size_t>((at.first - firstRow) * columns + (at.second - firstColumn))] = value;
  }
  for (std::int32_t v : values) s.Records += v != INT32_MIN ? 1 : 0;
  s.Tags = {{"updated_date", "2026-01-01"}, {"source_file", "test"}};
  s.Body = packtool::EncodeGridBody(firstRow, lastRow, firstColumn, firstColumn + columns - 1, 10000, values);
  return s;
}

// Stored values (scale 100000 for meshes, 10000 for grids):
// TKY2JGD 49370055 [100000, -200000], 49370237 [200370, -299240],
// 49370422 [0, 0], 53394525 [1165143, -1161831];
// jgdMerge2011 layers 0-7, layer 5 49371100 [10000, 20000], layer 7
// 49371100 [-30000, 40000] and 49372000 [0, 0], layer k (others) 4936000k [k, -k];
// jgdMerge2024 layers 0, 1, 3, 4, 5, layer 0 49371100 [5000, -5000], layer 4
// 49371100 [-2000, 3000];
// SemiDyna2026 49370055 [1000, -2000, 5000]; POS2JGD version k (202601 = 1
// ... 202610 = 5) 49370055 [100k, -100k, 1000k];
// JPGEO2024 rows 0-2100, columns 700-701, (1080, 700) no data, (1245, 701) 370937;
// gsigeo2011_ver2_2 rows 0-1800, columns 789-790, (780, 790) no data,
// (945, 790) 368125; every other node 300000.
inline std::vector<packtool::SectionInput> StandardSections() {
  std::vector<packtool::SectionInput> out;
  out.push_back(Mesh("TKY2JGD", 2,
                     {{0,
                       {49370055, 49370237, 49370422, 53394525},
                       {{100000, 200370, 0, 1165143}, {-200000, -299240, 0, -1161831}}}}));
  std::vector<packtool::MeshLayerData> merge2011;
  for (std::int32_t key = 0; key < 8; ++key) {
    if (key == 5) {
      merge2011.push_back({5, {49371100}, {{10000}, {20000}}});
    } else if (key == 7) {
      merge2011.push_back({7, {49371100, 49372000}, {{-30000, 0}, {40000, 0}}});
    } else {
      merge2011.push_back({key, {49360000 + key}, {{key}, {-key}}});
    }
  }
  out.push_back(Mesh("jgdMerge2011", 2, merge2011));
  out.push_back(Mesh("jgdMerge2024", 2,
                     {{0, {49371100}, {{5000}, {-5000}}},
                      {1, {49371000}, {{1}, {1}}},
                      {3, {49373000}, {{3}, {3}}},
                      {4, {49371100}, {{-2000}, {3000}}},
                      {5, {49375000}, {{5}, {5}}}}));
  out.push_back(Mesh("SemiDyna2026", 3, {{0, {49370055}, {{1000}, {-2000}, {5000}}}}));
  const std::vector<std::pair<std::string, std::int32_t>> versions = {
      {"202610", 5}, {"202607", 4}, {"202605", 3}, {"202604", 2}, {"202601", 1}};
  for (const auto& [version, k] : versions) {
    out.push_back(Mesh("pos2jgd_" + version + "_ITRF2020", 3, {{0, {49370055}, {{100 * k}, {-100 * k}, {1000 * k}}}}));
  }
  out.push_back(Grid("JPGEO2024", 0, 2100, 700, {{{1080, 700}, INT32_MIN}, {{1245, 701}, 370937}}));
  out.push_back(Grid("gsigeo2011_ver2_2", 0, 1800, 789, {{{780, 790}, INT32_MIN}, {{945, 790}, 368125}}));
  return out;
}

inline std::vector<std::uint8_t> PackBytes(const std::vector<packtool::SectionInput>& sections,
                                           const std::string& id = kTestPackId) {
  const packdata::SecureBuffer key = packdata::DbProtection::MasterKey();
  return packtool::WritePack(key.span(), id, "test", "2026-01-01", sections);
}

// The standard pack, made once per test program.
inline const std::vector<std::uint8_t>& StandardPack() {
  static const std::vector<std::uint8_t> bytes = PackBytes(StandardSections());
  return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string SqliteHeader() { return std::string("SQLite format 3") + '\0' + "rest of the page"; }

// A fresh engine for every test: application data and package data in
// scratch folders, no pack identity but the one a test sets.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppData_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(appData_ / "PlenvarJP");
    engine::VelkorDesktop::SetPackageDataDirectoryOverride(PackageFolder());
  }
  void TearDown() override {
    engine::testing::ResetEngineForTests();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData_);
  }

  std::string PackageFolder() const { return package_.Path(); }
  std::string AppDataFolder() const { return appData_ / "PlenvarJP"; }

  // Puts the pack in the package folder under `id` and makes it the
  // accepted pack.
  void InstallPack(const std::vector<std::uint8_t>& bytes, const std::string& id = kTestPackId) {
    WriteFile(package_ / id, bytes);
    engine::testing::SetPackIdentity(id, packdata::Sha256Hex(bytes));
  }

  support::testing::ScratchFolder appData_;
  support::testing::ScratchFolder package_;

 private:
  std::optional<std::string> savedAppData_;
};

}  // namespace engine_test
