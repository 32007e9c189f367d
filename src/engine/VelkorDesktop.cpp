/*
 * Finds, creates and cleans the folders that the programs use, and opens single files of the
 * package. Two folder overrides sit in function-local statics behind one mutex; the path functions
 * read them first and fall back to environment variables or the place of the executable. Configure
 * sets the overrides before it starts the clean-ups, because those resolve their folders through
 * them. Clean-ups and folder checks list names with FileNamesIn and then choose by name before
 * they look into a file.
 */
#include "engine/VelkorDesktop.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/PackedDataSource.h"
#include "engine/VelkorContext.h"
#include "packdata/DbProtection.h"
#include "packdata/PackFormat.h"
#include "packdata/PackedDataException.h"
#include "support/FilePath.h"
#include "support/SmallFile.h"
#include "support/Text.h"

namespace engine::VelkorDesktop {
namespace fs = std::filesystem;

namespace {

// Serves both as the length SameHead compares and as the buffer size of PackageFileStream, so a
// change here also changes how much of a cached copy is compared.
constexpr std::size_t kHeadLength = 4096;

// Guards both overrides. The mutex is not recursive, so code holding it must not call a function
// that locks it again; DefaultAppDataDirectory can run under it because it reads only the
// environment.
std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string>& AppDataOverride() {
  static std::optional<std::string> value;
  return value;
}

std::optional<std::string>& PackageOverride() {
  static std::optional<std::string> value;
  return value;
}

// Unset, empty and relative values all count as missing: "home/x" does not start with a slash and
// gives none.
std::optional<std::string> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// Only the text is upper-cased, so the suffix must be passed in upper case: "a.db" becomes "A.DB"
// and matches ".DB".
bool EndsWithIgnoreCase(std::string_view text, std::string_view asciiUpperSuffix) {
  return support::ToUpperInvariant(text).ends_with(asciiUpperSuffix);
}

// Names of the entries directly in the folder that are not folders (links
// to files count as files), in ordinal order; empty when the folder does not
// exist or cannot be read.
std::vector<std::string> FileNamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return names;
  fs::directory_iterator it(folder, ec);
  // The error-code form ends the loop on a failed step without throwing; the names read so far are
  // still sorted and returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate code, so that an entry whose kind cannot be read does not end the walk.
    // is_directory is then false and the name is kept, as it is for a dangling link.
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), support::OrdinalLess{});
  return names;
}

// Removes the directory entry itself (a link, never its target).
bool RemoveEntry(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

using Fd = support::SmallFile::Handle;

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), path);
}

// Up to `length` bytes from offset 0.
std::string ReadHead(int fd, std::size_t length, const std::string& path) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  // pread may give fewer bytes than asked, so reading goes on until the length is reached or 0
  // marks the end of the file.
  while (done < length) {
    const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Cuts the unused zero bytes: a 100-byte file gives 100 bytes, so it never equals a longer file
  // that merely goes on with zeros.
  bytes.resize(done);
  return bytes;
}

// Opens a regular file for reading without blocking on a pipe or device.
Fd OpenRegular(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) ThrowErrno(errno, path);
  // The kind is read from the open descriptor, not from the path, so it belongs to the very file
  // that will be read.
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowErrno(errno, path);
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
  if (!S_ISREG(st.st_mode)) ThrowErrno(EINVAL, path);
  return fd;
}

class PackageFileStream : public std::istream {
 public:
  // The base starts with a null buffer because buffer_ is not built yet; rdbuf then attaches it
  // and clears the bad state that the null buffer had set.
  explicit PackageFileStream(int fd)
      : std::istream(nullptr), buffer_(fd, std::ios::in | std::ios::binary, kHeadLength) {
    rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;  // closes the descriptor
};

std::string DefaultAppDataDirectory() {
  return support::FilePath::Join(AppDataRoot(AppDataFolder::Local), "PlenvarJP");
}

// Creates the application data folder on the way, but not "Databases" itself; while that is absent
// FileNamesIn gives an empty list.
fs::path DatabasesFolder() { return fs::path(AppDataDirectory()) / "Databases"; }

}  // namespace

