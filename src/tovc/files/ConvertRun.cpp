// The convert and check commands from the command line to the exit code:
// options checked and every output name decided before anything is written,
// then the files converted on worker threads, then merged, printed and
// logged.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "geodata/CrsSidecarIO.h"
#include "support/AggregateError.h"
#include "support/CommitJournal.h"
#include "support/FilePath.h"
#include "support/Hex.h"
#include "support/IOException.h"
#include "support/InvariantInt.h"
#include "support/Log.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;

// Run rejects a larger --jobs and ConvertAll clamps to the same limit. The number is also spelled
// out in the message of step 8, so the two must change together.
constexpr int kMaxJobs = 64;

// The hidden merge folder carries the process id and start time of its run,
// so that a later merge can tell one left by a killed run from one in use.
std::string MergeFolderName() {
  static const std::uint64_t start = support::CommitJournal::ProcessStartTime(::getpid()).value_or(0);
  // MergeFolderOwner takes this form apart again. If the two stop matching, folders left by killed
  // runs are no longer recognised and stay on disk.
  return ".tovc-merge-" + std::to_string(::getpid()) + "-" + std::to_string(start) + "-" + support::RandomHex(12);
}

// Run sends each line built from this through WarningOf and dereferences the result, so the text
// must keep an opening that WarningOf accepts.
constexpr const char* kStaleMergeFolder = "⚠️ 中断されたまとめ書きの作業フォルダを消しました: ";

// The process id and start time in a merge folder's name
// (".tovc-merge-<pid>-<start>-<12 hex>"); none for any other name.
std::optional<std::pair<std::uint64_t, std::uint64_t>> MergeFolderOwner(std::string_view name) {
  constexpr std::string_view kPrefix = ".tovc-merge-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  // A run of at most maxDigits digits, followed by '-'; none on overflow.
  auto number = [&name](std::size_t maxDigits) -> std::optional<std::uint64_t> {
    // The search gives 0 when no digit comes first and npos when nothing follows the digits. Both
    // are refused before name[digits] is read.
    const std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || digits > maxDigits || name[digits] != '-') {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + digits, value);
    // Twenty digits can exceed 64 bits: 18446744073709551615 still fits, 99999999999999999999 does
    // not, and from_chars reports that as an error.
    if (error != std::errc() || end != name.data() + digits) return std::nullopt;
    name.remove_prefix(digits + 1);
    return value;
  };
  const auto pid = number(10);
  if (!pid) return std::nullopt;
  const auto start = number(20);
  if (!start) return std::nullopt;
  if (name.size() != 12 || name.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  return std::pair{*pid, *start};
}

// Removes the merge folders beside the merge file that runs no longer alive
// left (killed before they could remove them). Only folders of exactly that
// name, of this user, whose run is gone; nothing that merely looks alike.
std::vector<std::string> RemoveStaleMergeFolders(const std::string& parent) {
  std::vector<std::string> lines;
  std::error_code error;
  std::vector<std::string> stale;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto owner = MergeFolderOwner(name);
    if (!owner) continue;
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link with a matching name fails the directory test
    // and its target is left alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto [pid, start] = *owner;
    // Ten digits can be more than a pid_t holds, and the cast below would then ask about some
    // other process.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) continue;
    // A process id can be used again, so the start time decides. For a folder of process 500
    // started at 1000, a process 500 started at 2500 is another one, and the folder is stale. It
    // is also stale when no start time comes back.
    const auto now = support::CommitJournal::ProcessStartTime(static_cast<pid_t>(pid));
    if (now && *now == start) continue;  // its run is alive
    stale.push_back(it->path().string());
  }
  for (const std::string& folder : stale) {
    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    // Only a folder that was removed without error is reported. One that could not be removed is
    // passed over in silence and can be tried again by a later merge.
    if (!failed) {
      lines.push_back(kStaleMergeFolder + folder);
      support::Log::Warn(lines.back());
    }
  }
  return lines;
}

