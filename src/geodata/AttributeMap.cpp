#include "geodata/AttributeMap.h"

namespace geodata {

AttributeMap::AttributeMap(std::initializer_list<std::pair<std::string, std::string>> items) {
  for (const auto& [k, v] : items) Set(k, v);
}

const std::size_t* AttributeMap::IndexOf(std::string_view key) const {
  if (!keys_) return nullptr;
  const auto it = keys_->Index.find(std::string(key));
  return it == keys_->Index.end() ? nullptr : &it->second;
}

AttributeMap::Keys& AttributeMap::OwnKeys() {
  if (!keys_) {
    keys_ = std::make_shared<Keys>();
  } else if (keys_.use_count() > 1) {
    keys_ = std::make_shared<Keys>(*keys_);
  }
  return *keys_;
}

void AttributeMap::Append(std::string key, std::string value) {
  Keys& keys = OwnKeys();
  keys.Index.emplace(key, keys.Names.size());
  keys.Names.push_back(std::move(key));
  values_.push_back(std::move(value));
}

void AttributeMap::Set(std::string key, std::string value) {
  if (const std::size_t* at = IndexOf(key)) {
    values_[*at] = std::move(value);
    return;
  }
  Append(std::move(key), std::move(value));
}

bool AttributeMap::TryAdd(std::string key, std::string value) {
  if (IndexOf(key) != nullptr) return false;
  Append(std::move(key), std::move(value));
  return true;
}

bool AttributeMap::Remove(std::string_view key) {
  const std::size_t* found = IndexOf(key);
  if (found == nullptr) return false;
  const std::size_t at = *found;
  Keys& keys = OwnKeys();
  keys.Index.erase(keys.Names[at]);
  keys.Names.erase(keys.Names.begin() + static_cast<std::ptrdiff_t>(at));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [k, i] : keys.Index) {
    if (i > at) --i;
  }
  return true;
}

void AttributeMap::Clear() {
  keys_.reset();
  values_.clear();
}

const std::string* AttributeMap::Find(std::string_view key) const {
  const std::size_t* at = IndexOf(key);
  return at == nullptr ? nullptr : &values_[*at];
}

bool AttributeMap::operator==(const AttributeMap& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const std::string* o = other.Find(keys_->Names[i]);
    if (o == nullptr || *o != values_[i]) return false;
  }
  return true;
}

}  // namespace geodata
