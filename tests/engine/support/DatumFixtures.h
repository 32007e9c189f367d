#pragma once
// Every data set of the datum chains over one block around Tokyo, built in
// memory with values linear in the cell indices, so that every interpolated
// value is known in closed form: TKY2JGD, the PatchJGD events of JGD2011 and
// JGD2024, both geoid models, the semi-dynamic grid and one POS2JGD grid per
// catalogue version (each with its own coefficients).

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"
#include "support/InMemoryDataProvider.h"

namespace enginetest::datum {

// Corner indices of the block (35.58° to 36.08° N, 139.375° to 140.125° E);
// all multiples of 5, so the coarse cells inside have all four corners.
constexpr std::int32_t kI0 = 4270, kI1 = 4330, kJ0 = 3150, kJ1 = 3210;

inline const LinearMeshField kTokyo{1165143, 37, -11, -1161831, -13, 29};

struct Layer {
  std::int32_t Event;
  LinearMeshField Field;
};
inline const std::vector<Layer> k2011Layers{
    {1, {200000, 11, -7, -150000, 5, 9}},
    {3, {-80000, -3, 13, 120000, 7, -4}},
    {7, {50000, 6, 2, 30000, -9, 3}},
};
inline const std::vector<Layer> k2024Layers{
    {0, {10000, 2, 1, -20000, 1, 3}},
    {1, {-30000, 4, -2, 15000, -3, 2}},
    {3, {25000, -1, 5, 40000, 2, -6}},
};

// A three-column value a + b·i + c·j per column at scale 100000 (seconds of
// arc for the first two, metres for the third). With corners on the coarse
// cells the interpolated value at (φ, λ) is a + 120·b·φ + 80·c·(λ − 100).
struct CoarseField {
  std::array<std::int64_t, 3> A{}, B{}, C{};

  std::int32_t Stored(std::size_t k, std::int32_t i, std::int32_t j) const {
    const std::int64_t v = A[k] + B[k] * i + C[k] * j;
    if (v < INT32_MIN + 1 || v > INT32_MAX) throw std::out_of_range("coarse field beyond 32 bits");
    return static_cast<std::int32_t>(v);
  }
  // Closed form of column k at the position.
  double At(std::size_t k, double latitude, double longitude) const {
    return (static_cast<double>(A[k]) + 120.0 * static_cast<double>(B[k]) * latitude +
            80.0 * static_cast<double>(C[k]) * (longitude - 100)) /
           100000;
  }
  double DbSec(double lat, double lon) const { return At(0, lat, lon); }
  double DlSec(double lat, double lon) const { return At(1, lat, lon); }
  double DhM(double lat, double lon) const { return At(2, lat, lon); }
};

inline const CoarseField kSemiDyna{{40000, -30000, 5000}, {3, 2, -1}, {-2, 4, 2}};
// One field per catalogue version, so that tests can tell them apart.
inline const std::map<std::string, CoarseField> kPos2Jgd{
    {"202610", {{61000, -21000, 3000}, {1, 3, 1}, {2, -1, -2}}},
    {"202607", {{52000, -42000, -4000}, {-2, 1, 2}, {3, 2, 1}}},
    {"202605", {{-33000, 27000, 6000}, {4, -3, -1}, {1, 2, 3}}},
    {"202604", {{45000, -35000, 2000}, {2, 1, 1}, {-1, 3, -2}}},
    {"202601", {{-12000, 18000, -7000}, {-1, -2, 3}, {4, 1, 1}}},
};

// Corner codes with i and j multiples of 5 inside the block.
inline packdata::MeshTable CoarseTable(const CoarseField& field) {
  packdata::MeshTable::Layer layer;
  layer.Key = 0;
  layer.Values.resize(3);
  std::map<std::int32_t, std::array<std::int32_t, 3>> rows;
  for (std::int32_t i = kI0; i <= kI1; i += 5) {
    for (std::int32_t j = kJ0; j <= kJ1; j += 5) {
      rows[std::stoi(CodeOfIndex(i, j))] = {field.Stored(0, i, j), field.Stored(1, i, j),
                                            field.Stored(2, i, j)};
    }
  }
  for (const auto& [code, values] : rows) {
    layer.Codes.push_back(code);
    for (std::size_t k = 0; k < 3; ++k) layer.Values[k].push_back(values[k]);
  }
  std::vector<packdata::MeshTable::Layer> layers;
  layers.push_back(std::move(layer));
  return packdata::MeshTable(3, 100000, std::move(layers));
}

inline packdata::MeshTable LayeredTable(const std::vector<Layer>& layers) {
  MeshTableBuilder b;
  for (const Layer& layer : layers) b.AddBlock(layer.Event, kI0, kI1, kJ0, kJ1, layer.Field);
  return b.Build();
}

// Geoid grids linear in row and column, covering the block and beyond.
inline const LinearGridField kGeoid2024{300000, 7, -3};
inline const LinearGridField kGeoid2011{350000, 5, 11};
inline double G24(double lat, double lon) {
  return kGeoid2024.A / 10000.0 + 60 * (kGeoid2024.B / 10000.0) * (lat - 15) +
         40 * (kGeoid2024.C / 10000.0) * (lon - 120);
}
inline double G11(double lat, double lon) {
  return kGeoid2011.A / 10000.0 + (kGeoid2011.B / 10000.0) * (lat - 20) / 0.016667 +
         (kGeoid2011.C / 10000.0) * (lon - 120) / 0.025;
}

inline std::string Pos2JgdName(const std::string& id) { return "pos2jgd_" + id + "_ITRF2020.db"; }

// Adds every data set; `skipPos2Jgd` names versions left out.
inline void AddAll(InMemoryDataProvider& provider,
                   const std::vector<std::string>& skipPos2Jgd = {}) {
  provider.AddMesh("TKY2JGD.db", LayeredTable({{0, kTokyo}}));
  provider.AddMesh("jgdMerge2011.db", LayeredTable(k2011Layers));
  provider.AddMesh("jgdMerge2024.db", LayeredTable(k2024Layers));
  provider.AddGrid("JPGEO2024.db", MakeGrid(1300, 850, kGeoid2024));
  provider.AddGrid("gsigeo2011_ver2_2.db", MakeGrid(1000, 850, kGeoid2011));
  provider.AddMesh("SemiDyna2026.db", CoarseTable(kSemiDyna));
  for (const auto& [id, field] : kPos2Jgd) {
    bool skip = false;
    for (const auto& s : skipPos2Jgd) skip = skip || s == id;
    if (!skip) provider.AddMesh(Pos2JgdName(id), CoarseTable(field));
  }
}

// Random positions well inside the block.
class InnerPoints {
 public:
  explicit InnerPoints(std::uint64_t seed) : random_(seed) {}
  std::pair<double, double> Next() { return {lat_(random_), lon_(random_)}; }

 private:
  std::mt19937_64 random_;
  std::uniform_real_distribution<double> lat_{kI0 / 120.0 + 0.02, kI1 / 120.0 - 0.02};
  std::uniform_real_distribution<double> lon_{100 + kJ0 / 80.0 + 0.02, 100 + kJ1 / 80.0 - 0.02};
};

}  // namespace enginetest::datum