// The extension of a file name with its leading dots taken off.
std::string ExtensionOf(const std::string& path) {
  std::string extension(support::FilePath::Extension(path).value_or(""));
  const std::size_t first = extension.find_first_not_of('.');
  return first == std::string::npos ? std::string() : extension.substr(first);
}

// Case and the choice between '-' and '_' don't matter: "utf-8-bom" becomes "UTF_8_BOM" and
// selects Utf8Bom. An unknown name is treated like a missing one and falls back to SameAsInput.
geodata::OutputEncodingChoice EncodingOf(const std::optional<geodata::CrsSidecar>& sidecar) {
  if (!sidecar || !sidecar->Encoding) return geodata::OutputEncodingChoice::SameAsInput;
  std::string name = support::ToUpperInvariant(*sidecar->Encoding);
  std::replace(name.begin(), name.end(), '-', '_');
  if (name == "UTF8" || name == "UTF_8") return geodata::OutputEncodingChoice::Utf8;
  if (name == "UTF8_BOM" || name == "UTF_8_BOM") return geodata::OutputEncodingChoice::Utf8Bom;
  if (name == "SJIS" || name == "CP932" || name == "SHIFT_JIS" || name == "WINDOWS_31J") {
    return geodata::OutputEncodingChoice::ShiftJis;
  }
  return geodata::OutputEncodingChoice::SameAsInput;
}

// Makes the hidden merge folder beside the merge file: its parents as
// needed, the folder itself new and private. A name that is taken gets a new
// random one, so an existing folder is never reused or removed later.
std::string MakeMergeFolder(const std::string& mergePath, std::vector<std::string>& log) {
  const std::string parent = support::FilePath::Parent(FullPath(mergePath));
  std::filesystem::create_directories(parent);
  log = RemoveStaleMergeFolders(parent);
  // mkdir both tests and creates in one step, so success proves that this run made the folder.
  // Only a taken name is tried again, up to 17 attempts in all; any other error, such as a missing
  // permission, is thrown at once.
  for (int attempt = 0;; ++attempt) {
    const std::string folder = support::FilePath::Join(parent, MergeFolderName());
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST || attempt >= 16) throw std::system_error(errno, std::generic_category(), folder);
  }
}

// Removes the merge folder on every way out of the command once it exists;
// removal errors are ignored, as there is nothing better to do with them.
class MergeFolderGuard {
 public:
  MergeFolderGuard() = default;
  // A copy would hold the same path and delete the folder while the other guard still relied on
  // it.
  MergeFolderGuard(const MergeFolderGuard&) = delete;
  MergeFolderGuard& operator=(const MergeFolderGuard&) = delete;
  ~MergeFolderGuard() { Remove(); }
  void Set(std::string folder) { folder_ = std::move(folder); }
  void Remove() noexcept {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Clearing the path makes a second call do nothing, which matters because Run calls Remove
    // itself and the destructor calls it again.
    folder_.clear();
  }

 private:
  std::string folder_;
};

}  // namespace

// The threads draw plan indexes from one shared counter. Each index is handed out once and its
// result goes to the slot of the same index, so results needs no lock and keeps the order of the
// plans.
std::vector<ConvertCommand::FileResult> ConvertCommand::ConvertAll(const std::vector<Plan>& plans,
                                                                   const RunSettings& settings) {
  std::vector<FileResult> results(plans.size());
  // Merge reads the converted features from memory, so the result sets are asked for only when a
  // merge will really be written.
  const bool keep = settings.MergePath.has_value() && !settings.DryRun;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex errorsLock;
  std::vector<std::exception_ptr> errors;
  const auto work = [&] {
    while (!stop.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= plans.size()) return;
      try {
        results[i] = ConvertOne(plans[i], settings, {}, keep);
      } catch (...) {
        const std::lock_guard<std::mutex> guard(errorsLock);
        errors.push_back(std::current_exception());
        // The other workers finish the file they are on and take no new one. The results are then
        // given up, because the collected exceptions are thrown after the join.
        stop.store(true);
      }
    }
  };
  // There is no use in more threads than files: 8 jobs with 3 plans give 3 workers. With no plans
  // the count is 0, and work returns at its first index.
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(std::clamp(settings.Jobs, 1, kMaxJobs)), plans.size());
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked still finish every file; with none, this
      // thread does the work.
      if (threads.empty()) work();
    }
    // Every started thread must be joined before this function is left: the threads use its locals
    // by reference, and destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads) thread.join();
  }
  if (!errors.empty()) throw support::AggregateError(std::move(errors));
  return results;
}

