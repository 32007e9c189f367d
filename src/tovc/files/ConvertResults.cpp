// The results of convert and check: the merge of all converted files into
// one, the exit code, the JSON document, the lines for people and the record
// written with "--log".

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "formats/GeoFileIO.h"
#include "geodata/GeoFileException.h"
#include "session/CommitFiles.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "tovc/FullPath.h"
#include "tovc/TovcConsole.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;

// The separator goes in only when text already holds something, so leading empty items leave no
// trace: {"", "a"} gives "a", while {"a", ""} with "・" gives "a・".
std::string JoinWith(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

support::Bytes BytesOf(std::string_view text) { return support::Bytes(text.begin(), text.end()); }

}  // namespace

// Folds the "ok" files into one output and reports the outcome in the returned object.
// GeoFileException, IOException and std::system_error end up in its "error" key instead of leaving
// the method, and Run looks for that key to turn exit code 0 into 1. The results themselves are
// changed too, in a dry run as well, and stay changed when the write fails.
Json ConvertCommand::Merge(std::vector<FileResult>& results, GeoFileFormat format, const std::string& mergePath,
                           bool dryRun, geodata::OutputEncodingChoice encoding) {
  const std::string full = FullPath(mergePath);
  Json merged = Json::object();
  merged[dryRun ? "plannedOutput" : "output"] = full;
  merged["format"] = std::string(GeoFileFormatInfo::RawValue(format));
  std::vector<FileResult*> taking;
  std::int64_t features = 0;
  for (FileResult& result : results) {
    if (result.Status != "ok") continue;
    // Run points the output folder of a merge at a hidden folder that it deletes after this call,
    // so paths into it must not be reported. With Output empty, PrintHuman takes its short line
    // for these files and MergedInto names where they went.
    result.Output.reset();
    result.CcqOutput.reset();
    result.AcrsOutput.reset();
    result.MergedInto = full;
    features += result.Features.value_or(0);
    taking.push_back(&result);
  }
  merged["files"] = taking.size();
  merged["features"] = features;
  // "files" and "features" are already set to 0 by now, so a caller finds both keys next to
  // "error".
  if (taking.empty()) {
    merged["error"] = "まとめる地物がありません（変換できたファイルがありません）";
    return merged;
  }
  // ConvertAll passes keep as false in a dry run, so the check of the coordinate systems below
  // belongs to a real merge only.
  if (dryRun) return merged;
  try {
    // The first result set found is the yardstick: each later one must have equal OutputRefs,
    // since the merged file is written with a single set of them.
    const geodata::ConversionResultSet* first = nullptr;
    for (const FileResult* result : taking) {
      if (!result->ResultSet) continue;
      if (first == nullptr) {
        first = &*result->ResultSet;
      } else if (!(result->ResultSet->OutputRefs == first->OutputRefs)) {
        merged["error"] = "ファイルごとに出力の座標系が違うので、1 つにまとめられません（--crs を 1 つにしてください）";
        return merged;
      }
    }
    if (first == nullptr) {
      merged["error"] = "まとめる地物がありません（変換できたファイルがありません）";
      return merged;
    }
    // Everything except the features is taken from the first result set, so its own features are
    // cleared and then added again in turn with the others. The features follow the order of
    // results, which is the order of the plans and not the order in which the threads finished.
    geodata::ConversionResultSet all = *first;
    all.Features.clear();
    for (const FileResult* result : taking) {
      if (!result->ResultSet) continue;
      result->ResultSet->Features.ForEach([&all](const geodata::ConvertedFeature& f) { all.Features.push_back(f); });
    }
    geodata::FileWriteOptions options;
    const auto [textEncoding, label] = geodata::OutputEncodingChoiceExtensions::Resolve(encoding, std::nullopt, format);
    options.Encoding = textEncoding;
    options.EncodingLabel = label;
    options.CsvWriteMode = geodata::CsvWriteMode::Append;
    options.SourceStem = std::string(support::FilePath::NameWithoutExtension(full));
    options.OutputFileName = std::string(support::FilePath::FileName(full));
    // The whole file is built in memory first, so an exception from the writer comes before the
    // old merge file is touched.
    const support::Bytes bytes = formats::GeoFileIO::Write(all, format, options);
    std::string folder(support::FilePath::Folder(full));
    if (!folder.empty()) std::filesystem::create_directories(folder);
    // Through the journaled commit of the conversion's outputs: a full disk
    // or a crash never leaves a truncated merge file in place of the one it
    // was to replace, and an old sidecar of the merge file's name, which
    // would describe another run's data, goes with the old file. A replaced
    // file keeps its permission bits.
    std::optional<mode_t> mode;
    // Only an existing regular file passes on its mode; otherwise mode stays empty. The mask drops
    // the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes
    // 0644.
    if (struct stat st {}; ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    std::vector<std::string> warnings;
    try {
      session::CommitFiles({{full, bytes, mode}}, true, WarningsInto(warnings), support::CurrentFileSystem(),
                           {.WithdrawsOldSidecars = true});
    } catch (...) {
      // Warnings gathered before the failure would be lost with the exception, so they are stored
      // first. The rethrow then reaches the handlers below, and the object can hold both
      // "warnings" and "error".
      if (!warnings.empty()) merged["warnings"] = Json(warnings);
      throw;
    }
    if (!warnings.empty()) merged["warnings"] = Json(warnings);
  } catch (const geodata::GeoFileException& e) {
    merged["error"] = e.what();
  } catch (const support::IOException& e) {
    merged["error"] = e.what();
  } catch (const std::system_error& e) {
    merged["error"] = e.what();
  }
  return merged;
}

// A status other than the two named here counts as failed, so the three counts add up to the
// number of results.
ConvertCommand::Counts ConvertCommand::CountResults(const std::vector<FileResult>& results) {
  Counts counts;
  for (const FileResult& result : results) {
    if (result.Status == "ok") {
      ++counts.Ok;
    } else if (result.Status == "missing_parameters") {
      ++counts.Missing;
    } else {
      ++counts.Failed;
    }
  }
  return counts;
}

// A failure outranks missing parameters. With 2 ok and 1 failed the code is 5, with 0 ok, 4
// missing and 1 failed it is 1, with 3 ok and 1 missing it is 3. No results at all give 0.
int ConvertCommand::ExitCodeOf(const Counts& counts) {
  if (counts.Failed > 0) return counts.Ok > 0 ? 5 : 1;
  return counts.Missing > 0 ? 3 : 0;
}

// The exit code passed in is not final: Run overwrites "exit" in the document and adds "merged"
// afterwards. "dryRun" is present only when it is true.
Json ConvertCommand::ToJson(std::string_view commandName, int exitCode, const std::vector<FileResult>& results,
                            const Counts& counts, bool dryRun) {
  Json document = JsonOut::Envelope(commandName, exitCode);
  if (dryRun) document["dryRun"] = true;
  Json summary = Json::object();
  summary["ok"] = counts.Ok;
  summary["missing"] = counts.Missing;
  summary["failed"] = counts.Failed;
  document["summary"] = summary;
  Json files = Json::array();
  for (const FileResult& result : results) files.push_back(FileJson(result, dryRun));
  document["files"] = files;
  return document;
}

void ConvertCommand::PrintHuman(const std::vector<FileResult>& results, const Counts& counts, bool dryRun) {
  std::ostream& out = TovcConsole::Out();
  for (const FileResult& result : results) {
    if (result.Status == "ok") {
      // Vertex counts and the notes beside them appear only with a feature count, and the counts
      // of vertices without coordinates and of blank heights only when above zero.
      if (result.Output) {
        out << "✓ " << result.Input << " → " << *result.Output;
        if (result.Features) {
          out << "（地物 " << *result.Features << "・頂点 " << result.Vertices.value_or(0);
          if (result.FailedVertices.value_or(0) > 0) out << "・座標なし " << *result.FailedVertices;
          if (result.DroppedHeights.value_or(0) > 0) out << "・高さ空欄 " << *result.DroppedHeights;
          if (result.CcqText) out << "・" << *result.CcqText;
          out << "）";
        }
        if (dryRun) out << "（書き出す予定）";
        out << "\n";
      } else {
        out << "✓ " << result.Input << "（" << result.Format.value_or("") << "・入力 "
            << result.InputCrs.value_or("") << "）\n";
      }
      if (!result.Defaults.empty()) out << "    未設定（形式の既定で読みました）: " << JoinWith(result.Defaults, "・") << "\n";
      for (const std::string& warning : result.Warnings) out << "    ⚠️ " << warning << "\n";
    } else if (result.Status == "missing_parameters") {
      // Different missing ids can share one label, so each label is printed once, in the order
      // first met: A, B, A becomes "A・B". The CSV record lists the ids instead, without this
      // filter.
      std::vector<std::string> labels;
      std::set<std::string> seen;
      for (const auto& item : result.Missing) {
        if (seen.insert(item.second).second) labels.push_back(item.second);
      }
      out << "△ " << result.Input << " 足りない情報: " << JoinWith(labels, "・") << "\n";
      if (result.Hint) out << "    → " << *result.Hint << "\n";
      for (const std::string& warning : result.Warnings) out << "    ⚠️ " << warning << "\n";
    } else {
      out << "✕ " << result.Input << " " << result.Error.value_or("") << "\n";
      for (const std::string& line : result.Log) {
        // The mark is looked for in the text that Unstamped returns, but the line is printed as it
        // was logged.
        const std::string_view text = Unstamped(line);
        if (text.starts_with("❌") || text.starts_with("⚠️")) out << "    " << line << "\n";
      }
    }
  }
  if (dryRun) out << "判定のみ（書き出していません）: ";
  out << "成功 " << counts.Ok << "・不足 " << counts.Missing << "・失敗 " << counts.Failed << "\n";
}

// Runs last in Run. A record that can't be written because of an IOException or std::system_error
// gives a message only and leaves the exit code as it was.
void ConvertCommand::WriteLog(const std::string& logPath, const Json& document,
                              const std::vector<FileResult>& results) {
  try {
    const std::string full = FullPath(logPath);
    const std::string folder(support::FilePath::Folder(full));
    if (!folder.empty()) std::filesystem::create_directories(folder);
    const std::optional<std::string_view> extension = support::FilePath::Extension(full);
    std::string text;
    // The case of the extension doesn't matter, so ".JSON" also gets the document. Any other
    // extension, or none, gets CSV.
    if (extension && support::ToLowerInvariant(*extension) == "json") {
      text = JsonOut::Serialize(document);
    } else {
      // The first three bytes are the UTF-8 byte order mark, which lets spreadsheet programs
      // recognise the encoding. The twelve column names must stay in step with the twelve entries
      // of fields below.
      text = "\xEF\xBB\xBF入力,形式,使った.acrs,入力座標系,出力座標系,地物数,頂点数,結果,不足項目,メッセージ,"
             "座標なし頂点数,高さ空欄数\n";
      for (const FileResult& result : results) {
        std::vector<std::string> ids;
        for (const auto& item : result.Missing) ids.push_back(item.first);
        // An absent count becomes an empty cell, which keeps it apart from a counted 0. The
        // message column holds the error if there is one, otherwise the output path, and is empty
        // for a merged file without an error.
        const std::vector<std::string> fields{
            result.Input,
            result.Format.value_or(""),
            result.Acrs.value_or(""),
            result.InputCrs.value_or(""),
            result.OutputCrs.value_or(""),
            result.Features ? std::to_string(*result.Features) : "",
            result.Vertices ? std::to_string(*result.Vertices) : "",
            result.Status,
            JoinWith(ids, " "),
            result.Error ? *result.Error : result.Output.value_or(""),
            result.FailedVertices ? std::to_string(*result.FailedVertices) : "",
            result.DroppedHeights ? std::to_string(*result.DroppedHeights) : "",
        };
        std::string row;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) row += ",";
          row += Csv(fields[i]);
        }
        text += row + "\n";
      }
    }
    support::FileWriter::Replace(full, BytesOf(text));
  } catch (const support::IOException& e) {
    TovcConsole::Error("tovc: 記録を書けませんでした: " + logPath + "（" + ReasonOf(e) + "）\n");
  } catch (const std::system_error& e) {
    TovcConsole::Error("tovc: 記録を書けませんでした: " + logPath + "（" + ReasonOf(e) + "）\n");
  }
}

}  // namespace tovc
