#pragma once
// SHA-256 (FIPS 180-4) through the platform's cryptography library: of bytes
// in memory, or fed in pieces, as 64 lower-case hexadecimal digits.

#include <memory>
#include <string>

#include "support/Bytes.h"

namespace support {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(BytesView bytes);
  // The digest of everything added; the object is spent afterwards.
  std::string FinishHex();

  static std::string Hex(BytesView bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace support
