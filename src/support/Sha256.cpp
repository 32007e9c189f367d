#include "support/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "support/Hex.h"

namespace support {
namespace {

// The library fails only when it cannot allocate or finds no SHA-256 at all;
// neither is a fault of the input.
[[noreturn]] void DigestFailure() { throw std::runtime_error("SHA-256 is not available"); }

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* Md = nullptr;
  ~Context() { EVP_MD_CTX_free(Md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->Md = EVP_MD_CTX_new();
  if (context_->Md == nullptr || EVP_DigestInit_ex(context_->Md, EVP_sha256(), nullptr) != 1)
    DigestFailure();
}

Sha256::~Sha256() = default;

void Sha256::Add(BytesView bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(context_->Md, bytes.data(), bytes.size()) != 1)
    DigestFailure();
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->Md, digest, &size) != 1 || size != 32) DigestFailure();
  return HexLower(BytesView(digest, size));
}

std::string Sha256::Hex(BytesView bytes) {
  Sha256 digest;
  digest.Add(bytes);
  return digest.FinishHex();
}

}  // namespace support
