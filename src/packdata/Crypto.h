#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace packdata {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. Returns false when the
// tag does not authenticate; `plain` must be as long as `cipher`.
bool AesGcmDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                   std::span<const std::uint8_t> aad, std::span<const std::uint8_t> cipher,
                   std::span<const std::uint8_t> tag, std::span<std::uint8_t> plain);

}  // namespace packdata
