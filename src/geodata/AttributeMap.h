#pragma once
// Text-to-text dictionary with ordinal keys that enumerates in insertion
// order: writers emit attribute columns in the order the reader found them.
//
// The keys are held apart from the values and shared between copies: the
// features of one file carry the same attribute names, and a reader that
// copies one map per feature (or a feature that copies its point's map)
// stores each name once per column, not once per feature. Adding or
// removing a key gives the map keys of its own first.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    value_type operator*() const { return {map_->keys_->Names[i_], map_->values_[i_]}; }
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

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, values_.size()}; }

  // Same keys with the same values; the order does not matter.
  bool operator==(const AttributeMap& other) const;

 private:
  struct Keys {
    std::vector<std::string> Names;
    std::unordered_map<std::string, std::size_t> Index;
  };
  // The position of a key, or none.
  const std::size_t* IndexOf(std::string_view key) const;
  // Keys that this map alone holds, so that they may change.
  Keys& OwnKeys();
  void Append(std::string key, std::string value);

  std::shared_ptr<Keys> keys_;  // changed only while this map alone holds them
  std::vector<std::string> values_;  // parallel to keys_->Names
};

// An immutable value shared between copies of the records that hold it;
// an empty value needs no allocation.
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit by design
  explicit Shared(std::shared_ptr<const T> ptr) : ptr_(std::move(ptr)) {}

  const T& operator*() const { return ptr_ ? *ptr_ : Empty(); }
  const T* operator->() const { return &**this; }
  const std::shared_ptr<const T>& Pointer() const { return ptr_; }

  bool operator==(const Shared& other) const { return ptr_ == other.ptr_ || **this == *other; }

 private:
  static const T& Empty() {
    static const T empty{};
    return empty;
  }
  std::shared_ptr<const T> ptr_;
};

}  // namespace geodata
