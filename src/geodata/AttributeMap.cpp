#include "geodata/AttributeMap.h"

namespace geodata {

AttributeMap::AttributeMap(std::initializer_list<value_type> items) {
  for (const auto& [k, v] : items) Set(k, v);
}

void AttributeMap::Set(std::string key, std::string value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second].second = std::move(value);
    return;
  }
  index_.emplace(key, items_.size());
  items_.emplace_back(std::move(key), std::move(value));
}

bool AttributeMap::TryAdd(std::string key, std::string value) {
  if (index_.contains(key)) return false;
  index_.emplace(key, items_.size());
  items_.emplace_back(std::move(key), std::move(value));
  return true;
}

bool AttributeMap::Remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return false;
  std::size_t at = it->second;
  index_.erase(it);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [k, i] : index_) {
    if (i > at) --i;
  }
  return true;
}

void AttributeMap::Clear() {
  items_.clear();
  index_.clear();
}

const std::string* AttributeMap::Find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

bool AttributeMap::operator==(const AttributeMap& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (const auto& [k, v] : items_) {
    const std::string* o = other.Find(k);
    if (o == nullptr || *o != v) return false;
  }
  return true;
}

}  // namespace geodata