std::string AppDataRoot(AppDataFolder folder) {
  const bool roaming = folder == AppDataFolder::Roaming;
  // HOME is looked at only after this fails, so an absolute XDG value is enough on its own.
  if (auto platform = AbsoluteVariable(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME")) {
    return *platform;
  }
  const auto home = AbsoluteVariable("HOME");
  if (!home) throw std::logic_error(kNoHomeMessage);
  return roaming ? support::FilePath::Join(*home, ".config") : support::FilePath::Join(support::FilePath::Join(*home, ".local"), "share");
}

// The calls are made for their exception alone; the first root that cannot be determined supplies
// the message.
std::optional<std::string> AppDataProblem() {
  try {
    AppDataRoot(AppDataFolder::Roaming);
    AppDataRoot(AppDataFolder::Local);
    return std::nullopt;
  } catch (const std::logic_error& e) {
    return std::string(e.what());
  }
}

std::string AppDataDirectoryPath() {
  {
    std::lock_guard guard(OverrideLock());
    if (const auto& value = AppDataOverride()) return *value;
  }
  return DefaultAppDataDirectory();
}

std::string AppDataDirectory() {
  std::string folder;
  {
    std::lock_guard guard(OverrideLock());
    auto& value = AppDataOverride();
    // Worked out under the lock, so two first callers cannot settle on different folders. If it
    // throws, the override stays empty and the next call tries again.
    if (!value) value = DefaultAppDataDirectory();
    folder = *value;
  }
  // A path given to the system as a C string ends at its first NUL, so the folder created would be
  // a shortened one.
  if (folder.find('\0') != std::string::npos) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "application data folder");
  }
  // Created on every call: the folder may have been removed while we run.
  std::filesystem::create_directories(folder);
  return folder;
}

void SetAppDataDirectoryOverride(std::optional<std::string> folder) {
  std::lock_guard guard(OverrideLock());
  AppDataOverride() = std::move(folder);
}

std::optional<std::string> AppDataDirectoryOverride() {
  std::lock_guard guard(OverrideLock());
  return AppDataOverride();
}

std::string DefaultPackageDataDirectory() {
  std::error_code ec;
  // The link holds the path of the executable itself, so a program started through a symbolic link
  // still looks beside the real file.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) {
    // The last part is only a filler that parent_path takes off again, which leaves the current
    // folder as the program folder.
    program = fs::current_path(ec) / "program";
  }
  return DefaultPackageDataDirectory(program.parent_path().string());
}

std::string DefaultPackageDataDirectory(const std::string& programFolder) {
  const fs::path folder(programFolder);
  const fs::path data = folder / "Data";
  std::error_code ec;
  if (fs::is_directory(data, ec)) return data.string();
  // The application bundle's layout: <bundle>/Contents/MacOS/program beside
  // <bundle>/Contents/Resources/Data.
  const fs::path bundled = fs::absolute(folder / ".." / "Resources" / "Data", ec).lexically_normal();
  // For /x/Contents/MacOS the candidate is /x/Contents/Resources/Data; the ".." is resolved in the
  // text of the path, without following links.
  if (!ec && fs::is_directory(bundled, ec)) return bundled.string();
  return data.string();
}

std::string PackageDataDirectory() {
  {
    std::lock_guard guard(OverrideLock());
    if (PackageOverride()) return *PackageOverride();
  }
  return DefaultPackageDataDirectory();
}

void SetPackageDataDirectoryOverride(std::optional<std::string> folder) {
  std::lock_guard guard(OverrideLock());
  PackageOverride() = std::move(folder);
}

std::optional<std::string> PackageDataDirectoryOverride() {
  std::lock_guard guard(OverrideLock());
  return PackageOverride();
}

void Configure(std::string_view appDataDirectory, std::string_view packageDataDirectory) {
  if (!support::IsBlank(appDataDirectory)) SetAppDataDirectoryOverride(std::string(appDataDirectory));
  if (!support::IsBlank(packageDataDirectory)) {
    SetPackageDataDirectoryOverride(std::string(packageDataDirectory));
  }
  VelkorContext::SetDataProvider(&PackedDataSource::Provide);
  // Start-up goes on whatever the clean-up meets.
  try {
    RemoveUnprotectedCaches();
  } catch (...) {
  }
  // Has its own try block, so a failure in the first clean-up does not skip this one.
  try {
    RemoveStaleCaches();
  } catch (...) {
  }
}

bool IsBundledDbName(std::string_view nameOrPath) {
  const std::string_view name = support::FilePath::FileName(nameOrPath);
  const std::string upper = support::ToUpperInvariant(name);
  // The prefix alone decides here, whatever the extension; the POS2JGD_ names at the end must also
  // finish in .DB or .VPD.
  if (upper.starts_with("SEMIDYNA") || upper.starts_with("GSIGEO") || upper.starts_with("JPGEO")) return true;
  for (std::string_view known : kGeoidAndSemiDynaFileNames) {
    if (support::OrdinalIgnoreCaseEquals(name, known)) return true;
  }
  const std::string stem = PackedDataSource::DataSetName(name);
  for (std::string_view known : {"TKY2JGD", "jgdMerge2011", "jgdMerge2024"}) {
    if (support::OrdinalIgnoreCaseEquals(stem, known)) return true;
  }
  return upper.starts_with("POS2JGD_") && (upper.ends_with(".DB") || upper.ends_with(".VPD"));
}

