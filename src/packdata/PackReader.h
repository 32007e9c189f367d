#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"
#include "packdata/PackDirectory.h"
#include "packdata/SecureBuffer.h"

namespace packdata {

// An opened data pack: the whole file in memory, its directory and one key
// per section. Immutable once opened; may be read from any thread. The
// section keys are cleansed when the reader is destroyed.
class PackReader {
 public:
  static constexpr std::int64_t kPackUnit = 262144;
  static constexpr std::int32_t kMaxDirectoryEnd = 0x100000;

  // Reads the whole file (a regular file under 2 GiB, no mapping). A failure
  // becomes "同梱データを開けません（パックが見つかりません）" with the cause inside.
  static std::vector<std::uint8_t> ReadPackFile(const std::filesystem::path& path);

  static PackReader Open(const std::filesystem::path& path, std::span<const std::uint8_t> masterKey,
                         std::string_view packId, std::string_view expectedSha256);
  static PackReader Open(std::vector<std::uint8_t> bytes, std::span<const std::uint8_t> masterKey,
                         std::string_view packId, std::string_view expectedSha256);

  PackReader(PackReader&&) noexcept = default;
  PackReader& operator=(PackReader&&) noexcept = default;
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;
  ~PackReader() = default;

  const PackDirectory& Directory() const { return directory_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  // `section` must be this reader's own directory entry.
  std::vector<std::uint8_t> OpenBody(const PackSection& section) const;
  MeshTable OpenMesh(const PackSection& section) const;
  GridTable OpenGrid(const PackSection& section) const;

 private:
  PackReader() = default;

  std::vector<std::uint8_t> bytes_;
  SecureBuffer keys_;  // 32 bytes per section, at the section's index
  PackDirectory directory_;
};

}  // namespace packdata
