#pragma once
// The programs' data folders: the per-user application data folder (the log
// and the programs' settings live in it), the package data folder in which
// the pack ships, the start-up step Configure, the removal of stale database
// copies, the checks of the package folder, and the per-file access that
// older data sets fall back to and that always ends in a refusal.

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/IOException.h"

namespace engine {

// Refusal to read a bundled database file that is not enciphered.
class UnprotectedDataException : public std::logic_error {
 public:
  explicit UnprotectedDataException(std::string fileName)
      : std::logic_error("暗号化されていない DB は読み込みません: " + fileName), fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// A package file that does not exist; FileName() is its full path.
class PackageFileNotFoundException : public support::IOException {
 public:
  PackageFileNotFoundException(std::string_view name, std::string fullPath)
      : support::IOException("同梱データが見つかりません: " + std::string(name)), fileName_(std::move(fullPath)) {}
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace engine

namespace engine::VelkorDesktop {

// Which per-user root: roaming (configuration) or local application data.
enum class AppDataFolder { Roaming, Local };

// The failure text when no per-user root can be determined.
inline constexpr const char* kNoHomeMessage =
    "設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME を絶対パスで設定してください。";

// Local: $XDG_DATA_HOME when absolute, else $HOME/.local/share; roaming:
// $XDG_CONFIG_HOME when absolute, else $HOME/.config. Neither is created or
// tested. Raises std::logic_error with kNoHomeMessage when HOME is needed and
// is not an absolute path.
std::string AppDataRoot(AppDataFolder folder);

// None when both roots can be determined; otherwise the failure's message.
std::optional<std::string> AppDataProblem();

// The application data folder: the override when set, otherwise "PlenvarJP"
// in the local root, which then becomes the override (remembered). Created,
// with its parents, on every call; a failure raises std::system_error.
std::string AppDataDirectory();

// The folder that AppDataDirectory gives, neither created nor remembered: a
// path to keep before the program may write anything.
std::string AppDataDirectoryPath();

// Sets the application data folder override; none forgets it, so the next
// AppDataDirectory call determines the folder again.
void SetAppDataDirectoryOverride(std::optional<std::string> folder);

// The current override (the remembered folder after the first call).
std::optional<std::string> AppDataDirectoryOverride();

// The geoid and semi-dynamic data sets.
inline constexpr std::array<std::string_view, 3> kGeoidAndSemiDynaFileNames = {
    "gsigeo2011_ver2_2.db", "JPGEO2024.db", "SemiDyna2026.db"};

// "Data" in the folder of the running program (the real executable's
// folder); see the overload.
std::string DefaultPackageDataDirectory();
// programFolder/Data when that folder exists; else the full path of
// programFolder/../Resources/Data when that exists; else programFolder/Data.
std::string DefaultPackageDataDirectory(const std::string& programFolder);

// The override when one is set, else the default.
std::string PackageDataDirectory();
void SetPackageDataDirectoryOverride(std::optional<std::string> folder);
std::optional<std::string> PackageDataDirectoryOverride();

// Start-up: an override that is empty or white space leaves the current
// value; installs PackedDataSource::Provide as the data provider and removes
// unenciphered, then stale database copies. Never opens the pack; the
// clean-up never fails.
void Configure(std::string_view appDataDirectory = {}, std::string_view packageDataDirectory = {});

// True for the file names of the data sets that ship with the programs.
bool IsBundledDbName(std::string_view nameOrPath);

// Clean-up of "Databases" in the application data folder; each gives the
// file names it removed. Only files directly in the folder are touched; a
// symbolic link is removed itself, never its target; a file that cannot be
// read or removed is skipped.
std::vector<std::string> RemoveUnprotectedCaches();
std::vector<std::string> RemoveStaleCaches();

// True when up to 4,096 bytes from the start of each file give the same
// count and bytes. An I/O failure raises std::system_error.
bool SameHead(const std::string& a, const std::string& b);

// The pack's section names in directory order; empty when the pack cannot
// be opened.
std::vector<std::string> ListPackageDbNames();

// Full paths, in ordinal order of their names, of the package folder's
// "*.db" files that are unenciphered databases, and of the files that must
// not ship there. Empty when the folder does not exist.
std::vector<std::string> FindPlaintextPackageDbFiles();
std::vector<std::string> FindStrayPackageFiles();

// The package file of that name, opened read-only with a 4,096-byte buffer.
// A missing file raises PackageFileNotFoundException; a bundled name whose
// file is an unenciphered database raises UnprotectedDataException; a name
// that is not a plain file name raises std::invalid_argument; other I/O
// failures raise std::system_error. (Kept under its historical name; the
// stream is returned at once.)
std::unique_ptr<std::istream> OpenPackageFileAsync(std::string_view fileName);

}  // namespace engine::VelkorDesktop
