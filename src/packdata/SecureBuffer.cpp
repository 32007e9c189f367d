#include "packdata/SecureBuffer.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "support/HugePages.h"

namespace packdata {

SecureBuffer::SecureBuffer(std::size_t size) : data_(size == 0 ? nullptr : new std::uint8_t[size]), size_(size) {
  // Advised before the zeros are written: a section's deciphered body is
  // large and fresh at every start.
  support::AdviseHugePages(data_.get(), size_);
  std::fill_n(data_.get(), size_, std::uint8_t{0});
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_) {
  other.size_ = 0;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  if (this != &other) {
    Clear();
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

SecureBuffer::~SecureBuffer() { Clear(); }

void SecureBuffer::Clear() {
  if (data_ && size_ > 0) OPENSSL_cleanse(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace packdata
