// The last stage of a run: the CCQ report and the output sidecar beside the
// output, the safe commit of all files together, the result paths and the
// closing lines of the log.

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "formats/CsvFormat.h"
#include "formats/DxfFormat.h"
#include "formats/GfsFormat.h"
#include "formats/GpxFormat.h"
#include "formats/LandXmlFormat.h"
#include "formats/ShapefileFormat.h"
#include "formats/SimaFormat.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "session/CommitFiles.h"
#include "session/FileConversionSession.h"
#include "session/PackedConvertedFeatures.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/IOException.h"
#include "support/Text.h"

namespace session {

using geodata::CoordRef;
using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;

namespace {

std::string Count(std::int64_t n) { return std::to_string(n); }

}  // namespace

void FileConversionSession::RefuseOverwritingInput(const std::vector<std::string>& targets) const {
  std::vector<std::pair<dev_t, ino_t>> sources;
  for (const auto& path : {InputFilePath, InputSidecarPath}) {
    struct stat st{};
    if (path && ::stat(path->c_str(), &st) == 0) sources.emplace_back(st.st_dev, st.st_ino);
  }
  for (const std::string& target : targets) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) continue;
    if (std::find(sources.begin(), sources.end(), std::make_pair(st.st_dev, st.st_ino)) != sources.end()) {
      throw support::IOException("出力が入力と同じファイルになります。出力フォルダかファイル名を変えてください");
    }
  }
}

geodata::CrsSidecar FileConversionSession::MakeOutputSidecar(const geodata::ConversionResultSet& results,
                                                             const geodata::FileWriteOptions& options) {
  std::vector<std::string> notes;
  const CoordRef wgs84{geodata::Datum::Wgs84, geodata::Zone::Geographic};
  CoordRef ref = wgs84;
  std::optional<std::size_t> refIndex;
  const std::size_t count = results.OutputRefs.size();
  if (!GeoFileFormatInfo::IsWgs84Fixed(OutputFormat)) {
    if (RequiresSingleTargetRef() && options.TargetRefIndex >= 0 &&
        static_cast<std::size_t>(options.TargetRefIndex) < count) {
      refIndex = static_cast<std::size_t>(options.TargetRefIndex);
      ref = results.OutputRefs[*refIndex];
    } else {
      if (count > 0) {
        refIndex = 0;
        ref = results.OutputRefs.front();
      }
      if (count > 1) {
        std::vector<std::string> names;
        for (const auto& r : results.OutputRefs) names.push_back(r.DisplayName());
        notes.push_back("列追加方式: " + support::JoinTexts(names, " / ") + " を列で併記");
      }
    }
  }

  std::optional<std::int32_t> resolvedZone;
  if (ref.Zone.IsAuto() && refIndex) {
    results.ForEachPoint([&](const geodata::ConvertedPoint& p) {
      if (*refIndex >= p.Values.size()) return true;
      const auto& v = p.Values[*refIndex];
      if (v && v->ZoneNumber > 0) resolvedZone = v->ZoneNumber;
      return !resolvedZone;
    });
  }

  const bool orthometricOutput =
      GeoFileFormatInfo::HeightDatum(OutputFormat) == geodata::HeightDatum::Orthometric;
  bool hasHeights = false;
  // A packed run answers from its numbers: a walk would make every record.
  if (const auto* packed = dynamic_cast<const PackedConvertedFeatures*>(results.Features.Table())) {
    hasHeights = packed->AnyCompleteHeight(orthometricOutput ? refIndex : std::nullopt);
  } else {
    results.Features.ForEach([&](const geodata::ConvertedFeature& f) {
      if (f.FailedVertexCount != 0) return true;  // not written
      f.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& v) {
        if (hasHeights) return;
        if (v.EllipsoidalHeight) hasHeights = true;
        if (orthometricOutput && refIndex && *refIndex < v.Values.size() && v.Values[*refIndex] &&
            v.Values[*refIndex]->PassedOrthometricHeight) {
          hasHeights = true;
        }
      });
      return !hasHeights;
    });
  }
  const std::optional<geodata::HeightDatum> heightDatum =
      hasHeights ? std::optional(GeoFileFormatInfo::HeightDatum(OutputFormat)) : std::nullopt;

  const auto& input = results.InputSidecar;
  if (input && input->Note && !input->Note->empty()) notes.push_back("入力の補足ファイル note: " + *input->Note);
  const std::string inputDate =
      input && input->Epoch && input->Epoch->SurveyDate ? *input->Epoch->SurveyDate : std::string();
  if (!inputDate.empty()) notes.push_back("入力の観測日: " + inputDate);
  notes.push_back("入力座標系: " + results.InputRef.DisplayName());
  if (!SidecarNote.empty()) notes.push_back(SidecarNote);

  SaveOutputSidecarDefaults();

  const std::optional<std::string> encodingLabel =
      GeoFileFormatInfo::AllowsEncodingChoice(OutputFormat) ? std::optional(options.EncodingLabel) : std::nullopt;
  geodata::CrsSidecar sidecar =
      geodata::CrsSidecar::ForOutput(options.OutputFileName, OutputFormat, ref, resolvedZone, heightDatum,
                                     results.Wgs84GeoidModel, encodingLabel, support::JoinTexts(notes, "。"),
                                     options.DxfXAxisNorth);
  if (sidecar.Epoch) {
    const std::string date = !SurveyDate.empty() ? SurveyDate : inputDate;
    if (!date.empty()) sidecar.Epoch->SurveyDate = date;
    if (!HeightRev.empty()) sidecar.Epoch->HeightRev = HeightRev;
  }
  if ((ref.Datum == geodata::Datum::Jgd2024D || ref.Datum == geodata::Datum::Jgd2024BD) && Pos2JgdChoice) {
    if (!sidecar.Epoch) sidecar.Epoch.emplace();
    sidecar.Epoch->Pos2jgd = Pos2JgdChoice->Id;
  }
  return sidecar;
}

