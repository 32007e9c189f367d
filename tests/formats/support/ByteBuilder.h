#pragma once
// A test-only writer of binary fixtures (LAS headers and records, TIFF
// directories): fixed-size numbers in either byte order, written at the end
// or at a given offset, so that a test states a file field by field.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/Bytes.h"

namespace formats::testing {

class ByteBuilder {
 public:
  explicit ByteBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  support::Bytes& Data() { return data_; }
  const support::Bytes& Data() const { return data_; }
  std::size_t Size() const { return data_.size(); }

  // Appends.
  ByteBuilder& U8(std::uint8_t v) { return Put(v, 1); }
  ByteBuilder& U16(std::uint16_t v) { return Put(v, 2); }
  ByteBuilder& U32(std::uint32_t v) { return Put(v, 4); }
  ByteBuilder& U64(std::uint64_t v) { return Put(v, 8); }
  ByteBuilder& I32(std::int32_t v) { return Put(static_cast<std::uint32_t>(v), 4); }
  ByteBuilder& F64(double v) { return Put(std::bit_cast<std::uint64_t>(v), 8); }
  ByteBuilder& Text(std::string_view s) {
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
  }
  ByteBuilder& Zeros(std::size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
  }

  // Overwrites at an offset, growing the data with zeros when needed.
  ByteBuilder& U8At(std::size_t at, std::uint8_t v) { return PutAt(at, v, 1); }
  ByteBuilder& U16At(std::size_t at, std::uint16_t v) { return PutAt(at, v, 2); }
  ByteBuilder& U32At(std::size_t at, std::uint32_t v) { return PutAt(at, v, 4); }
  ByteBuilder& U64At(std::size_t at, std::uint64_t v) { return PutAt(at, v, 8); }
  ByteBuilder& F64At(std::size_t at, double v) { return PutAt(at, std::bit_cast<std::uint64_t>(v), 8); }
  ByteBuilder& TextAt(std::size_t at, std::string_view s) {
    if (data_.size() < at + s.size()) data_.resize(at + s.size());
    for (std::size_t k = 0; k < s.size(); ++k) data_[at + k] = static_cast<std::uint8_t>(s[k]);
    return *this;
  }

  // Reads back (for checking written files).
  std::uint64_t UAt(std::size_t at, int size) const {
    std::uint64_t v = 0;
    for (int k = 0; k < size; ++k) {
      const std::uint64_t byte = data_.at(at + static_cast<std::size_t>(k));
      v |= byte << (8 * (bigEndian_ ? size - 1 - k : k));
    }
    return v;
  }

 private:
  ByteBuilder& Put(std::uint64_t v, int size) { return PutAt(data_.size(), v, size); }
  ByteBuilder& PutAt(std::size_t at, std::uint64_t v, int size) {
    std::uint8_t raw[8];
    const auto n = static_cast<std::size_t>(size);
    for (std::size_t k = 0; k < n; ++k) raw[k] = static_cast<std::uint8_t>(v >> (8 * (bigEndian_ ? n - 1 - k : k)));
    if (data_.size() < at) data_.resize(at);
    // Bytes over the end are appended, the rest overwritten.
    const std::size_t inside = std::min(n, data_.size() - at);
    std::copy(raw, raw + inside, data_.begin() + static_cast<std::ptrdiff_t>(at));
    data_.insert(data_.end(), raw + inside, raw + n);
    return *this;
  }

  bool bigEndian_;
  support::Bytes data_;
};

}  // namespace formats::testing
