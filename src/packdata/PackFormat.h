#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packdata/SecureBuffer.h"

namespace packdata {

// Labels, additional authenticated data and key derivation of the pack.
class PackFormat {
 public:
  // HKDF-SHA256 without salt: the master key is the input key material, the
  // label's UTF-8 bytes the info. Throws std::invalid_argument for a master
  // key shorter than 32 bytes.
  static SecureBuffer Derive(std::span<const std::uint8_t> masterKey, std::string_view label);

  static std::string DirectoryLabel(std::string_view packId);
  static std::string SectionLabel(std::string_view name, std::string_view dataVersion);

  // The pack id's UTF-8 bytes followed by the section name's.
  static std::vector<std::uint8_t> SectionAad(std::string_view packId, std::string_view name);

  // Exactly 16 characters, each 0-9 or a-f.
  static bool IsPackIdShape(std::string_view text);
};

}  // namespace packdata