void FileConversionSession::RemoveOldSidecar(const std::string& outputFolder) {
  const std::string name = OutputFileName + ".crs.json";
  const std::string path = support::FilePath::Join(outputFolder, name);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  // Every output is already in place: whatever stops the deletion, the
  // guard's refusal included, leaves the old file and only warns.
  try {
    support::FileAccessGuard::Write(path);
    Files().Delete(path);
    AddLog("旧版の補足ファイル " + name + " を削除しました（拡張子は .acrs に変わりました）");
  } catch (const std::exception& e) {
    AddLog("⚠️ 旧版の補足ファイル " + name + " を消せませんでした: " + e.what());
  }
}

void FileConversionSession::WriteOutputs(Run& run, const std::string& outputFolder,
                                         const geodata::ConversionResultSet& results,
                                         const geodata::FileWriteOptions& options, support::Bytes bytes,
                                         bool byWriter) {
  // 1-3. The files of the run. The output's bytes move into the list: a
  // large output is held once.
  const std::string outputPath = support::FilePath::Join(outputFolder, OutputFileName);
  std::vector<OutputFile> files;
  files.push_back(OutputFile{outputPath, std::move(bytes)});
  std::optional<std::string> reportPath;
  std::optional<std::string> sidecarPath;
  if (NeedsCcqSidecar()) {
    reportPath = support::FilePath::Join(outputFolder, CcqFileName());
    files.push_back(OutputFile{*reportPath, formats::CsvFormat::WriteCcqReport(results, options)});
  }
  if (WritesSidecar) {
    try {
      const geodata::CrsSidecar sidecar = MakeOutputSidecar(results, options);
      support::Bytes encoded = geodata::CrsSidecarIO::Encode(sidecar);
      const std::string path = support::FilePath::Join(outputFolder, geodata::CrsSidecarIO::SidecarFileName(OutputFileName));
      files.push_back(OutputFile{path, std::move(encoded)});
      sidecarPath = path;
    } catch (const geodata::GeoFileException& e) {
      AddLog(std::string("⚠️ 補足ファイル .acrs を書き出せませんでした: ") + e.what());
    }
  }

  // 4-5. The commit; an output must never take the place of what was read.
  std::vector<std::string> targets;
  for (const auto& f : files) targets.push_back(f.Path);
  RefuseOverwritingInput(targets);
  CommitFiles(files, Overwrite, [this](const std::string& line) { AddLog(line); }, Files(),
              {.WithdrawsOldSidecars = true});
  OutputFilePath = outputPath;
  CcqFilePath = reportPath;
  SidecarFilePath = sidecarPath;
  ConversionCompleted = true;

  // 6. The closing lines.
  const GeoFileFormat format = OutputFormat;
  const std::string formatName(GeoFileFormatInfo::DisplayName(format));
  AddLog("✅ 変換完了: " + OutputFileName);
  AddLog("出力形式: " + formatName);
  if (GeoFileFormatInfo::AllowsEncodingChoice(format)) AddLog("出力文字コード: " + options.EncodingLabel);
  if (GeoFileFormatInfo::IsWgs84Fixed(format)) AddLog("座標は WGS84 経緯度で出力しました");
  AddLog("高さの基準: 入力=" +
         std::string(geodata::HeightDatumExtensions::DisplayName(
             run.InputIsOrthometric ? geodata::HeightDatum::Orthometric : geodata::HeightDatum::Ellipsoidal)) +
         " / 出力=" + std::string(geodata::HeightDatumExtensions::DisplayName(GeoFileFormatInfo::HeightDatum(format))));
  DroppedHeightCount = run.GeoidMissCount;
  if (run.GeoidMissCount > 0) {
    AddLog("⚠️ ジオイド高を取得できず高さを空欄にした点: " + Count(run.GeoidMissCount) + "件（入力側）");
  }
  if (format == GeoFileFormat::Sima && byWriter && formats::SimaFormat::LastBlankedHeights > 0) {
    DroppedHeightCount += formats::SimaFormat::LastBlankedHeights;
    AddLog("⚠️ 標高に換算できず Z を空欄にした点: " + Count(formats::SimaFormat::LastBlankedHeights) + "件（出力側）");
  }
  if (format == GeoFileFormat::Dxf && byWriter && formats::DxfFormat::LastWriteSummary) {
    const auto& s = *formats::DxfFormat::LastWriteSummary;
    AddLog("DXF: POINT " + Count(s.Points) + "・LWPOLYLINE 線 " + Count(s.Lines) + "・面 " + Count(s.Polygons) +
           "（X 方向＝" + (DxfXAxisNorth ? "北" : "東") + "・GEODATA " + (s.Geodata ? "あり" : "なし") + "）");
    if (s.NoHeightVertices > 0) AddLog("標高に換算できない点 " + Count(s.NoHeightVertices) + "件は Z=0 で書き出しました");
  }
  if (format == GeoFileFormat::Landxml && byWriter && formats::LandXmlFormat::LastWriteSummary) {
    const auto& s = *formats::LandXmlFormat::LastWriteSummary;
    AddLog("LandXML: CgPoint " + Count(s.Points) + "・PlanFeature 線 " + Count(s.Lines) + "・面 " +
           Count(s.Polygons) + "（穴 " + Count(s.Holes) + " は別の PlanFeature）");
    if (s.NoHeightVertices > 0) {
      AddLog("標高に換算できない頂点 " + Count(s.NoHeightVertices) + "件は elev 無しで書き出しました");
    }
  }
  if (format == GeoFileFormat::Shapefile && formats::ShapefileFormat::LastWriteSummary) {
    const auto& s = *formats::ShapefileFormat::LastWriteSummary;
    const std::string prj = TargetRefIndex >= 0 && static_cast<std::size_t>(TargetRefIndex) < run.OutputRefs.size()
                                ? run.OutputRefs[static_cast<std::size_t>(TargetRefIndex)].DisplayName()
                                : std::string("-");
    AddLog("Shapefile: " + support::JoinTexts(s.Files, "・") + "（.prj: " + prj + "）");
    if (s.Files.size() > 1) {
      AddLog("点・線・面が混ざるので種類ごとの .shp に分けました（Shapefile は 1 ファイル 1 種類）");
    }
    if (s.TruncatedFieldNames > 0) {
      AddLog("⚠️ 列名を 10 バイトに切り詰めた列: " + Count(s.TruncatedFieldNames) +
             "（.dbf の上限）");
    }
    if (s.NoHeightVertices > 0) AddLog("標高に換算できない頂点 " + Count(s.NoHeightVertices) + "件は Z=0 で書き出しました");
    if (s.Skipped > 0) AddLog("⚠️ 幾何を作れなかった地物 " + Count(s.Skipped) + "件は書き出していません");
  }
  if (format == GeoFileFormat::Gfs && formats::GfsFormat::LastWriteSummary) {
    const auto& s = *formats::GfsFormat::LastWriteSummary;
    AddLog("GeoFeatureSet: 座標参照系 " + s.CrsLabel + " / 高さ 標高（TP）");
    if (s.NoHeightVertices > 0) AddLog("標高に換算できない頂点 " + Count(s.NoHeightVertices) + "件は h 無しで書き出しました");
    if (s.Skipped > 0) AddLog("⚠️ 幾何を作れなかった地物 " + Count(s.Skipped) + "件は書き出していません");
  }
  for (const std::string& note :
       geodata::FormatSettings::TakeWriteNotes(format, !byWriter, run.OutputRefs, TargetRefIndex, DxfXAxisNorth)) {
    AddLog(note);
  }
  if (format == GeoFileFormat::Sima && byWriter && formats::SimaFormat::LastWriteSummary) {
    const auto& s = *formats::SimaFormat::LastWriteSummary;
    if (s.Polygons + s.Lines > 0) {
      AddLog("区画（画地データ D00〜D99）を書き出し: 面 " + Count(s.Polygons) + "件・線 " + Count(s.Lines) +
             "件（構成点として追加した A01: " + Count(s.AddedVertices) + "点）");
    }
    if (s.Holes > 0) {
      AddLog("面の穴 " + Count(s.Holes) + "件は別の区画「名前(穴n)」として書き出しました（SIMA の区画は穴を持てないため）");
    }
    if (s.Lines > 0) {
      AddLog("線は始点と終点を結ばない点列の区画として書き出しました（閉じて表示する CAD があれば要報告）");
      AddLog(
          "SIMA の区画は画地（面）のための形式で、線と面を区別できません。線も区画として書くので、この SIMA を読み直すと 3 点以上の線は面になります。");
    }
    if (s.Skipped > 0) AddLog("⚠️ 構成点が足りない区画 " + Count(s.Skipped) + "件は書き出していません");
  }
  if (format == GeoFileFormat::Gpx && byWriter && formats::GpxFormat::LastPolygonsAsTracks > 0) {
    AddLog("面 " + Count(formats::GpxFormat::LastPolygonsAsTracks) + "件は外周を軌跡（trk）として書き出しました");
  }
  const bool pointsOnly = !GeoFileFormatInfo::WritesLinesAndPolygons(format);
  if (pointsOnly && results.HasNonPointFeaturesToFlatten()) {
    AddLog("線・面の地物は全頂点を「地物名#番号」の点として書き出しました（" + formatName + " は点のみ）");
  }
  bool verticesArePoints = false;
  const auto* packed = dynamic_cast<const PackedConvertedFeatures*>(results.Features.Table());
  // A packed feature's vertices are never point features of their own.
  if (pointsOnly && packed == nullptr) {
    results.Features.ForEach([&verticesArePoints](const geodata::ConvertedFeature& f) {
      verticesArePoints = f.Source.VerticesArePoints;
      return !verticesArePoints;
    });
  }
  if (verticesArePoints) {
    AddLog("SIMA の区画は構成点（A01）を点として書き出し済みのため、区画そのものは書き出していません（" + formatName +
           " は点のみ）");
  }
  if (RequiresSingleTargetRef() && TargetRefIndex >= 0 &&
      static_cast<std::size_t>(TargetRefIndex) < run.OutputRefs.size()) {
    AddLog("書き出し座標系: " + run.OutputRefs[static_cast<std::size_t>(TargetRefIndex)].DisplayName());
  }
  if (format == GeoFileFormat::Csv) {
    AddLog("CSV出力方式: " + std::string(geodata::CsvWriteModeExtensions::DisplayName(CsvWriteMode)));
  }
  if (reportPath) AddLog("CCQファイルを出力: " + CcqFileName());
  if (sidecarPath) {
    AddLog("補足ファイルを出力: " + geodata::CrsSidecarIO::SidecarFileName(OutputFileName));
    RemoveOldSidecar(outputFolder);
  }
  const std::size_t complete = packed != nullptr ? packed->CompleteCount() : results.CompleteFeatureCount();
  AddLog("出力地物数: " + Count(static_cast<std::int64_t>(complete)) + "件（頂点 " +
         Count(run.Vertices) + "）× " + Count(static_cast<std::int64_t>(run.OutputRefs.size())) + "座標系");
  if (run.FailedVertices > 0) {
    AddLog("⚠️ 座標を取得できなかった頂点: " + Count(run.FailedVertices) + "件（地物 " + Count(run.FailedFeatures) +
           "件は書き出していません）");
  }
  AddLog("合計 " + TotalCcqDisplay);
}

}  // namespace session
