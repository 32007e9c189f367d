/*
 * Finds a mesh code's values in two steps, first the layer by its key, then the code's position
 * within that layer. Both are binary searches, so the layers must arrive in ascending key order
 * and the codes ascending within each layer; neither order is checked here.
 */
#include "packdata/MeshTable.h"

#include <algorithm>
#include <stdexcept>

namespace packdata {

std::int32_t MeshTable::Layer::IndexOf(std::int32_t code) const {
  auto it = std::lower_bound(Codes.begin(), Codes.end(), code);
  if (it == Codes.end() || *it != code) return -1;
  return static_cast<std::int32_t>(it - Codes.begin());
}

MeshTable::MeshTable(std::int32_t columnCount, std::int32_t scale, std::vector<Layer> layers)
    : columnCount_(columnCount), scale_(scale), layers_(std::move(layers)) {
  // keys_ runs parallel to layers_, so a position found in keys_ is also the layer's index.
  keys_.reserve(layers_.size());
  for (const auto& layer : layers_) keys_.push_back(layer.Key);
}

const MeshTable::Layer* MeshTable::GetLayer(std::int32_t key) const {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return nullptr;
  return &layers_[static_cast<std::size_t>(it - keys_.begin())];
}

bool MeshTable::TryGet(std::int32_t code, std::int32_t key, std::span<std::int32_t> dest) const {
  // Tested before the lookup, so a short `dest` throws even when the code is absent.
  if (dest.size() < static_cast<std::size_t>(columnCount_)) {
    throw std::invalid_argument("dest は ColumnCount 個以上");
  }
  const Layer* layer = GetLayer(key);
  if (layer == nullptr) return false;
  const std::int32_t i = layer->IndexOf(code);
  if (i < 0) return false;
  for (std::int32_t c = 0; c < columnCount_; ++c) {
    dest[static_cast<std::size_t>(c)] = layer->Values[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
  }
  return true;
}

bool MeshTable::TryGet(std::int32_t code, std::span<std::int32_t> dest) const {
  // An empty table also takes key 0, finds no layer and gives false.
  const std::int32_t key = layers_.size() == 1 ? layers_[0].Key : 0;
  return TryGet(code, key, dest);
}

std::vector<std::int32_t> MeshTable::YearNosForCorners(const std::array<std::int32_t, 4>& codes) const {
  std::vector<std::int32_t> out;
  for (const auto& layer : layers_) {
    for (std::int32_t code : codes) {
      if (layer.IndexOf(code) >= 0) {
        out.push_back(layer.Key);
        // One corner is enough; without the break a layer holding all four codes would be listed
        // four times.
        break;
      }
    }
  }
  return out;
}

}  // namespace packdata
