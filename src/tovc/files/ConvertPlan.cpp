// Planning helpers of convert and check: which files are inputs, where the
// outputs go, and how one file is replaced safely.

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/VelkorTransformer.h"
#include "geodata/CrsSidecarIO.h"
#include "session/CommitFiles.h"
#include "session/FileConversionSession.h"
#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/FullPath.h"
#include "tovc/Glob.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/files/FileCommands.h"

namespace tovc {

namespace FilePath = support::FilePath;

namespace {

// Empty parts are kept: "/a/b" gives "", "a" and "b", and joining with "/" restores the text. The
// parts are views, so the text must outlive them.
std::vector<std::string_view> SplitAtSlash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string OutputFolderOf(const std::string& input, const std::optional<std::string>& outputFolder) {
  return outputFolder ? FullPath(*outputFolder) : FilePath::Parent(FullPath(input));
}

std::string Stem(std::string_view name) { return std::string(FilePath::NameWithoutExtension(name)); }

// Whether the format carries the CCQ in the output itself, asked of a session
// set up as convert sets up every file's session.
bool EmbedsCcq(geodata::GeoFileFormat format) {
  engine::VelkorTransformer transformer;
  session::FileConversionSession probe(transformer);
  probe.OutputFormat = format;
  probe.CsvWriteMode = geodata::CsvWriteMode::Append;
  return probe.EmbedsCcq();
}

// The folder tag of an input: its folder relative to the common folder, or
// its own folder's name when that is the common folder; components joined
// with "_".
std::string FolderTag(const std::string& folder, const std::string& common) {
  std::string_view relative = folder;
  // The root needs its own case: it already ends in the slash that the general case below looks
  // for after the common folder.
  if (common == "/") {
    relative.remove_prefix(std::min<std::size_t>(1, relative.size()));
  } else if (relative.size() >= common.size() &&
             support::OrdinalIgnoreCaseEquals(relative.substr(0, common.size()), common) &&
             (relative.size() == common.size() || relative[common.size()] == '/')) {
    // Drops the common folder and the slash after it: with /data in common, /data/2023/a leaves
    // 2023/a and the tag 2023_a. The test above wants that slash, so /database does not count as
    // lying under /data.
    relative.remove_prefix(std::min(relative.size(), common.size() + 1));
  }
  // An input directly in the common folder has nothing left, so /data itself gives the tag data.
  std::string source = relative.empty() || relative == "." ? std::string(FilePath::FileName(folder))
                                                           : std::string(relative);
  std::string tag;
  for (const std::string_view part : SplitAtSlash(source)) {
    if (part.empty()) continue;
    if (!tag.empty()) tag += '_';
    tag += part;
  }
  return tag;
}

// Counts of keys compared ignoring case.
using KeyCounts = std::unordered_map<std::string, int, support::OrdinalIgnoreCaseHash, support::OrdinalIgnoreCaseEqual>;
using KeySet = std::unordered_set<std::string, support::OrdinalIgnoreCaseHash, support::OrdinalIgnoreCaseEqual>;

// Folders and names run in parallel. Keys ignore case, so a.csv and A.csv in one folder count as
// two of the same, as they would be on a file system that ignores case.
KeyCounts CountKeys(const std::vector<std::string>& folders, const std::vector<std::string>& names) {
  KeyCounts counts;
  for (std::size_t i = 0; i < names.size(); ++i) ++counts[FilePath::Join(folders[i], names[i])];
  return counts;
}

}  // namespace

// Works on whole path components: /data/ab and /data/ac share /data, not /data/a. Components that
// differ only in case count as shared, and the first folder's spelling is kept.
std::string ConvertCommand::CommonDirectory(const std::vector<std::string>& inputs) {
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const std::string& input : inputs) {
    std::string folder = FilePath::Parent(input);
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  if (folders.empty()) return ".";
  // These views point into folders, which must not change from here on.
  std::vector<std::string_view> common = SplitAtSlash(folders.front());
  for (std::size_t i = 1; i < folders.size(); ++i) {
    const std::vector<std::string_view> parts = SplitAtSlash(folders[i]);
    std::size_t shared = 0;
    while (shared < common.size() && shared < parts.size() &&
           support::OrdinalIgnoreCaseEquals(common[shared], parts[shared])) {
      ++shared;
    }
    common.resize(shared);
  }
  std::string joined;
  for (std::size_t i = 0; i < common.size(); ++i) {
    if (i > 0) joined += '/';
    joined += common[i];
  }
  if (!joined.empty()) return joined;
  // Nothing joined means that /a and /b shared only the empty part before the first slash, which
  // is the root, or that relative folders shared nothing.
  return folders.front().starts_with('/') ? "/" : ".";
}

// Names are made unique in steps, each touching only names that still clash: first the source
// extension is added, then the folder tag, then a number. The result holds either a plan for every
// input, in input order, or an Error and no plans.
ConvertCommand::OutputPlans ConvertCommand::PlanOutputNames(const std::vector<std::string>& inputs,
                                                            std::optional<geodata::GeoFileFormat> format,
                                                            const std::optional<std::string>& outputFolder,
                                                            bool writeSidecars) {
  OutputPlans result;
  // Without an output format nothing is to be named, so each input gets a plan without an output
  // name.
  if (!format) {
    for (const std::string& input : inputs) result.Plans.push_back(Plan{input, std::nullopt});
    return result;
  }
  const std::string extension(geodata::GeoFileFormatInfo::FileExtension(*format));
  const std::size_t n = inputs.size();
  std::vector<std::string> folders(n), stems(n), sourceExtensions(n), names(n);
  for (std::size_t i = 0; i < n; ++i) {
    folders[i] = OutputFolderOf(inputs[i], outputFolder);
    stems[i] = Stem(inputs[i]);
    sourceExtensions[i] = std::string(FilePath::Extension(inputs[i]).value_or(""));
    names[i] = stems[i] + "." + extension;
  }
  KeyCounts counts = CountKeys(folders, names);
  for (std::size_t i = 0; i < n; ++i) {
    // With geojson as the extension, a.csv and a.txt both want a.geojson, so they become
    // a_csv.geojson and a_txt.geojson.
    if (counts[FilePath::Join(folders[i], names[i])] > 1) {
      names[i] = stems[i] + "_" + sourceExtensions[i] + "." + extension;
    }
  }
  // Counted again because the new names can clash too: a_csv.txt wants a_csv.geojson, which a.csv
  // has just been given.
  counts = CountKeys(folders, names);
  std::vector<std::string> fullInputs;
  fullInputs.reserve(n);
  for (const std::string& input : inputs) fullInputs.push_back(FullPath(input));
  // Full paths are needed here, so that relative and absolute inputs can be compared for their
  // common folder.
  const std::string common = CommonDirectory(fullInputs);
  std::vector<std::string> tagged = names;
  for (std::size_t i = 0; i < n; ++i) {
    if (counts[FilePath::Join(folders[i], names[i])] <= 1) continue;
    const std::string tag = FolderTag(FilePath::Parent(fullInputs[i]), common);
    if (!tag.empty()) tagged[i] = tag + "_" + stems[i] + "_" + sourceExtensions[i] + "." + extension;
  }
  names = std::move(tagged);
  KeySet taken;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string stem = Stem(names[i]);
    // The first input keeps its name and later ones count up from 2. The stem is fixed before the
    // loop, so the numbers do not pile up: /d/a.csv given twice ends as d_a_csv.geojson and
    // d_a_csv_2.geojson.
    for (int number = 2; !taken.insert(FilePath::Join(folders[i], names[i])).second; ++number) {
      names[i] = stem + "_" + std::to_string(number) + "." + extension;
    }
  }