std::vector<std::string> RemoveUnprotectedCaches() {
  std::vector<std::string> removed;
  fs::path folder;
  try {
    folder = DatabasesFolder();
  } catch (...) {
    return removed;
  }
  for (const std::string& name : FileNamesIn(folder)) {
    if (!EndsWithIgnoreCase(name, ".DB") || !IsBundledDbName(name)) continue;
    if (!packdata::DbKeyDerivation::IsPlaintextSqlite(folder / name)) continue;
    // When the database cannot be removed its companions stay too, since SQLite needs the
    // write-ahead log to see changes not yet copied into the main file.
    if (!RemoveEntry(folder / name)) continue;
    removed.push_back(name);
    for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
      const std::string companion = name + std::string(suffix);
      if (RemoveEntry(folder / companion)) removed.push_back(companion);
    }
  }
  return removed;
}

std::vector<std::string> RemoveStaleCaches() {
  std::vector<std::string> removed;
  fs::path folder;
  fs::path package;
  try {
    folder = DatabasesFolder();
    package = PackageDataDirectory();
  } catch (...) {
    return removed;
  }
  for (const std::string& name : FileNamesIn(folder)) {
    if (!EndsWithIgnoreCase(name, ".DB") || !IsBundledDbName(name)) continue;
    try {
      const fs::path cached = folder / name;
      const fs::path shipped = package / name;
      // Without a shipped file of the same name there is nothing to compare with, so the copy
      // stays.
      if (!fs::is_regular_file(shipped)) continue;
      // A copy counts as current when size and head agree; a difference in size alone is enough to
      // remove it, and then the heads are not read.
      if (fs::file_size(cached) == fs::file_size(shipped) && SameHead(cached.string(), shipped.string())) {
        continue;
      }
      if (RemoveEntry(cached)) removed.push_back(name);
    } catch (const std::exception&) {
      // Unreadable: left as it is.
    }
  }
  return removed;
}

bool SameHead(const std::string& a, const std::string& b) {
  const Fd fa = OpenRegular(a);
  const Fd fb = OpenRegular(b);
  return ReadHead(fa.Get(), kHeadLength, a) == ReadHead(fb.Get(), kHeadLength, b);
}

std::vector<std::string> ListPackageDbNames() {
  std::vector<std::string> names;
  try {
    for (const auto& section : PackedDataSource::ReadDirectory().Sections) names.push_back(section.Name);
  } catch (const packdata::PackedDataException&) {
    // The caller gets the same empty list as for a pack without sections; exceptions of other
    // kinds pass through.
    return {};
  } catch (const std::system_error&) {
    return {};
  } catch (const support::IOException&) {
    return {};
  }
  return names;
}

std::vector<std::string> FindPlaintextPackageDbFiles() {
  std::vector<std::string> paths;
  const fs::path folder = PackageDataDirectory();
  for (const std::string& name : FileNamesIn(folder)) {
    // Tests every .DB name, bundled or not, unlike the clean-up of the cache folder.
    if (!EndsWithIgnoreCase(name, ".DB")) continue;
    if (packdata::DbKeyDerivation::IsPlaintextSqlite(folder / name)) paths.push_back((folder / name).string());
  }
  return paths;
}

std::vector<std::string> FindStrayPackageFiles() {
  std::vector<std::string> paths;
  const fs::path folder = PackageDataDirectory();
  const std::string packName = PackedDataSource::PackName();
  for (const std::string& name : FileNamesIn(folder)) {
    // Passed over before the tests below, so the pack's own name cannot make it a stray.
    if (name == packName) continue;
    const bool stray = EndsWithIgnoreCase(name, ".DB") || EndsWithIgnoreCase(name, ".VPD") ||
                       name == "manifest.json" || packdata::PackFormat::IsPackIdShape(name);
    if (stray) paths.push_back((folder / name).string());
  }
  return paths;
}

// The name is checked first, then the open file's kind, then whether a bundled database is
// unenciphered; a stream is made only after all of these pass.
std::unique_ptr<std::istream> OpenPackageFileAsync(std::string_view fileName) {
  // The name is joined to the package folder, so it must not walk anywhere.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    throw std::invalid_argument("同梱データの名前が不正です");
  }
  const std::string path = (fs::path(PackageDataDirectory()) / fileName).string();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    // ENOTDIR means that a part of the folder path is not a folder, so the file cannot exist there
    // either.
    if (errno == ENOENT || errno == ENOTDIR) throw PackageFileNotFoundException(fileName, path);
    ThrowErrno(errno, path);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowErrno(errno, path);
  if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
  if (!S_ISREG(st.st_mode)) ThrowErrno(EINVAL, path);
  // The flag was needed only to keep open from waiting on a pipe; it is cleared now that the file
  // is known to be regular.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(errno, path);
  if (IsBundledDbName(fileName) && packdata::DbKeyDerivation::IsPlaintextSqlite(path)) {
    throw UnprotectedDataException(std::string(fileName));
  }
  // Release gives up the handle's claim, so the descriptor is closed once, by the stream's buffer.
  return std::make_unique<PackageFileStream>(fd.Release());
}

}  // namespace engine::VelkorDesktop
