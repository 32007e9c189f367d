// What the file and the calculation commands share about their input files:
// patterns expanded into inputs, sidecars named by an option, and the JSON
// and text forms of one file's result.

#include "tovc/FileInputs.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "geodata/CrsSidecarIO.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "tovc/FullPath.h"
#include "tovc/Glob.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"

namespace tovc {

namespace FilePath = support::FilePath;

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A file's identity on disk; two spellings of one file share it.
struct InputId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const InputId&) const = default;
};

struct InputIdHash {
  std::size_t operator()(const InputId& id) const noexcept {
    // A collision costs only time, since the set still compares both fields for equality. Unsigned
    // overflow in the product wraps and is well defined.
    return std::hash<std::uint64_t>{}(id.Device * 0x9E3779B97F4A7C15ull ^ id.Inode);
  }
};

void ReportNoMatch(const std::string& message, bool json, std::string_view commandName) {
  if (json) {
    JsonOut::PrintError(commandName, 2, message);
  } else {
    TovcConsole::Error("tovc: " + message + "\n");
  }
}

std::string NoMatchMessage(const std::string& pattern) {
  std::string message = "当たるファイルがありません: " + pattern;
  struct stat st {};
  // A folder named without a wildcard is a likely reason for finding nothing, so the message then
  // adds patterns that reach its files.
  if (!Glob::HasWildcard(pattern) && ::stat(pattern.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = pattern;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    message += "（フォルダです。中のファイルは \"" + folder + "/*\"、下のフォルダも含めるなら \"" + folder + "/**\"）";
  }
  return message;
}

void Put(Json& object, const char* key, const std::optional<std::string>& value) {
  // An absent value leaves the key out altogether; no null is written.
  if (value) object[key] = *value;
}

Json TextArray(const std::vector<std::string>& items) {
  Json array = Json::array();
  for (const std::string& item : items) array.push_back(item);
  return array;
}

}  // namespace

bool ConvertCommand::IsCompanionFile(std::string_view path) {
  const std::string name = support::ToLowerInvariant(FilePath::FileName(path));
  if (EndsWith(name, ".acrs") || EndsWith(name, ".crs.json") || EndsWith(name, "_ccq.csv")) return true;
  // A sidecar backup: ".acrs.bak" and an optional number.
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  // The trailing digits were cut first, so "Data.ACRS.bak12" is compared as "data.acrs.bak". A
  // name made up only of digits ends up empty and does not match.
  return EndsWith(std::string_view(name).substr(0, end), ".acrs.bak");
}

std::optional<std::vector<std::string>> ConvertCommand::ExpandInputs(const std::vector<std::string>& patterns,
                                                                     bool json, std::string_view commandName) {
  std::vector<std::string> inputs;
  // Repetitions are found by the file itself, never by a case-folded name:
  // on Linux "A.csv" and "a.csv" are two files and both must be converted.
  std::unordered_set<InputId, InputIdHash> takenFiles;
  // Fallback for matches that stat cannot identify: they stay in the list and are told apart by
  // their exact path.
  std::unordered_set<std::string> takenPaths;
  for (const std::string& pattern : patterns) {
    // The pattern is checked before Glob::Expand sees it, and the resulting matches are checked
    // one by one further down.
    TovcSandbox::CheckPattern(pattern);
    std::vector<std::string> matches = Glob::Expand(pattern);
    // A companion file named outright is kept. A wildcard that matches nothing but companions ends
    // up empty and is reported as having no match.
    if (Glob::HasWildcard(pattern)) std::erase_if(matches, [](const std::string& m) { return IsCompanionFile(m); });
    if (matches.empty()) {
      ReportNoMatch(NoMatchMessage(pattern), json, commandName);
      // The inputs gathered from earlier patterns are given up as well, so the caller gets the
      // whole list or none.
      return std::nullopt;
    }
    for (const std::string& match : matches) TovcSandbox::Check(match, "入力");
    for (std::string& match : matches) {
      struct stat st {};
      // stat follows symbolic links, so a link and its target share one identity and count once.
      // The spelling met first is the one kept.
      if (::stat(match.c_str(), &st) == 0) {
        if (!takenFiles.insert(InputId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})
                 .second) {
          continue;
        }
      } else if (!takenPaths.insert(match).second) {
        continue;
      }
      inputs.push_back(std::move(match));
    }
  }
  return inputs;
}

bool ConvertCommand::SamePath(std::string_view a, std::string_view b) {
  const auto real = [](std::string_view path) {
    std::string full = FullPath(path);
    std::optional<std::string> resolved = TovcSandbox::RealPath(full);
    return resolved ? std::move(*resolved) : full;
  };
  // Compares paths, not inodes: two hard links to one file differ here, although ExpandInputs
  // counts them as one input.
  return real(a) == real(b);
}

