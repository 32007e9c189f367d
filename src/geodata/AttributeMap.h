#pragma once
// Text-to-text dictionary with ordinal keys that enumerates in insertion
// order: writers emit attribute columns in the order the reader found them.
//
// A map is shared between its copies until one of them changes: a point
// feature's vertex and the feature, or a feature and its converted copy,
// hold one map. The keys are held apart from the values and shared further:
// the features of one file carry the same attribute names, and a reader that
// makes one map per feature gives them one list of names (ShareKeysWith), so
// each name is stored once per column, not once per feature. Lookup is a
// scan for a handful of keys and a binary search beyond; no hash table is
// kept per map.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geodata {

class AttributeMap {
 public:
  // (key, value); iteration gives references into the map.
  using value_type = std::pair<const std::string&, const std::string&>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = AttributeMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
      value_type item;
      const value_type* operator->() const { return &item; }
    };

    const_iterator() = default;
    const_iterator(const AttributeMap* map, std::size_t i) : map_(map), i_(i) {}
    value_type operator*() const { return {map_->data_->keys->Names[i_], map_->data_->values[i_]}; }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const AttributeMap* map_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  AttributeMap() = default;
  AttributeMap(std::initializer_list<std::pair<std::string, std::string>> items);

  // Replaces the value of an existing key in place, else appends.
  void Set(std::string key, std::string value);
  // Appends when the key is new; false (and no change) otherwise.
  bool TryAdd(std::string key, std::string value);
  bool Remove(std::string_view key);
  void Clear();

  const std::string* Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const { return data_ ? data_->values.size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Takes the other map's list of names when it holds the same names in the
  // same order: the maps of one file's features then keep their names once.
  void ShareKeysWith(const AttributeMap& other);

  // It reads like the pointer to a shared map that it stands for: *map and
  // map-> give the map itself.
  const AttributeMap& operator*() const { return *this; }
  const AttributeMap* operator->() const { return this; }

  // Same keys with the same values; the order does not matter.
  bool operator==(const AttributeMap& other) const;

 private:
  struct Keys {
    std::vector<std::string> Names;
    // Beyond a handful of names: their positions in name order.
    std::vector<std::uint32_t> Sorted;
  };
  struct Data {
    std::shared_ptr<Keys> keys;  // changed only while this data alone holds them
    std::vector<std::string> values;  // parallel to keys->Names
  };
  // The position of a key, or size() for none.
  std::size_t IndexOf(std::string_view key) const;
  // Data and keys that this map alone holds, so that they may change.
  Data& Own();
  Keys& OwnKeys(Data& data);
  void Append(std::string key, std::string value);

  std::shared_ptr<Data> data_;  // changed only while this map alone holds it
};

}  // namespace geodata
