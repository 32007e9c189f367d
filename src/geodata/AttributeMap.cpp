/*
 * Keeps names and values in parallel vectors behind shared pointers and copies them only when a
 * write finds them shared. Set, TryAdd and Remove first locate the key with IndexOf, then detach
 * the values through Own and, if the list of names changes, the names through OwnKeys. Sorted
 * stays empty until a 17th name arrives; from then on Append and Remove keep it in step with
 * Names.
 */
#include "geodata/AttributeMap.h"

#include <algorithm>

namespace geodata {
namespace {

// Up to this many names a scan is quicker than a search and needs no index.
constexpr std::size_t kScanned = 16;

}  // namespace

AttributeMap::AttributeMap(std::initializer_list<std::pair<std::string, std::string>> items) {
  for (const auto& [k, v] : items) Set(k, v);
}

// A map without data gives 0, which equals size(), so callers detect a miss by comparing the
// result with size().
std::size_t AttributeMap::IndexOf(std::string_view key) const {
  if (!data_) return 0;
  const Keys& keys = *data_->keys;
  const std::size_t n = keys.Names.size();
  if (keys.Sorted.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (keys.Names[i] == key) return i;
    }
    return n;
  }
  // Sorted holds positions, so the comparison looks each name up in Names. lower_bound may stop at
  // a larger name, hence the equality test.
  const auto it = std::lower_bound(keys.Sorted.begin(), keys.Sorted.end(), key,
                                   [&keys](std::uint32_t at, std::string_view k) { return keys.Names[at] < k; });
  return it != keys.Sorted.end() && keys.Names[*it] == key ? *it : n;
}

AttributeMap::Data& AttributeMap::Own() {
  if (!data_) {
    data_ = std::make_shared<Data>();
    data_->keys = std::make_shared<Keys>();
  } else if (data_.use_count() > 1) {
    // Copies the values but only the pointer to the names, which stay shared until OwnKeys.
    data_ = std::make_shared<Data>(*data_);
  }
  return *data_;
}

// Call it on what Own returned: swapping the keys of shared data would change other maps too.
AttributeMap::Keys& AttributeMap::OwnKeys(Data& data) {
  if (data.keys.use_count() > 1) data.keys = std::make_shared<Keys>(*data.keys);
  return *data.keys;
}

void AttributeMap::Append(std::string key, std::string value) {
  Data& data = Own();
  Keys& keys = OwnKeys(data);
  const auto at = static_cast<std::uint32_t>(keys.Names.size());
  keys.Names.push_back(std::move(key));
  data.values.push_back(std::move(value));
  auto byName = [&keys](std::uint32_t a, std::uint32_t b) { return keys.Names[a] < keys.Names[b]; };
  if (!keys.Sorted.empty()) {
    keys.Sorted.insert(std::upper_bound(keys.Sorted.begin(), keys.Sorted.end(), at, byName), at);
  } else if (keys.Names.size() > kScanned) {
    keys.Sorted.resize(keys.Names.size());
    for (std::uint32_t i = 0; i < keys.Sorted.size(); ++i) keys.Sorted[i] = i;
    std::sort(keys.Sorted.begin(), keys.Sorted.end(), byName);
  }
}

void AttributeMap::Set(std::string key, std::string value) {
  const std::size_t at = IndexOf(key);
  if (at < size()) {
    Own().values[at] = std::move(value);
    return;
  }
  Append(std::move(key), std::move(value));
}

bool AttributeMap::TryAdd(std::string key, std::string value) {
  if (IndexOf(key) < size()) return false;
  Append(std::move(key), std::move(value));
  return true;
}

bool AttributeMap::Remove(std::string_view key) {
  const std::size_t at = IndexOf(key);
  if (at >= size()) return false;
  Data& data = Own();
  Keys& keys = OwnKeys(data);
  keys.Names.erase(keys.Names.begin() + static_cast<std::ptrdiff_t>(at));
  data.values.erase(data.values.begin() + static_cast<std::ptrdiff_t>(at));
  if (!keys.Sorted.empty()) {
    // Removing position 2 from {3, 2, 0, 1} leaves {3, 0, 1}, then 3 drops to 2 as its name moved
    // down. The name order is unaffected.
    std::erase(keys.Sorted, static_cast<std::uint32_t>(at));
    for (std::uint32_t& i : keys.Sorted) {
      if (i > at) --i;
    }
  }
  return true;
}

void AttributeMap::Clear() { data_.reset(); }

const std::string* AttributeMap::Find(std::string_view key) const {
  const std::size_t at = IndexOf(key);
  return at < size() ? &data_->values[at] : nullptr;
}

void AttributeMap::ShareKeysWith(const AttributeMap& other) {
  if (!data_ || !other.data_ || data_->keys == other.data_->keys) return;
  // Values are matched to names by position, so the same names in another order cannot be shared.
  if (data_->keys->Names != other.data_->keys->Names) return;
  Own().keys = other.data_->keys;
}

bool AttributeMap::operator==(const AttributeMap& other) const {
  if (data_ == other.data_) return true;
  if (size() != other.size()) return false;
  // Keys are unique, so equal sizes and a match for each key here prove that the other map has no
  // extra key.
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string* o = other.Find(data_->keys->Names[i]);
    if (o == nullptr || *o != data_->values[i]) return false;
  }
  return true;
}

}  // namespace geodata
