#pragma once

#include <filesystem>
#include <string_view>

#include "packdata/PackReader.h"
#include "packdata/SecureBuffer.h"

namespace packdata {

// Opening the pack with the master key built into the programs.
class DbProtection {
 public:
  // A fresh 32-byte copy of the master key: two stored tables combined by
  // exclusive-or. The copy is cleansed when the buffer goes.
  static SecureBuffer MasterKey();

  static PackReader OpenPack(const std::filesystem::path& path, std::string_view packId,
                             std::string_view expectedSha256);
};

// Recognising a database file that was left unenciphered.
class DbKeyDerivation {
 public:
  // True when the file's first 16 bytes are "SQLite format 3" and a zero
  // byte; false for shorter files and on any I/O failure.
  static bool IsPlaintextSqlite(const std::filesystem::path& path);
};

}  // namespace packdata
