/*
 * Searches the folder of a data file for coordinate references that could fit it. The folder is
 * listed and sorted, other ".acrs" sidecars and ".prj" files are read, and each reference found is
 * tested against the data file's own coordinate pairs. Those that pass become suggestions with
 * their source and path, and those that fail are just counted. One bad neighbour does not end the
 * search, but a failure while reading a readable one does, keeping what was found so far.
 */
#include "tovc/files/AcrsAudit.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "geodata/CrsSidecarIO.h"
#include "geodata/CrsWkt.h"
#include "geodata/GeoFileException.h"
#include "support/FilePath.h"
#include "support/SmallFile.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"

namespace tovc::AcrsAudit {
namespace {

constexpr std::size_t kMaxSuggestions = 5;

// The tail is cut by UTF-16 length and then compared without regard to case. A cut that yields no
// valid text, as in the middle of a surrogate pair, counts as no match.
bool EndsWithIgnoreCase(std::string_view name, std::string_view suffix) {
  const std::u16string name16 = support::Utf8ToUtf16(name);
  const std::u16string suffix16 = support::Utf8ToUtf16(suffix);
  if (name16.size() < suffix16.size()) return false;
  const auto tail = support::Utf16ToUtf8(std::u16string_view(name16).substr(name16.size() - suffix16.size()));
  return tail && support::OrdinalIgnoreCaseEquals(*tail, suffix);
}

// The full paths of the entries of a folder that are not folders; none when
// the folder cannot be listed.
std::optional<std::vector<std::string>> ListFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> files;

  bool failed = false;
  while (true) {
    // readdir returns null both at the end and on failure, and errno tells them apart. It has to
    // be cleared before each call, or an older error would look like a failed listing.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = support::FilePath::Join(folder, name);
    struct stat st {};
    // stat follows links, so a link to a folder is left out too. An entry that cannot be examined
    // stays in the list and is sorted out when it is read.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    files.push_back(path);
  }
  ::closedir(dir);
  if (failed) return std::nullopt;
  return files;
}

// Skip moves on to the next file; Stop ends the search but keeps the suggestions already found.
enum class ReadOutcome { Read, Skip, Stop };

// A candidate's bytes: skipped when it is no readable regular file within the
// cap (or has gone); a failure while reading a readable file stops the search.
ReadOutcome ReadCandidate(const std::string& path, std::string& bytes) {
  if (support::SmallFile::StateOf(path, support::SmallFile::kDefaultCap) != 1) return ReadOutcome::Skip;
  auto read = support::SmallFile::TryReadBytes(path, support::SmallFile::kDefaultCap);
  if (!read) return ReadOutcome::Stop;
  bytes = std::move(*read);
  return ReadOutcome::Read;
}

}  // namespace

SuggestionResult Suggestions(const std::string& dataPath, const std::vector<CoordinatePair>& pairs) {
  SuggestionResult result;
  std::string full;
  try {
    full = FullPath(dataPath);
  } catch (const std::system_error&) {
    // No working folder to list.
    return result;
  }
  const std::string ownSidecar = std::string(support::FilePath::FileName(full)) + ".acrs";
  auto files = ListFiles(support::FilePath::Parent(full));
  if (!files) return result;
  // readdir gives no fixed order. Sorting makes the same folder yield the same five suggestions
  // each time.
  std::sort(files->begin(), files->end(),
            [](const std::string& a, const std::string& b) { return support::OrdinalCompare(a, b) < 0; });

  std::set<std::string> seen;
  for (const std::string& path : *files) {
    if (result.Suggestions.size() >= kMaxSuggestions) break;
    try {
      // A file the sandbox refuses is passed over in silence, since the user did not name it.
      TovcSandbox::Check(path, "読み込み");
    } catch (const UsageException&) {
      continue;
    }
    const std::string name(support::FilePath::FileName(path));
    std::optional<geodata::CoordRef> ref;
    std::string source;
    // The data file's own sidecar is no independent evidence, as it may be the very one under
    // question.
    if (EndsWithIgnoreCase(name, ".acrs") && !support::OrdinalIgnoreCaseEquals(name, ownSidecar)) {
      std::string bytes;
      const ReadOutcome outcome = ReadCandidate(path, bytes);
      if (outcome == ReadOutcome::Stop) break;
      if (outcome == ReadOutcome::Skip) continue;
      try {
        ref = geodata::CrsSidecarIO::Decode(support::AsBytes(bytes)).ResolvedCoordRef();
      } catch (const geodata::GeoFileException&) {
        continue;
      }
      source = "acrs";
    } else if (EndsWithIgnoreCase(name, ".prj")) {
      std::string bytes;
      const ReadOutcome outcome = ReadCandidate(path, bytes);
      if (outcome == ReadOutcome::Stop) break;
      if (outcome == ReadOutcome::Skip) continue;
      std::string_view text = bytes;
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      ref = geodata::CrsWkt::CoordRefFromWkt(text);
      source = "prj";
    }
    // Reached by other kinds of files and by sidecars or ".prj" texts that yield no full
    // reference.
    if (!ref) continue;
    const std::string id = CrsArg::Id(*ref);
    // Three ".prj" files with one reference give a single suggestion, while an ".acrs" and a
    // ".prj" with that reference give two. The test comes before the plausibility check, so a
    // repeated candidate is dropped and counted once.
    if (!seen.insert(id + "|" + source).second) continue;
    if (!Plausible(*ref, pairs)) {
      ++result.Dropped;
      continue;
    }
    Json suggestion = Json::object();
    suggestion["crs"] = id;
    suggestion["source"] = source;
    suggestion["from"] = path;
    result.Suggestions.push_back(std::move(suggestion));
  }
  return result;
}

}  // namespace tovc::AcrsAudit