  // Everything the run would write, with the input that claims it first.
  const bool embedsCcq = EmbedsCcq(*format);
  // The outputs themselves are distinct by now, so a conflict involves at least one side file,
  // such as an output whose name is another output's _ccq.csv.
  std::unordered_map<std::string, std::size_t, support::OrdinalIgnoreCaseHash, support::OrdinalIgnoreCaseEqual>
      claimed;
  std::vector<std::string> conflicts;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> files{FilePath::Join(folders[i], names[i])};
    if (!embedsCcq) files.push_back(FilePath::Join(folders[i], Stem(names[i]) + "_ccq.csv"));
    if (writeSidecars) files.push_back(FilePath::Join(folders[i], names[i] + ".acrs"));
    for (const std::string& file : files) {
      const auto [at, isNew] = claimed.emplace(file, i);
      // Only a name claimed by a different input is a conflict; emplace leaves the first claim in
      // place.
      if (!isNew && at->second != i) {
        conflicts.push_back(file + "（" + inputs[at->second] + " と " + inputs[i] + "）");
      }
    }
  }
  if (!conflicts.empty()) {
    std::string text = "出力名が重なるので何も書きませんでした: ";
    // At most five conflicts are spelled out; with seven, the text ends by counting 2 more.
    for (std::size_t i = 0; i < conflicts.size() && i < 5; ++i) {
      if (i > 0) text += "・";
      text += conflicts[i];
    }
    if (conflicts.size() > 5) text += " ほか " + std::to_string(conflicts.size() - 5) + " 件";
    result.Error = std::move(text);
    return result;
  }
  // A plan holds the bare name; the folder is worked out again from the input and the output
  // folder when it is needed.
  for (std::size_t i = 0; i < n; ++i) result.Plans.push_back(Plan{inputs[i], names[i]});
  return result;
}

// Returns a label for the file the log would collide with, or none. It takes finished plans, since
// the output test needs their names.
std::optional<std::string> ConvertCommand::LogOverlap(std::string_view logPath, const std::vector<Plan>& plans,
                                                      std::optional<geodata::GeoFileFormat> format,
                                                      const std::optional<std::string>& outputFolder,
                                                      bool writeSidecars, const std::optional<std::string>& inAcrs,
                                                      const std::optional<std::string>& outAcrs) {
  const std::string log = FullPath(logPath);
  if (inAcrs && SamePath(log, *inAcrs)) return " --in-acrs ";
  if (outAcrs && SamePath(log, *outAcrs)) return " --out-acrs ";
  for (const Plan& plan : plans) {
    if (SamePath(log, plan.Input)) return "入力";
    // Each candidate path counts, with no test here of whether a sidecar exists there.
    for (const std::string& candidate : geodata::CrsSidecarIO::CandidatePaths(plan.Input)) {
      if (SamePath(log, candidate)) return "入力の補足ファイル";
    }
    if (format && plan.OutputName) {
      const std::string folder = OutputFolderOf(plan.Input, outputFolder);
      const std::string output = FilePath::Join(folder, *plan.OutputName);
      // These names must stay in step with those claimed in PlanOutputNames. The _ccq.csv is
      // compared for every format here, while planning claims it only when the output does not
      // embed the CCQ.
      if (SamePath(log, output) || SamePath(log, FilePath::Join(folder, Stem(*plan.OutputName) + "_ccq.csv")) ||
          (writeSidecars && SamePath(log, output + ".acrs"))) {
        return "出力";
      }
    }
  }
  return std::nullopt;
}

}  // namespace tovc
