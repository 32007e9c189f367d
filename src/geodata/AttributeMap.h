#pragma once
// Text-to-text dictionary with ordinal keys that enumerates in insertion
// order: writers emit attribute columns in the order the reader found them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace geodata {

class AttributeMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;

  AttributeMap() = default;
  AttributeMap(std::initializer_list<value_type> items);

  // Replaces the value of an existing key in place, else appends.
  void Set(std::string key, std::string value);
  // Appends when the key is new; false (and no change) otherwise.
  bool TryAdd(std::string key, std::string value);
  bool Remove(std::string_view key);
  void Clear();

  const std::string* Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Same keys with the same values; the order does not matter.
  bool operator==(const AttributeMap& other) const;

 private:
  std::vector<value_type> items_;
  std::unordered_map<std::string, std::size_t> index_;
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
