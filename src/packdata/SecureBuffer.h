#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace packdata {

// A fixed-size byte buffer for secrets (keys, deciphered text). Its bytes are
// overwritten with OPENSSL_cleanse when it is destroyed or reassigned, on
// every path including exceptions. It never reallocates, so no stale copy of
// the secret is left behind in freed memory.
class SecureBuffer {
 public:
  SecureBuffer() = default;
  explicit SecureBuffer(std::size_t size);
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;
  SecureBuffer(SecureBuffer&& other) noexcept;
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  ~SecureBuffer();

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

  // Overwrites the bytes with zeros and releases them.
  void Clear();

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace packdata
