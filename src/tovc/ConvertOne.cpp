// The conversion of one planned input of convert and check: load, judge what
// is missing, and write, with every problem of the file turned into its
// result so that one bad file never stops the others.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/NationalMax.h"
#include "engine/VelkorTransformer.h"
#include "geodata/AdditionalInfoDraft.h"
#include "geodata/GeoFileException.h"
#include "session/FileConversionSession.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "tovc/AuditValues.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/FullPath.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;
using geodata::Zone;

// Atomic, so that SetFileHook may store a hook while another thread converts a file. Null means
// that no hook is set, and ConvertSteps then skips the call.
std::atomic<ConvertCommand::Testing::FileHook> fileHook{nullptr};

constexpr std::string_view kDatumLabel = "測地系";
constexpr std::string_view kSystemLabel = "座標の種類（geographic・plane_rectangular・utm）";
constexpr std::string_view kZoneLabel = "系番号（平面直角 1〜19・UTM 51〜56）";

// The ids are joined by a bare comma without a blank. An empty list gives an empty text.
std::string JoinIds(const std::vector<CoordRef>& refs) {
  std::string text;
  for (const CoordRef& ref : refs) {
    if (!text.empty()) text += ",";
    text += CrsArg::Id(ref);
  }
  return text;
}

std::vector<std::string> LastLines(const std::vector<std::string>& lines, std::size_t count) {
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

// The comparison is by the exact text, so two warnings that differ in one character both stay. The
// first one keeps its place in the list.
void AddOnce(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

bool UsesSemiDynamicData(const CoordRef& ref) {
  return ref.Datum == Datum::Jgd2024C || ref.Datum == Datum::Jgd2024BC;
}

// The per-file work of ConvertOne; errors of the file reach the caller,
// which turns the ones that belong to the file into the result.
void ConvertSteps(const ConvertCommand::Plan& plan, const ConvertCommand::RunSettings& settings,
                  const ConvertCommand::SessionCallback& callback, bool keepResultSet,
                  session::FileConversionSession& session, ConvertCommand::FileResult& result) {
  // The hook is loaded once into a local, so a change made between the test and the call cannot
  // turn it null. It runs inside the try of ConvertOne, so an exception caught there becomes this
  // file's result, just as a load error does.
  if (const auto hook = fileHook.load()) hook(plan.Input);

  // Step 2.
  session.LoadFile(plan.Input, false);
  // Without a format nothing later can be judged, so the file ends here with the session's own
  // message, or the general one when it has none. Status is not touched on this path and stays as
  // the result was created.
  if (!session.InputFormat) {
    result.Error = session.ErrorMessage.value_or("形式を判定できませんでした（tovc list formats で読める形式を確かめてください）");
    result.Log = LastLines(session.LogMessages, 8);
    return;
  }
  // Step 3.
  result.Format = std::string(GeoFileFormatInfo::RawValue(*session.InputFormat));
  // A sidecar beside the input is named before the common one. When both are present, step 4
  // changes the text to name the two together.
  result.Acrs = session.InputSidecarPath ? "隣" : settings.CommonSidecar ? "共通" : "なし";
  if (session.UnreadableSidecarPath) {
    result.Acrs = std::string(support::FilePath::FileName(*session.UnreadableSidecarPath)) + "（読めません）" +
                  (settings.CommonSidecar ? "＋共通" : "");
  }
  // Step 4.
  if (settings.CommonSidecar || settings.InputRef) {
    // The draft starts from the common sidecar, or blank without one, and the explicit input
    // reference is applied on top of it. In the other order the sidecar's content would replace
    // that reference.
    geodata::AdditionalInfoDraft draft =
        settings.CommonSidecar ? geodata::AdditionalInfoDraft::FromSidecar(*settings.CommonSidecar)
                               : geodata::AdditionalInfoDraft{};
    if (settings.InputRef) CrsArg::ApplyToDraft(*settings.InputRef, draft);
    session.Draft = draft;
    session.ApplyDraft();
    if (settings.CommonSidecar && session.InputSidecarPath) result.Acrs = "隣＋共通";
  }
  // Steps 5 and 6.
  if (callback) callback(session);
  // Copied before the reference is judged, so a file that ends as missing_parameters still shows
  // its load warnings.
  for (const std::string& warning : session.LoadWarnings) result.Warnings.push_back(warning);
  // Step 7.
  if (session.InputCRSIsUnset()) {
    // The three parts of a reference are reported together. Filling Missing is also what makes
    // step 8 end the file.
    ConvertCommand::AddMissing(result);
  } else {
    result.InputCrs = CrsArg::Id(session.EffectiveInputRef());
    for (const geodata::SidecarStatusRow& row : session.InputSidecarStatus()) {
      // The row of the reference itself is passed over, because InputCrs already reports it. The
      // other missing rows are listed as items for which a default applies.
      if (row.IsMissing && row.Item != "座標参照系") result.Defaults.push_back(row.Item);
    }
  }
  // Step 8.
  if (!result.Missing.empty()) {
    result.Status = "missing_parameters";
    result.Hint = ConvertCommand::MakeHint(plan.Input, result.Missing);
    return;
  }
  // Step 9.
  if (auto reason = session.InputReadinessError()) {
    constexpr std::string_view kChoose = "を選択してください";
    // Only a reason that ends with the prompt to choose something is reworded as a missing column.
    // Any other reason goes into Error unchanged.
    if (reason->size() > 8 && reason->ends_with(kChoose)) {
      std::string stripped;
      // Takes out each occurrence of the prompt, not just the last, so that "Xを選択してください" leaves
      // "X". Copying byte by byte splits no character: in UTF-8 a match can begin only where a
      // character begins.
      for (std::size_t at = 0; at < reason->size();) {
        if (reason->compare(at, kChoose.size(), kChoose) == 0) {
          at += kChoose.size();
        } else {
          stripped += (*reason)[at++];
        }
      }
      *reason = "座標の列が見つかりません（" + stripped + "にあたる列がありません。列名を X・Y や 緯度・経度 にしてください）";
    }
    result.Error = *reason;
    return;
  }
  // Step 10.
  if (settings.Check || !settings.Format) {
    // Check and a run without an output format stop here, before any output name is formed or
    // looked up on disk.
    result.Status = "ok";
    return;
  }
  // Safe to dereference only below step 10, which has returned for an absent format.
  const GeoFileFormat format = *settings.Format;
  const std::string formatName(GeoFileFormatInfo::RawValue(format));
  // Step 11.
  if (!GeoFileFormatInfo::IsWgs84Fixed(format) &&
      std::none_of(settings.OutputRefs.begin(), settings.OutputRefs.end(),
                   [format](const CoordRef& ref) { return GeoFileFormatInfo::CanWrite(format, ref); })) {
    // One writable reference in the list is enough to get past this test, while an empty list
    // fails it. ConvertOne catches the exception, so only this file is marked as failed and the
    // caller goes on.
    throw UsageException(formatName + " に書ける座標系が --crs にありません（" + JoinIds(settings.OutputRefs) +
                         "）。平面直角か UTM を指定してください（例 jgd2011:jp:9。一覧は tovc list crs --format " +
                         formatName + "）");
  }
  // Step 12.
  session.OutputFormat = format;
  session.CsvWriteMode = geodata::CsvWriteMode::Append;
  session.OutputEncodingChoice = settings.OutputEncoding;
  session.NormalizeTargetRefIndex();
  session.WritesSidecar = settings.WriteSidecars;
  session.Overwrite = settings.Overwrite;
  // Without an output folder the result goes beside the input. The input is made a full path
  // before its parent is taken, so that a bare name such as a.csv has a folder too.
  const std::string folder =
      settings.OutputFolder ? FullPath(*settings.OutputFolder) : support::FilePath::Parent(FullPath(plan.Input));
  session.OutputFolder = folder;
  session.OutputFileName = plan.OutputName.value_or("");
  // Step 13.
  const std::vector<CoordRef> outputRefs = session.OutputRefs();
  if (GeoFileFormatInfo::IsWgs84Fixed(format)) {
    result.OutputCrs = CrsArg::Id(CoordRef{Datum::Wgs84, Zone::Geographic});
  } else if (session.RequiresSingleTargetRef() && !outputRefs.empty()) {
    // A negative index is raised to 0 before the cast, since it would otherwise become a huge
    // unsigned number. An index past the end falls back to the first reference: with two
    // references, 5 reports the first and 1 the second.
    const std::size_t index = static_cast<std::size_t>(std::max(0, session.TargetRefIndex));
    result.OutputCrs = CrsArg::Id(index < outputRefs.size() ? outputRefs[index] : outputRefs.front());
  } else {
    result.OutputCrs = JoinIds(outputRefs);
  }
  // Step 14.
  if (GeoFileFormatInfo::IsWgs84Fixed(format) &&
      std::any_of(outputRefs.begin(), outputRefs.end(),
                  [format](const CoordRef& ref) { return !GeoFileFormatInfo::CanWrite(format, ref); })) {
    // Step 11 lets a format that is fixed to WGS84 through whatever references were asked for. The
    // difference is therefore told as a warning, and the file is still written.
    AddOnce(result.Warnings, std::string(GeoFileFormatInfo::DisplayName(format)) +
                                 " は WGS84 の緯度経度でしか書けないので、--crs " + JoinIds(outputRefs) +
                                 " ではなく WGS84 で書きます");
  }
  // One affected reference on either side of the conversion, input or output, is enough for the
  // expiry to be looked up. If no version is found, or the version has no warning, nothing is
  // added.
  if (std::any_of(outputRefs.begin(), outputRefs.end(), UsesSemiDynamicData) ||
      UsesSemiDynamicData(session.EffectiveInputRef())) {
    if (const auto version = engine::NationalMax::VersionOf("jgd2024c", std::nullopt)) {
      if (const auto warning = engine::NationalMax::ExpiryWarning(*version)) AddOnce(result.Warnings, *warning);
    }
  }
  if (const auto choice = session.ResolvePos2JgdForConversion(); choice && choice->Note) {
    AddOnce(result.Warnings, *choice->Note);
  }
  // Step 15.
  const std::string output = support::FilePath::Join(folder, session.OutputFileName);
  // These are the names that step 17 tests. For an output /out/a.csv they are that file,
  // /out/a.csv.acrs, /out/a.csv.crs.json and, unless the session embeds the ccq data, the separate
  // ccq file in the same folder.
  std::vector<std::string> planned{output};
  if (!session.EmbedsCcq()) planned.push_back(support::FilePath::Join(folder, session.CcqFileName()));
  // The sidecar names are the run's either way: written, or, when the run
  // writes none, an old sidecar there goes with the old output.
  planned.push_back(output + ".acrs");
  planned.push_back(output + ".crs.json");
  // Set before the checks below, so that a result refused or skipped by them still names the file
  // it was about.
  result.Output = output;
  // Step 16.
  if (ConvertCommand::SamePath(output, plan.Input)) {
    // This test comes before the one for existing files and does not depend on Overwrite, so
    // --overwrite cannot make a file replace its own input.
    result.Error = "出力が入力と同じファイルになります。--out で別のフォルダを指定してください";
    return;
  }
  // Step 17.
  if (!settings.Overwrite) {
    std::string existing;
    // All taken names are gathered instead of stopping at the first, so one message tells the user
    // everything that is in the way. A single taken name skips the whole file, even when the main
    // output itself is free.
    for (const std::string& file : planned) {
      if (!NameTaken(file)) continue;
      if (!existing.empty()) existing += "・";
      existing += support::FilePath::FileName(file);
    }
    if (!existing.empty()) {
      result.Status = "skipped_exists";
      result.Error = "前からあるので書きませんでした: " + existing + "（上書きするときは --overwrite）";
      return;
    }
  }
  // A dry run ends only after the checks for the same file and for existing files, so it reports
  // these outcomes as a real run would. The counts come from the loaded input, since nothing has
  // been converted.
  if (settings.DryRun) {
    result.Status = "ok";
    result.Features = session.PointCount();
    result.Vertices = static_cast<std::int64_t>(session.InputFeatures.VertexCount());
    return;
  }
  if (session.ConvertFile()) {
    result.Status = "ok";
    // Stays 0 when the session holds no results, and then no warning about vertices is added.
    std::int64_t failedVertices = 0;
    if (session.LastResults) {
      // One feature at a time: a large CSV run keeps its features compact.
      session.LastResults->Features.ForEach(
          [&failedVertices](const geodata::ConvertedFeature& feature) { failedVertices += feature.FailedVertexCount; });
    }
    // The move has to follow the loop above, which still reads the features. Without keepResultSet
    // the results are destroyed together with the session.
    if (keepResultSet) result.ResultSet = std::move(session.LastResults);  // the session ends here
    for (const std::string& warning : session.Warnings) result.Warnings.push_back(warning);
    result.FailedVertices = failedVertices;
    result.DroppedHeights = session.DroppedHeightCount;
    if (failedVertices > 0) {
      AddOnce(result.Warnings, "座標を変換できなかった頂点が " + std::to_string(failedVertices) + " 点あります");
    }
    // The path planned in step 15 is replaced by the one the session reports after writing.
    result.Output = session.OutputFilePath;
    result.CcqOutput = session.CcqFilePath;
    result.AcrsOutput = session.SidecarFilePath;
    result.Features = session.PointCount();
    result.Vertices = static_cast<std::int64_t>(session.InputFeatures.VertexCount());
    if (!session.TotalCcqDisplay.empty()) result.CcqText = session.TotalCcqDisplay;
    result.Pos2jgd = session.Pos2JgdChoice;
    // A successful file carries its log only when TOVC_TRACE is exactly "1". The null test must
    // come first, because a string_view cannot be built from a null pointer.
    const char* trace = std::getenv("TOVC_TRACE");
    if (trace != nullptr && std::string_view(trace) == "1") result.Log = session.LogMessages;
  } else {
    result.Status = "failed";
    result.Error = session.ErrorMessage.value_or("変換できませんでした");
    result.Log = LastLines(session.LogMessages, 8);
    // Step 15 has already stored the planned path, and a failed file must not name an output.
    result.Output.reset();
  }
}

// The warning lines of the session's log ("⚠️ …") that the result does not
// hold yet, so that no warning of loading or converting stays in the log
// alone. The closing count of vertices without a position is left out: the
// result's own count and warning say it.
void AddLogWarnings(const session::FileConversionSession& session, ConvertCommand::FileResult& result) {
  constexpr std::string_view kFailedVertices = "座標を取得できなかった頂点: ";
  for (const std::string& line : session.LogMessages) {
    // The stamp is removed first so that the warning sign is looked for at the start of the
    // message proper. Lines without it give no value and are skipped.
    const auto warning = ConvertCommand::WarningOf(ConvertCommand::Unstamped(line));
    if (!warning || warning->starts_with(kFailedVertices)) continue;
    AddOnce(result.Warnings, std::string(*warning));
  }
}

}  // namespace

// Passing null removes the hook. The change reaches each file whose ConvertSteps has not yet
// loaded the hook.
void ConvertCommand::Testing::SetFileHook(FileHook hook) { fileHook.store(hook); }

// Prepares a session for one file, runs ConvertSteps and turns the listed exceptions into a failed
// result. Other types, such as std::bad_alloc, pass on to the caller and can end the whole run.
ConvertCommand::FileResult ConvertCommand::ConvertOne(const Plan& plan, const RunSettings& settings,
                                                      const SessionCallback& callback, bool keepResultSet) {
  FileResult result;
  result.Input = plan.Input;
  // Declared before the session that is built on it, so that it is destroyed after the session.
  engine::VelkorTransformer transformer;
  session::FileConversionSession session(transformer);
  // The first reference becomes the main one and the rest the additional ones: of A, B and C, A is
  // main and B and C are additional. The test guards front() and begin() + 1, which are undefined
  // on an empty list.
  if (!settings.OutputRefs.empty()) {
    session.MainOutputRef = settings.OutputRefs.front();
    session.AdditionalOutputRefs.assign(settings.OutputRefs.begin() + 1, settings.OutputRefs.end());
  }
  session.Pos2JgdSetting = settings.Pos2Jgd;
  const auto failed = [&](std::string error) {
    result.Status = "failed";
    result.Error = std::move(error);
  };
  // Adds the end of the log to the message, which a usage error does without because its text
  // already tells the user what to change. The session lives outside the try, so its log can still
  // be read after an exception.
  const auto unreadable = [&](const std::string& message) {
    failed("読めませんでした（" + message + "）");
    result.Log = LastLines(session.LogMessages, 8);
  };
  try {
    ConvertSteps(plan, settings, callback, keepResultSet, session, result);
  } catch (const UsageException& e) {
    failed(e.what());
  } catch (const geodata::GeoFileException& e) {
    unreadable(e.what());
  } catch (const support::IOException& e) {
    unreadable(e.what());
  } catch (const std::system_error& e) {
    // Also std::filesystem::filesystem_error.
    unreadable(e.what());
  } catch (const std::logic_error& e) {
    // Invalid operations, and argument errors such as a POS2JGD version in
    // one file's sidecar that the pack does not hold: they concern this file
    // only, so the others still run and are reported.
    unreadable(e.what());
  } catch (const nlohmann::json::exception& e) {
    unreadable(e.what());
  }
  // A failed file shows the warning lines of its log already.
  if (result.Status == "ok" || result.Status == "missing_parameters") AddLogWarnings(session, result);
  return result;
}

// The ids must match those MissingJson compares with, because the type and the limits of an item
// are chosen by id alone.
void ConvertCommand::AddMissing(FileResult& result) {
  result.Missing.emplace_back("crs.datum", std::string(kDatumLabel));
  result.Missing.emplace_back("crs.system", std::string(kSystemLabel));
  result.Missing.emplace_back("crs.zone", std::string(kZoneLabel));
}

// Describes one missing item so that a program can ask for it. For crs.zone this gives an integer
// from 1 to 56 that is not required. The bounds span both number ranges, and the label tells them
// apart. An unknown id gets no type and counts as required.
Json ConvertCommand::MissingJson(std::string_view id, std::string_view label) {
  Json item = Json::object();
  item["id"] = std::string(id);
  item["label"] = std::string(label);
  if (id == "crs.datum") {
    item["type"] = "enum";
    item["values"] = Json::array({"Tokyo", "JGD2000", "JGD2011", "JGD2024", "WGS84"});
  } else if (id == "crs.system") {
    item["type"] = "enum";
    item["values"] = Json::array({"geographic", "plane_rectangular", "utm"});
  } else if (id == "crs.zone") {
    item["type"] = "integer";
    item["min"] = 1;
    item["max"] = 56;
  }
  // A geographic reference has no zone number, so the zone cannot be demanded before the system is
  // known.
  item["required"] = id != "crs.zone";
  return item;
}

// Builds a command line the user can paste, with a reference guessed from the file's own numbers.
// A file that yields no pairs keeps the first example, because Plausible would be true for an
// empty list and prove nothing.
std::string ConvertCommand::MakeHint(const std::string& inputPath, const std::vector<MissingItem>&) {
  const std::vector<AcrsAudit::CoordinatePair> values = AcrsAudit::RawValues(inputPath);
  std::string guess = "jgd2011:jp:9";
  if (!values.empty()) {
    // The first plausible candidate wins, so the order matters when the numbers would suit more
    // than one: plane zone 9, then UTM 54, then geographic. If none fits, a placeholder stands
    // where the user must fill in the reference.
    if (AcrsAudit::Plausible(CoordRef{Datum::Jgd2011, Zone::Jp(9)}, values)) {
      guess = "jgd2011:jp:9";
    } else if (AcrsAudit::Plausible(CoordRef{Datum::Jgd2011, Zone::Utm(54)}, values)) {
      guess = "jgd2011:utm:54";
    } else if (AcrsAudit::Plausible(CoordRef{Datum::Jgd2011, Zone::Geographic}, values)) {
      guess = "jgd2011:geographic";
    } else {
      guess = "<座標系>";
    }
  }
  return "tovc acrs set " + Quote(inputPath) + " --crs " + guess + "（値は例） または --from " + guess;
}

std::string ConvertCommand::Quote(std::string_view text) {
  // Any blank would split the path when the hint is pasted into a shell.
  if (text.find_first_of(" \t") == std::string_view::npos) return std::string(text);
  // The path my data.csv is put in double quotes, while data.csv has come back unchanged above.
  return "\"" + std::string(text) + "\"";
}

// Runs the same steps as convert, but Check ends them at step 10, so nothing is written. The
// output reference set here only fills the session's main reference, as step 11 is not reached.
Json ConvertCommand::CheckFile(const std::string& path, const SessionCallback& callback,
                               const std::optional<geodata::CoordRef>& inputRef,
                               const std::optional<geodata::CrsSidecar>& sidecar) {
  RunSettings settings;
  settings.CommandName = "check";
  settings.OutputRefs = {CoordRef{Datum::Jgd2011, Zone::Geographic}};
  settings.InputRef = inputRef;
  settings.CommonSidecar = sidecar;
  settings.DryRun = true;
  settings.Check = true;
  return FileJson(ConvertOne(Plan{FullPath(path), std::nullopt}, settings, callback, false), true);
}

}  // namespace tovc
