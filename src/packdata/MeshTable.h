#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace packdata {

// Mesh-code data of one section: per layer (an event number for the
// earthquake data sets, otherwise a single layer), ascending third-level
// mesh codes and one value array per column. Immutable once built.
class MeshTable {
 public:
  struct Layer {
    std::int32_t Key = 0;
    std::vector<std::int32_t> Codes;                // ascending
    std::vector<std::vector<std::int32_t>> Values;  // one array per column, parallel to Codes

    // Index of the code in Codes, or -1.
    std::int32_t IndexOf(std::int32_t code) const;
    friend bool operator==(const Layer&, const Layer&) = default;
  };

  MeshTable(std::int32_t columnCount, std::int32_t scale, std::vector<Layer> layers);

  std::int32_t ColumnCount() const { return columnCount_; }
  std::int32_t Scale() const { return scale_; }
  const std::vector<Layer>& Layers() const { return layers_; }
  const std::vector<std::int32_t>& Keys() const { return keys_; }

  // The layer with that key, or nullptr.
  const Layer* GetLayer(std::int32_t key) const;

  // Copies the code's value of every column into `dest` (at least
  // ColumnCount integers) and returns true; false when no layer has the key
  // or the layer lacks the code.
  bool TryGet(std::int32_t code, std::int32_t key, std::span<std::int32_t> dest) const;
  // The only layer of a one-layer table, otherwise the layer with key 0.
  bool TryGet(std::int32_t code, std::span<std::int32_t> dest) const;

  // Ascending keys of the layers holding at least one of the four codes.
  std::vector<std::int32_t> YearNosForCorners(const std::array<std::int32_t, 4>& codes) const;

  friend bool operator==(const MeshTable&, const MeshTable&) = default;

 private:
  std::int32_t columnCount_;
  std::int32_t scale_;
  std::vector<Layer> layers_;
  std::vector<std::int32_t> keys_;
};

}  // namespace packdata
