/*
 * Builds the labels, keys and authenticated data that tie each part of a pack to its place. A
 * directory or section label goes into Derive, which draws a 32-byte key for it from the one
 * master key. The bytes built here must match those used when the pack was made, or decryption
 * fails.
 */
#include "packdata/PackFormat.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

#include "packdata/PackLabels.h"

namespace packdata {

SecureBuffer PackFormat::Derive(std::span<const std::uint8_t> masterKey, std::string_view label) {
  if (masterKey.size() < 32) throw std::invalid_argument("マスター鍵は 32 バイト以上");
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        &EVP_KDF_free);
  if (!kdf) throw std::runtime_error("鍵を導けません");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                &EVP_KDF_CTX_free);
  if (!ctx) throw std::runtime_error("鍵を導けません");
  char digest[] = "SHA256";
  // The parameters hold pointers, not copies, so `digest`, the master key and the label must stay
  // alive until EVP_KDF_derive returns. The casts only satisfy the non-const signatures. Length 0
  // makes OpenSSL measure the digest name itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                        const_cast<std::uint8_t*>(masterKey.data()), masterKey.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label.data()),
                                        label.size()),
      OSSL_PARAM_construct_end()};
  SecureBuffer out(32);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    throw std::runtime_error("鍵を導けません");
  }
  return out;
}

std::string PackFormat::DirectoryLabel(std::string_view packId) {
  // Prefix and role each end in a slash, so the parts are joined without a further separator.
  std::string label(labels::kPrefix);
  label += labels::kDirectoryRole;
  label += packId;
  return label;
}

std::string PackFormat::SectionLabel(std::string_view name, std::string_view dataVersion) {
  std::string label(labels::kPrefix);
  label += labels::kSectionRole;
  label += name;
  // The colon keeps name and version apart; without it, "a1" with "2" and "a" with "12" would
  // share a label and so a key.
  label += ':';
  label += dataVersion;
  return label;
}

std::vector<std::uint8_t> PackFormat::SectionAad(std::string_view packId, std::string_view name) {
  std::vector<std::uint8_t> aad(packId.begin(), packId.end());
  aad.insert(aad.end(), name.begin(), name.end());
  return aad;
}

bool PackFormat::IsPackIdShape(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace packdata