geodata::CrsSidecar ConvertCommand::ReadAcrs(const std::string& path, std::string_view optionName) {
  // Stands before the first access to the file and outside the try block, so a refusal leaves with
  // its own message and not as a read error.
  TovcSandbox::Check(path, optionName);
  // Declared outside the try block because Decode reads it after the block has closed.
  std::string bytes;
  try {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
    // Caught before reading because opening a named pipe could block, and a folder gets a clearer
    // reason this way.
    if (!S_ISREG(st.st_mode)) throw support::IOException("ファイルではありません");
    // Tested ahead of the read so that an oversized file gets its own reason. A file of exactly
    // the cap still passes.
    if (st.st_size > support::SmallFile::kDefaultCap) throw support::IOException("16 MiB を超えています");
    const std::optional<std::string> read = support::SmallFile::TryReadBytes(path, support::SmallFile::kDefaultCap);
    if (!read) {
      // errno may be 0 after a failed read, and an error built from 0 would describe success, so
      // EIO takes its place.
      const int error = errno != 0 ? errno : EIO;
      throw std::system_error(error, std::generic_category(), path);
    }
    bytes = *read;
  } catch (const support::IOException& e) {
    throw UsageException(std::string(optionName) + " の補足ファイルを読めません: " + path + "（" + ReasonOf(e) + "）");
  } catch (const std::system_error& e) {
    throw UsageException(std::string(optionName) + " の補足ファイルを読めません: " + path + "（" + ReasonOf(e) + "）");
  }
  // Kept outside the try block so that decoding errors are not reworded as read errors.
  return geodata::CrsSidecarIO::Decode(support::BytesView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string ConvertCommand::ReasonOf(const std::exception& error) {
  // what() of a system_error also carries the path it was built with. The callers print the path
  // themselves, so only the text of the code is taken.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return support::SmallFile::Reason(error);
}

Json ConvertCommand::FileJson(const FileResult& result, bool dryRun) {
  Json object = Json::object();
  object["file"] = result.Input;
  object["status"] = result.Status;
  Put(object, "format", result.Format);
  // The same member appears under either name, so in a dry run a reader cannot take a planned name
  // for a written file.
  Put(object, dryRun ? "plannedOutput" : "output", result.Output);
  Put(object, "mergedInto", result.MergedInto);
  Put(object, "ccqOutput", result.CcqOutput);
  Put(object, "acrsOutput", result.AcrsOutput);
  Put(object, "acrs", result.Acrs);
  Put(object, "inputCrs", result.InputCrs);
  Put(object, "outputCrs", result.OutputCrs);
  // The counts are tested for presence and not for their value, so a count of 0 is still printed.
  if (result.Features) object["features"] = *result.Features;
  if (result.Vertices) object["vertices"] = *result.Vertices;
  if (result.FailedVertices) object["failedVertices"] = *result.FailedVertices;
  if (result.DroppedHeights) object["droppedHeights"] = *result.DroppedHeights;
  Put(object, "ccq", result.CcqText);
  if (result.Pos2jgd) {
    Json pos2jgd = Json::object();
    pos2jgd["version"] = result.Pos2jgd->Id;
    pos2jgd["name"] = "pos2jgd " + result.Pos2jgd->Id;
    pos2jgd["validPeriod"] = result.Pos2jgd->PeriodText;
    pos2jgd["source"] = result.Pos2jgd->Source;
    if (result.Pos2jgd->Note) pos2jgd["note"] = *result.Pos2jgd->Note;
    object["pos2jgd"] = pos2jgd;
  }
  // Empty lists are left out like absent values, so a reader must take a missing key as "none".
  if (!result.Missing.empty()) {
    Json missing = Json::array();
    for (const auto& [id, label] : result.Missing) missing.push_back(MissingJson(id, label));
    object["missing"] = missing;
  }
  Put(object, "hint", result.Hint);
  if (!result.Defaults.empty()) object["defaults"] = TextArray(result.Defaults);
  if (!result.Warnings.empty()) object["warnings"] = TextArray(result.Warnings);
  Put(object, "error", result.Error);
  if (!result.Log.empty()) object["log"] = TextArray(result.Log);
  return object;
}

std::optional<std::string_view> ConvertCommand::WarningOf(std::string_view line) {
  constexpr std::string_view kWarning = "⚠️ ";
  if (!line.starts_with(kWarning)) return std::nullopt;
  // The length is in bytes, which fits the UTF-8 prefix. The result is a view into line and must
  // not outlive it.
  return line.substr(kWarning.size());
}

std::function<void(const std::string& line)> ConvertCommand::WarningsInto(std::vector<std::string>& lines) {
  // lines is captured by reference, so the vector must outlive the returned function. The warning
  // is copied into it, so the log line itself may go away.
  return [&lines](const std::string& line) {
    if (const auto warning = WarningOf(line)) lines.emplace_back(*warning);
  };
}

std::string_view ConvertCommand::Unstamped(std::string_view line) {
  if (line.starts_with('[')) {
    // Cuts at the first "] ", so "[12:34:56] done" gives "done". What stands inside the brackets
    // is not checked, and a line without "] " comes back whole.
    const std::size_t end = line.find("] ");
    if (end != std::string_view::npos) return line.substr(end + 2);
  }
  return line;
}

std::string ConvertCommand::Csv(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // The extra quote goes in ahead of the original one: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tovc