// Options that don't hold up are thrown as UsageException, while problems with the inputs, the
// planned names or the log path return 2. After the conversion the code comes from ExitCodeOf.
int ConvertCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm,
                        bool check) {
  RunSettings settings;
  // Step 1.
  settings.CommandName = check ? "check" : "convert";
  settings.Check = check;
  const bool json = args.Json();
  settings.DryRun = check || args.HasFlag("--dry-run");
  settings.Overwrite = args.HasFlag("--overwrite");
  std::optional<std::string> formatName = args.Option("--to");
  std::optional<std::string> outFolder = args.Option("--out");
  // For check, --merge is dropped here and --out-acrs further down, so the merge branches below
  // are not entered.
  const std::optional<std::string> mergePath = check ? std::nullopt : args.Option("--merge");
  std::vector<std::string> patterns = positionals;

  if (!shortForm) {
    // Step 2.
    if (!formatName && mergePath) formatName = ExtensionOf(*mergePath);
    if (patterns.empty()) {
      throw UsageException("入力ファイル（パターン）がありません（tovc " + settings.CommandName + " --help）");
    }
    if (!check && !formatName) throw UsageException("出力形式 --to がありません（形式は tovc list formats）");
  } else {
    // Step 3.
    if (patterns.size() < 3) {
      throw UsageException("短縮形は tovc \"<パターン>\"… <形式> <出力フォルダ> です（tovc --help）");
    }
    if (formatName || outFolder) {
      throw UsageException("短縮形では --to・--out は使えません（最後の 2 つが形式と出力フォルダ）");
    }
    outFolder = patterns.back();
    patterns.pop_back();
    formatName = patterns.back();
    patterns.pop_back();
    if (!ParseFormat(*formatName, true)) {
      throw UsageException("最後から 2 番目（" + *formatName +
                           "）が形式名ではありません。短縮形は tovc \"<パターン>\"… <形式> <出力フォルダ> です（形式は tovc list formats）");
    }
  }
  settings.OutputFolder = outFolder;

  // Step 4.
  if (formatName) {
    // The result is dereferenced without a test, so with false as second argument ParseFormat must
    // not come back empty, unlike the calls with true, which are tested.
    const GeoFileFormat format = *ParseFormat(*formatName, false);
    if (!GeoFileFormatInfo::SupportsOutput(format)) {
      throw UsageException(std::string(GeoFileFormatInfo::RawValue(format)) + "（" +
                           std::string(GeoFileFormatInfo::DisplayName(format)) +
                           "）は書き出せない形式です（tovc list formats）");
    }
    settings.Format = format;
  }

  // Step 5.
  if (const auto from = args.Option("--from")) settings.InputRef = CrsArg::Parse(*from);
  const std::optional<std::string> inAcrsPath = args.Option("--in-acrs");
  const std::optional<std::string> outAcrsPath = check ? std::nullopt : args.Option("--out-acrs");
  if (inAcrsPath) settings.CommonSidecar = ReadAcrs(*inAcrsPath, "--in-acrs");
  std::optional<geodata::CrsSidecar> outSidecar;
  if (outAcrsPath) outSidecar = ReadAcrs(*outAcrsPath, "--out-acrs");

  // Step 6.
  settings.Pos2Jgd = CrsArg::Pos2JgdSelection(args, {args.Option("--crs"), args.Option("--from")});

  // Step 7.
  if (const auto crs = args.Option("--crs")) {
    settings.OutputRefs = CrsArg::ParseList(*crs);
  } else if (outSidecar) {
    if (const auto ref = outSidecar->ResolvedCoordRef()) settings.OutputRefs = {*ref};
  }
  if (settings.OutputRefs.empty()) {
    if (!check) {
      throw UsageException(
          "出力の座標系がありません（--crs <座標系> か、座標系の入った --out-acrs <ファイル>。例 "
          "jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677）");
    }
    // check may be run without a target, so JGD2011 geographic stands in and the list is never
    // empty from here on.
    settings.OutputRefs = {geodata::CoordRef{geodata::Datum::Jgd2011, geodata::Zone::Geographic}};
  }

  // Step 8.
  if (const auto jobs = args.Option("--jobs")) {
    const std::optional<std::int32_t> value = support::ParseInvariantInt32(*jobs);
    if (!value || *value < 1 || *value > kMaxJobs) throw UsageException("--jobs は 1〜64 の整数です");
    settings.Jobs = *value;
  }

  // Step 9.
  if (mergePath) {
    if (shortForm || outFolder) {
      throw UsageException("--merge と --out（出力フォルダ）は一緒に使えません（--merge <まとめて書くファイル>）");
    }
    const auto mergeFormat = ParseFormat(ExtensionOf(*mergePath), true);
    if (!mergeFormat) throw UsageException("--merge のファイルの拡張子から形式が分かりません: " + *mergePath);
    // From here a merge always has a format, which step 16 relies on when it dereferences it. A
    // --to that disagrees, such as geojson with "all.kml", is refused.
    if (!settings.Format) settings.Format = *mergeFormat;
    if (*settings.Format != *mergeFormat) {
      throw UsageException("--merge のファイルの形式（" + std::string(GeoFileFormatInfo::RawValue(*mergeFormat)) +
                           "）が --to（" + std::string(GeoFileFormatInfo::RawValue(*settings.Format)) +
                           "）と違います");
    }
    if (!GeoFileFormatInfo::IsMergeable(*settings.Format)) {
      throw UsageException("--merge で 1 つにまとめられるのは kml・kmz・geojson・gpx・dxf・sima です（" +
                           std::string(GeoFileFormatInfo::RawValue(*settings.Format)) +
                           " はファイルごとに書いてください）");
    }
    TovcSandbox::Check(support::FilePath::Parent(FullPath(*mergePath)), "出力フォルダ");
    struct stat st {};
    // Tested before the conversion, so a long run doesn't end in a refusal. A dry run may name an
    // existing file, as it won't write it.
    if (::stat(mergePath->c_str(), &st) == 0 && !settings.Overwrite && !settings.DryRun) {
      throw UsageException("前からあるので書きません: " + *mergePath + "（上書きするときは --overwrite）");
    }
    // The name is drawn again when the folder is made (not in a dry run).
    const std::string parent = support::FilePath::Parent(FullPath(*mergePath));
    // The single outputs go to a hidden folder beside the merge file, so the planning and log
    // checks below have a folder to work with.
    settings.OutputFolder = support::FilePath::Join(parent, MergeFolderName());
    settings.WriteSidecars = false;
    settings.MergePath = mergePath;
  } else {
    settings.WriteSidecars = !args.HasFlag("--no-out-acrs");
  }

  // Step 10.
  const std::optional<std::vector<std::string>> inputs = ExpandInputs(patterns, json, settings.CommandName);
  if (!inputs) return 2;

  // Step 11.
  OutputPlans planned =
      PlanOutputNames(*inputs, check ? std::nullopt : settings.Format, settings.OutputFolder, settings.WriteSidecars);
  if (planned.Error) return JsonOut::Fail(args, settings.CommandName, 2, *planned.Error);

  // Step 12.
  if (settings.OutputFolder) TovcSandbox::Check(*settings.OutputFolder, "出力フォルダ");

  // Step 13.
  const std::optional<std::string> logPath = args.Option("--log");
  if (logPath) {
    TovcSandbox::Check(*logPath, "記録");
    // The log is written last and replaces what is at its path, so one that names a file of this
    // run would put the record over it.
    if (const auto clash = LogOverlap(*logPath, planned.Plans, check ? std::nullopt : settings.Format,
                                      settings.OutputFolder, settings.WriteSidecars, inAcrsPath, outAcrsPath)) {
      return JsonOut::Fail(args, settings.CommandName, 2,
                           "--log が" + *clash + "と同じファイルです。別の名前にしてください: " + *logPath);
    }
  }

  // Step 14.
  MergeFolderGuard mergeGuard;
  std::vector<std::string> mergeLog;
  if (!settings.DryRun && settings.OutputFolder) {
    try {
      if (mergePath) {
        // A new name is drawn here, so the setting has to be replaced before ConvertAll gets the
        // settings.
        settings.OutputFolder = MakeMergeFolder(*mergePath, mergeLog);
        mergeGuard.Set(*settings.OutputFolder);
      } else {
        std::filesystem::create_directories(FullPath(*settings.OutputFolder));
      }
    } catch (const std::system_error& e) {
      throw UsageException("出力フォルダを作れません: " + *settings.OutputFolder + "（" + ReasonOf(e) + "）");
    }
  }

  // Step 15.
  settings.OutputEncoding = EncodingOf(outSidecar);

  // Step 16: the run, then the results.
  std::vector<FileResult> results = ConvertAll(planned.Plans, settings);
  std::optional<Json> merged;
  if (mergePath) {
    // Must come before the results are turned into JSON or printed, because it takes the hidden
    // paths out of them. The folder can go only after it.
    merged = Merge(results, *settings.Format, *mergePath, settings.DryRun, settings.OutputEncoding);
    mergeGuard.Remove();
    if (!mergeLog.empty()) {
      Json warnings = Json::array();
      // Notes on removed stale folders come first, followed by the warnings of the merge itself,
      // which are copied over before the key is replaced.
      for (const std::string& line : mergeLog) warnings.push_back(std::string(*WarningOf(line)));
      if (const auto it = merged->find("warnings"); it != merged->end()) {
        for (const Json& warning : *it) warnings.push_back(warning);
      }
      (*merged)["warnings"] = std::move(warnings);
    }
  }
  const Counts counts = CountResults(results);
  int exitCode = ExitCodeOf(counts);
  Json document = ToJson(settings.CommandName, exitCode, results, counts, settings.DryRun);
  if (merged) {
    // A failed merge turns only a 0 into 1; codes 1, 3 and 5 already report a problem and stay.
    // The document was built with the old code, so its "exit" has to be set again.
    if (merged->contains("error") && exitCode == 0) {
      exitCode = 1;
      document["exit"] = exitCode;
    }
    document["merged"] = *merged;
  }
  if (json) {
    JsonOut::Print(document);
  } else {
    PrintHuman(results, counts, settings.DryRun);
    if (merged) {
      std::ostream& out = TovcConsole::Out();
      if (merged->contains("error")) {
        out << "✕ まとめて書けませんでした: " << (*merged)["error"].get<std::string>() << "\n";
      } else {
        // The choice of key must match the one in Merge, since the other key is absent from the
        // object.
        const char* key = settings.DryRun ? "plannedOutput" : "output";
        out << (settings.DryRun ? "まとめて書く予定" : "まとめて書きました") << ": "
            << (*merged)[key].get<std::string>() << "（" << (*merged)["files"].get<std::int64_t>()
            << " ファイル・地物 " << (*merged)["features"].get<std::int64_t>() << "）\n";
      }
      if (const auto warnings = merged->find("warnings"); warnings != merged->end()) {
        for (const Json& warning : *warnings) out << "    ⚠️ " << warning.get<std::string>() << "\n";
      }
    }
  }
  if (logPath) WriteLog(*logPath, document, results);
  return exitCode;
}

}  // namespace tovc
