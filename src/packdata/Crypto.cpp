/*
 * Wraps OpenSSL's one-shot SHA-256 and its AES-256-GCM decryption for byte spans. A hash failure
 * throws, while decryption answers false for a wrong length, a library failure and a tag mismatch
 * alike.
 */
#include "packdata/Crypto.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "support/Hex.h"

namespace packdata {

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    throw std::runtime_error("SHA-256 を計算できません");
  }
  return out;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) { return support::HexLower(Sha256(bytes)); }

bool AesGcmDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                   std::span<const std::uint8_t> aad, std::span<const std::uint8_t> cipher,
                   std::span<const std::uint8_t> tag, std::span<std::uint8_t> plain) {
  // EVP takes lengths as int, so larger sizes are refused before the casts below. The key, nonce
  // and tag are later passed as bare pointers, which makes their exact sizes a precondition.
  if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16 || plain.size() != cipher.size() ||
      cipher.size() > static_cast<std::size_t>(INT_MAX) || aad.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return false;
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) return false;
  // A null output pointer marks the input as additional authenticated data, which has to go in
  // before the ciphertext.
  if (!aad.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  if (!cipher.empty() && EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher.data(),
                                           static_cast<int>(cipher.size())) != 1) {
    return false;
  }
  // The control call takes a non-const pointer, hence a copy of the read-only tag.
  std::array<std::uint8_t, 16> tagCopy{};
  std::copy(tag.begin(), tag.end(), tagCopy.begin());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) != 1) return false;
  std::uint8_t finalBlock[16];
  // The tag is compared only in this call, after `plain` has been written, so a caller must
  // discard `plain` when the result is false.
  return EVP_DecryptFinal_ex(ctx.get(), finalBlock, &len) == 1;
}

}  // namespace packdata
