// Converting a loaded input: the checks before a run, the feature loop with
// progress and cancelling, the warnings, and the choice of how the output
// bytes are made (in-place rewrite, plain copy or the format's writer).

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "formats/CsvFormat.h"
#include "formats/DmsFormatter.h"
#include "formats/DxfFormat.h"
#include "formats/GeoFileIO.h"
#include "formats/GfsFormat.h"
#include "formats/InPlaceRewrite.h"
#include "formats/GpxFormat.h"
#include "formats/LandXmlFormat.h"
#include "formats/ShapefileFormat.h"
#include "formats/SimaFormat.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/FixedDecimal.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoFileException.h"
#include "support/IOException.h"
#include "support/Text.h"
#include "session/CsvConvertedPoints.h"
#include "session/FileConversionSession.h"
#include "session/PackedConvertedFeatures.h"
#include "session/InputFile.h"

namespace session {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;
using geodata::GeoPointRecord;
namespace FilePath = support::FilePath;

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(50);

const CoordRef kWgs84Geographic{Datum::Wgs84, geodata::Zone::Geographic};

// Clears IsConverting however the run ends.
class ConvertingFlag {
 public:
  explicit ConvertingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ConvertingFlag() { flag_ = false; }
  ConvertingFlag(const ConvertingFlag&) = delete;
  ConvertingFlag& operator=(const ConvertingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// ---- Checks ---------------------------------------------------------------------

std::optional<std::string> FileConversionSession::InputReadinessError() const {
  if (!IsCsvLoaded() || InputCRSIsUnset()) return std::nullopt;
  if (auto e = CsvColumnsMissingError()) return e;
  if (auto e = MixedZoneError()) return e;
  const CoordRef input = EffectiveInputRef();
  if (!Columns.MeshCode.empty() && input.IsProjected()) {
    return "メッシュコード列を座標にするときは、入力座標系を地理座標（緯度経度・JGD2011）にしてください。いまは " +
           input.DisplayName() + " です";
  }
  return std::nullopt;
}

bool FileConversionSession::ConvertFile() {
  // 1-2
  if (!InputFilePath || !InputFormat) {
    ErrorMessage = "入力ファイルが選択されていません";
    return false;
  }
  if (!GeoFileFormatInfo::SupportsOutput(OutputFormat)) {
    ErrorMessage = geodata::GeoFileException::WriteUnsupported(OutputFormat).what();
    return false;
  }
  const auto fail = [this](std::string message, bool logged, bool opensInfo = false) {
    if (logged) AddLog("❌ " + message);
    if (opensInfo) ErrorOpensAdditionalInfo = true;
    ErrorMessage = std::move(message);
    return false;
  };
  // 3
  if (InputCRSIsUnset()) {
    return fail(
        "入力座標系が未設定です。補足ファイル .acrs を入力ファイルの隣に置くか、「追加情報を入力」で座標参照系を指定してください",
        true, true);
  }
  // 4
  if (auto e = CsvColumnsMissingError()) return fail(*e, false);
  if (IsCsvLoaded()) {
    if (auto e = MixedZoneError()) return fail(*e, false);
    // 5
    if (OutputFormat == GeoFileFormat::Csv && CsvWriteMode == geodata::CsvWriteMode::Direct &&
        (Columns.North.empty() || Columns.East.empty())) {
      return fail(
          "「直接書き換え」には書き戻す座標列（緯度・経度、または X・Y）の選択が必要です。メッシュコード列から座標を作るときは「列を追加」を選んでください",
          true);
    }
    const CoordRef input = EffectiveInputRef();
    if (!Columns.MeshCode.empty() && input.IsProjected()) {
      return fail("メッシュコード列を座標にするときは、入力座標系を地理座標（緯度経度・JGD2011）にしてください。いまは " +
                      input.DisplayName() + " です",
                  true, true);
    }
  }
  // 6
  if (OutputFileName.empty()) return fail("出力ファイル名を入力してください", false);
  if (!OutputFolder) return fail("出力フォルダーが選択されていません", false);
  if (GeoFileFormatInfo::IsProjectedOnly(OutputFormat) && ProjectedOutputRefs().empty()) {
    return fail("SIMA出力には平面直角座標系（○系）の出力座標系が必要です。変換画面で系を追加してください。", false);
  }
  // 7
  const engine::DatabaseReadiness readiness = transformer_.DatabaseReadiness();
  if (!readiness.Ready) {
    return fail(support::JoinTexts(readiness.Failed, "、") +
                    " を読めないので変換を中止しました。アプリを終了して開き直してください。",
                true);
  }
  // 8
  try {
    Pos2JgdChoice = ResolvePos2JgdForConversion();
  } catch (const std::invalid_argument& e) {
    return fail(e.what(), true);
  }
  transformer_.SetPos2JgdId(Pos2JgdChoice ? std::optional<std::string>(Pos2JgdChoice->Id) : std::nullopt);
  // 9-12
  ConvertingFlag converting(IsConverting);
  CancelRequested = false;
  if (Progress) Progress(0);
  ConversionCompleted = false;
  LastResults.reset();
  DroppedHeightCount = 0;
  AddLog("変換開始: " + std::to_string(PointCount()) + "点, " +
         std::string(GeoFileFormatInfo::DisplayName(*InputFormat)) + " → " +
         std::string(GeoFileFormatInfo::DisplayName(OutputFormat)) + ", 出力座標系" +
         std::to_string(OutputRefs().size()) + "系");
  if (Pos2JgdChoice) {
    AddLog("定常時地殻変動補正（jgd2024d）: " + Pos2JgdChoice->Label + "・" + Pos2JgdChoice->Source + "から");
    if (Pos2JgdChoice->Note) AddLog("⚠️ " + *Pos2JgdChoice->Note);
  }
  PerformConversion(*OutputFolder);
  return !ErrorMessage.has_value();
}

// ---- Small steps ------------------------------------------------------------------

std::optional<std::int32_t> FileConversionSession::IndexOrNull(const std::vector<std::string>& headers,
                                                               const std::string& text) {
  const auto it = std::find(headers.begin(), headers.end(), text);
  if (it == headers.end()) return std::nullopt;
  return static_cast<std::int32_t>(it - headers.begin());
}

bool FileConversionSession::IsFarFromZone(const CoordRef& reference, double latitude, double longitude) {
  double central = 0;
  if (reference.Zone.Kind == geodata::ZoneKind::Jp) {
    const auto origin = geodata::GaussKrugerProjection::Origin(reference.Zone.Number);
    if (!origin) return false;
    central = origin->Longitude;
  } else if (reference.Zone.Kind == geodata::ZoneKind::Utm) {
    central = 6.0 * reference.Zone.Number - 183.0;
  } else {
    return false;
  }
  return std::fabs(longitude - central) * std::cos(latitude * M_PI / 180.0) * 111.32 > 250.0;
}

std::optional<double> FileConversionSession::Ellipsoidal(std::optional<double> height,
                                                         std::optional<double> geoidHeight) {
  if (height && geoidHeight) return *height + *geoidHeight;
  return height;
}

bool FileConversionSession::CancelAt(Run& run, std::size_t i, std::size_t n) {
  const auto now = std::chrono::steady_clock::now();
  if (now - run.LastCheck <= kProgressInterval) return false;
  run.LastCheck = now;
  if (Progress) Progress(static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n, 1)));
  return CancelRequested.load();
}

void FileConversionSession::AddToTotal(Run& run, const geodata::Ccq& ccq) {
  run.Total += ccq;
  if (ccq.EmptySteps > 0) ++run.UncorrectedVertices;
}

bool FileConversionSession::CountVertex(Run& run, const geodata::ConvertedPoint& v) {
  ++run.Vertices;
  if (!v.Wgs84Latitude || !v.Wgs84Longitude) return false;
  for (std::size_t k = 0; k < run.OutputRefs.size(); ++k) {
    if (IsFarFromZone(run.OutputRefs[k], *v.Wgs84Latitude, *v.Wgs84Longitude)) ++run.FarCounts[k];
  }
  for (std::size_t k = 0; k < run.WrittenRefs.size(); ++k) {
    for (const auto& gap : transformer_.QuakeGaps(run.InputRef, run.WrittenRefs[k], *v.Wgs84Latitude, *v.Wgs84Longitude)) {
      ++run.GapCounts[{k, gap.Text, !gap.Excluded}];
    }
  }
  return true;
}

void FileConversionSession::Out(std::optional<geodata::CoordinateValue>& value, const CoordRef& reference) {
  if (value && reference.Datum != Datum::Tokyo && value->EllipsoidalHeight && value->GeoidHeight) {
    value->EllipsoidalHeight = *value->EllipsoidalHeight + *value->GeoidHeight;
  }
}

geodata::ConvertedPoint FileConversionSession::ConvertVertex(Run& run, const GeoPointRecord& point,
                                                             const std::vector<CoordRef>* references) {
  geodata::ConvertedPoint result(point);
  const auto pair = point.InputPair(run.InputRef);
  if (!pair) return result;
  const auto [first, second] = *pair;

  std::optional<double> h = point.Height;
  if (h && run.HeightOffset != 0) *h += run.HeightOffset;

  std::optional<double> H;
  std::optional<double> N;
  if (h) {
    double lat = first, lon = second;
    if (run.InputRef.Datum == Datum::Tokyo) {
      if (auto p = transformer_.TokyoToJgd2000(run.InputRef, first, second)) {
        lat = p->Latitude;
        lon = p->Longitude;
      }
    } else if (run.InputRef.IsProjected()) {
      if (auto p = transformer_.ToWgs84(std::nullopt, std::nullopt, run.InputRef, first, second)) {
        lat = p->Latitude;
        lon = p->Longitude;
      }
    }
    N = transformer_.ValidGeoid(run.InputGeoid, lat, lon);
    if (N) {
      H = run.InputIsOrthometric ? *h : *h - *N;
    } else if (run.InputIsOrthometric) {
      ++run.GeoidMissCount;
    } else {
      H = h;
    }
  }

  // To WGS84 and into every reference in one call: the engine goes the path
  // to WGS84 once for the position and the correction quality of all.
  const bool withCcq = references == nullptr;
  engine::VertexConversion converted = transformer_.ConvertToTargets(
      H, N, run.InputRef, first, second, withCcq ? run.OutputRefs : *references, withCcq);
  Wgs84State state;
  if (const auto& w = converted.Wgs84) {
    state = Wgs84State{w->Latitude, w->Longitude, w->OrthometricHeight, w->GeoidHeight};
  } else {
    // The pair stands as the position; the references then usually refuse it.
    state = Wgs84State{first, second, H, N};
  }
  result.Wgs84Latitude = state.Latitude;
  result.Wgs84Longitude = state.Longitude;
  result.EllipsoidalHeight = Ellipsoidal(state.Height, state.Geoid);
  result.GeoidHeight = state.Geoid;
  if (withCcq) result.Ccq = converted.Ccq;
  const std::vector<CoordRef>& refs = withCcq ? run.OutputRefs : *references;
  result.Values = std::move(converted.Values);
  for (std::size_t k = 0; k < refs.size(); ++k) Out(result.Values[k], refs[k]);
  return result;
}

// ---- The run ------------------------------------------------------------------------

void FileConversionSession::PerformConversion(const std::string& outputFolder) {
  Run run;
  run.LastCheck = std::chrono::steady_clock::now();
  run.InputRef = EffectiveInputRef();
  run.OutputRefs = OutputRefs();
  const std::optional<geodata::CrsSidecar> combined = CombinedSidecar();
  const GeoFileFormat inputFormat = *InputFormat;

  // 2. Prepare the features; the loaded ones stay as they are. The rows of
  // a CSV file as read are converted one at a time into a compact table, and
  // so are the features of a packed table, one feature at a time; other
  // inputs (and CSV features given as records) become a list of prepared
  // features.
  std::vector<geodata::GeoFeatureRecord> features;
  std::shared_ptr<const geodata::FieldTable> csvRows;
  std::optional<formats::CsvCoordinateResolver> resolver;
  geodata::DmsSubFormat angleForm = geodata::DmsSubFormat::Spaced;
  SourcePreparation preparation;
  bool axisSwapped = false;
  const bool packedInput = inputFormat != GeoFileFormat::Csv &&
                           dynamic_cast<const geodata::PackedFeatures*>(InputFeatures.Features.Table()) != nullptr;
  if (inputFormat != GeoFileFormat::Csv) {
    if (!packedInput) {
      features.reserve(InputFeatures.Features.size());
      InputFeatures.Features.ForEach([&features](const geodata::GeoFeatureRecord& f) { features.push_back(f); });
    }
    if (Helmert) {
      const geodata::Helmert2D& fit = *Helmert;
      preparation.Helmert = fit;
      const double rotation = std::atan2(fit.B, fit.A) * 180.0 / M_PI;
      AddLog("位置合わせ（2D ヘルマート）: 縮尺 " + support::FormatFixed(fit.Scale(), 6) + "・回転 " +
             support::FormatFixed(rotation, 4) + "°・平行移動 (" + support::FormatFixed(fit.Tx, 3) + ", " +
             support::FormatFixed(fit.Ty, 3) + ")・最大残差 " + support::FormatFixed(fit.MaxResidual(), 3) +
             " m（対応点 " + std::to_string(fit.Residuals.size()) + "）");
      if (fit.MaxResidual() > 0.05) AddLog("⚠️ 位置合わせの残差が 0.05 m を超えています");
    }
    if (inputFormat == GeoFileFormat::Worldfile && (!combined || !combined->AxisNorthFirst())) {
      AddLog(
          "⚠️ ワールドファイルは座標の並びの決まりが無いため、補足ファイルに軸の順序が必要です。未指定なので east,north（X＝東・Y＝北）で読みました");
    }
    if (combined && combined->AxisOrderDiffers(GeoFileFormatInfo::NativeAxisNorthFirst(inputFormat))) {
      axisSwapped = true;
      preparation.SwapAxes = true;
      AddLog("軸の順序 " + (combined->Axis ? combined->Axis->Order.value_or("") : std::string()) +
             " に合わせて北・東を入れ替えました");
    }
  } else {
    resolver.emplace(InputFeatures.Headers, Columns, run.InputRef);
    InputFeatures.Features.ForEach([&resolver](const geodata::GeoFeatureRecord& f) {
      const auto p = f.PointRecord();
      return !p || resolver->Detect(*p);
    });
    angleForm = resolver->DetectedFormat();
    if (const auto* table = dynamic_cast<const geodata::FieldRowPoints*>(InputFeatures.Features.Table())) {
      csvRows = table->Rows();
    } else {
      // Only Point features are rows; each is numbered in that order.
      InputFeatures.Features.ForEach([&](const geodata::GeoFeatureRecord& f) {
        if (auto p = f.PointRecord()) features.emplace_back(resolver->Resolve(*p, features.size()));
      });
    }
    if (!Columns.MeshCode.empty()) {
      AddLog("メッシュコード列「" + Columns.MeshCode + "」を" + (Columns.MeshCentre ? "中心" : "南西隅") +
             "の緯度経度にしました");
    }
    if (Columns.AngleFormat == "DMS" && !run.InputRef.IsProjected()) {
      AddLog("DMS入力形式検出: " + formats::DmsFormatter::Description(angleForm));
    }
  }

  // 3. Heights.
  run.InputIsOrthometric = GeoFileFormatInfo::HeightDatum(inputFormat) == geodata::HeightDatum::Orthometric;
  bool dropHeights = false;
  if (combined) {
    if (const auto datum = combined->HeightDatum()) {
      run.InputIsOrthometric = *datum == geodata::HeightDatum::Orthometric;
      run.HeightOffset = combined->HeightOffsetToTP();
    } else if (combined->Height && combined->Height->Datum &&
               support::ToUpperInvariant(*combined->Height->Datum) == "NONE") {
      dropHeights = true;
      preparation.DropHeights = true;
      AddLog("補足ファイル: 高さ無し（height.datum: none）のため高さを使いません");
    }
  }
  // The features to convert, prepared once for all the steps above.
  if (preparation.Changes()) {
    for (auto& f : features) preparation.Apply(f);
  }
  if (auto model = InputGeoidModel()) {
    run.InputGeoid = *model;
  } else if (run.InputRef.Datum != Datum::Wgs84) {
    run.InputGeoid = run.InputRef.GeoidModel();
  } else {
    run.InputGeoid = Wgs84GeoidModel;
  }

  // 4.
  Warnings.clear();
  run.WrittenRefs = GeoFileFormatInfo::IsWgs84Fixed(OutputFormat) ? std::vector<CoordRef>{kWgs84Geographic} : run.OutputRefs;
  run.FarCounts.assign(run.OutputRefs.size(), 0);

  // 5. The features.
  std::vector<geodata::ConvertedFeature> converted;
  std::shared_ptr<CsvConvertedPoints> compact;
  std::shared_ptr<PackedConvertedFeatures> packed;
  if (csvRows) {
    compact = std::make_shared<CsvConvertedPoints>(csvRows, *resolver, dropHeights, run.OutputRefs.size());
  } else if (packedInput) {
    packed = std::make_shared<PackedConvertedFeatures>(InputFeatures.Features, std::move(preparation),
                                                       run.OutputRefs.size());
  } else {
    converted.reserve(features.size());
  }
  const std::size_t n = compact ? compact->RowCount() : packed ? packed->SourceCount() : features.size();
  std::vector<geodata::Ccq> ccqs;
  for (std::size_t i = 0; i < n; ++i) {
    if (CancelAt(run, i, n)) {
      AddLog("⏹ 変換を中止しました（" + std::to_string(i) + "/" + std::to_string(n) +
             " 地物まで変換・ファイルは書き出していません）");
      CancelRequested = false;
      if (Progress) Progress(0);
      return;
    }
    if (compact) {
      const geodata::ConvertedPoint point = ConvertVertex(run, compact->Source(i), nullptr);
      if (!CountVertex(run, point)) {
        ++run.FailedVertices;
        ++run.FailedFeatures;
      }
      AddToTotal(run, point.Ccq);
      compact->Add(point);
      continue;
    }
    // Each vertex's correction quality and whether it failed, then the
    // feature's totals: the same for both forms of the features.
    ccqs.clear();
    std::int32_t failed = 0;
    const auto tally = [&](const geodata::ConvertedPoint& v) {
      ccqs.push_back(v.Ccq);
      if (!CountVertex(run, v)) ++failed;
    };
    const auto finish = [&](bool vertexTotals) {
      run.FailedVertices += failed;
      if (failed > 0) ++run.FailedFeatures;
      if (vertexTotals) {
        for (const auto& c : ccqs) AddToTotal(run, c);
      }
      return geodata::CcqExtensions::Worst(std::span<const geodata::Ccq>(ccqs));
    };
    if (packed) {
      // Only the converted numbers are kept; the records are made again
      // from the packed table when a writer asks.
      packed->ForEachSourceVertex(i, [&](const GeoPointRecord& p) {
        const geodata::ConvertedPoint v = ConvertVertex(run, p, nullptr);
        tally(v);
        packed->AddVertex(v);
      });
      // A packed feature's vertices are never point features of their own.
      const geodata::Ccq worst = finish(true);
      packed->EndFeature(failed, worst);
      continue;
    }
    // The prepared feature is not needed after this: it becomes the
    // converted feature's source without a copy.
    geodata::GeoFeatureRecord& feature = features[i];
    auto geometry = feature.Geometry.Map(
        [this, &run](const GeoPointRecord& p) { return ConvertVertex(run, p, nullptr); });
    geometry.ForEachVertex(tally);
    const geodata::Ccq worst = finish(!feature.VerticesArePoints);
    geodata::ConvertedFeature cf(std::move(feature), std::move(geometry));
    cf.FailedVertexCount = failed;
    cf.Ccq = worst;
    converted.push_back(std::move(cf));
  }
  features = {};
  ccqs = {};

  // 6-8.
  if (Progress) Progress(1);
  TotalCcqDisplay = run.Total.DisplayPlain();
  if (!GeoFileFormatInfo::IsWgs84Fixed(OutputFormat)) {
    for (std::size_t k = 0; k < run.OutputRefs.size(); ++k) {
      if (run.FarCounts[k] <= 0) continue;
      const std::string text = run.OutputRefs[k].DisplayName() + " の範囲から大きく外れた点が " +
                               std::to_string(run.FarCounts[k]) +
                               " 点あります（中央の経線から東西に 250 km 超）。系の指定が合っているか確かめてください";
      Warnings.push_back(text);
      AddLog("⚠️ " + text);
    }
  }
  for (const auto& [key, count] : run.GapCounts) {
    const auto& [k, note, partial] = key;
    const std::string r = run.WrittenRefs[k].DisplayName();
    const std::string text =
        partial ? r + " への変換: 「" + note + "」の補正が参考値の点が " + std::to_string(count) +
                      " 点あります（4 隅の一部が補正の対象外の区域。その隅を 0 として補間）"
                : r + " への変換: 「" + note + "」の補正の対象外の区域にある点が " + std::to_string(count) +
                      " 点あります。その地震の補正は入っていません（補正量 0 ではなく、補正パラメータが無いため計算できません）。地震後の座標は、改定された基準点からの測量で求めます";
    Warnings.push_back(text);
    AddLog("⚠️ " + text);
  }
  if (run.UncorrectedVertices > 0) {
    const std::string text = "補正パラメータのない点が " + std::to_string(run.UncorrectedVertices) +
                             " 点あります（補正せずに出力）";
    Warnings.push_back(text);
    AddLog("⚠️ " + text);
  }

  // 9. The result set.
  // Built in place: the set of a large file is by far the run's biggest
  // object, and a second copy of it would double the peak memory.
  LastResults.emplace();
  geodata::ConversionResultSet& results = *LastResults;
  if (compact) {
    results.Features = geodata::ConvertedFeatureList(std::move(compact));
  } else if (packed) {
    results.Features = geodata::ConvertedFeatureList(std::move(packed));
  } else {
    results.Features = std::move(converted);
  }
  if (inputFormat == GeoFileFormat::Csv) results.Headers = InputFeatures.Headers;
  results.InputRef = run.InputRef;
  results.OutputRefs = run.OutputRefs;
  results.TotalCcq = run.Total;
  results.AngleFormat = Columns.AngleFormat;
  results.DmsSubFormat = angleForm;
  results.Wgs84GeoidModel = run.InputRef.Datum != Datum::Wgs84
                                ? geodata::GeoidModel::Geoid2024
                                : InputGeoidModel().value_or(Wgs84GeoidModel);
  results.InputSidecar = combined;

  // 10. The write options.
  geodata::FileWriteOptions options;
  auto [encoding, label] = geodata::OutputEncodingChoiceExtensions::Resolve(
      OutputEncodingChoice,
      InputEncodingLabel.empty() ? std::nullopt : std::optional<std::string>(InputEncodingLabel), OutputFormat);
  options.Encoding = encoding;
  options.EncodingLabel = std::move(label);
  options.TargetRefIndex = TargetRefIndex;
  options.DxfXAxisNorth = DxfXAxisNorth;
  options.MeshLevel =
      OutputFormat == GeoFileFormat::Csv && CsvWriteMode == geodata::CsvWriteMode::Append ? OutputMeshLevel : 0;
  options.SourceStem = std::string(FilePath::NameWithoutExtension(InputFileName));
  options.OutputFileName = OutputFileName;
  options.CsvWriteMode = CsvWriteMode;
  if (inputFormat == GeoFileFormat::Csv) {
    options.NorthIndex = IndexOrNull(InputFeatures.Headers, Columns.North);
    options.EastIndex = IndexOrNull(InputFeatures.Headers, Columns.East);
    if (!Columns.Height.empty()) options.HeightIndex = IndexOrNull(InputFeatures.Headers, Columns.Height);
  }

  // 11. The output bytes, then the writing stage.
  bool cancelled = false;
  bool inPlace = false;
  std::optional<support::Bytes> bytes = RewriteOrCopy(run, axisSwapped, cancelled, inPlace);
  if (cancelled) {
    CancelRequested = false;
    if (Progress) Progress(0);
    return;
  }
  try {
    if (!bytes) {
      // A summary left on this thread by an earlier write must not be taken
      // for this one's.
      formats::DxfFormat::LastWriteSummary.reset();
      formats::LandXmlFormat::LastWriteSummary.reset();
      formats::ShapefileFormat::LastWriteSummary.reset();
      formats::GfsFormat::LastWriteSummary.reset();
      formats::SimaFormat::LastWriteSummary.reset();
      formats::SimaFormat::LastBlankedHeights = 0;
      formats::GpxFormat::LastPolygonsAsTracks = 0;
      bytes = formats::GeoFileIO::Write(results, OutputFormat, options);
    }
    if (transformer_.ReadFailureCount() > 0) {
      throw geodata::GeoFileException(geodata::GeoFileErrorKind::DatabaseUnreadable,
                                      transformer_.FirstReadFailure().value_or(""));
    }
    WriteOutputs(run, outputFolder, results, options, std::move(*bytes), !inPlace);
  } catch (const geodata::GeoFileException& e) {
    ErrorMessage = e.what();
  } catch (const support::IOException& e) {
    ErrorMessage = e.what();
  } catch (const std::system_error& e) {
    ErrorMessage = e.what();
  }
  if (ErrorMessage) AddLog("❌ 書き込みエラー: " + *ErrorMessage);
}

// ---- Rewrite and copy routes ------------------------------------------------------------

std::optional<support::Bytes> FileConversionSession::ReadInputAgain() {
  try {
    support::FileAccessGuard::Read(*InputFilePath);
    return ReadInputFile(*InputFilePath);
  } catch (const support::IOException&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<formats::ConvertedPlanePoint>> FileConversionSession::ConvertPlane(
    Run& run, const std::vector<formats::PlanePoint>& points, const CoordRef& target) {
  const std::vector<CoordRef> references{target};
  std::vector<formats::ConvertedPlanePoint> out;
  out.reserve(points.size());
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (CancelAt(run, i, n)) {
      AddLog("⏹ 変換を中止しました（座標の書き換え " + std::to_string(i) + "/" + std::to_string(n) +
             " 点まで・ファイルは書き出していません）");
      return std::nullopt;
    }
    GeoPointRecord record;
    record.X = points[i].X;
    record.Y = points[i].Y;
    // A height this close to 0 is the file's way of saying "none".
    if (points[i].Z && std::fabs(*points[i].Z) >= 0.001) record.Height = points[i].Z;
    const geodata::ConvertedPoint cp = ConvertVertex(run, record, &references);
    const auto& value = cp.Values.front();
    if (value && value->X && value->Y) {
      out.push_back(formats::ConvertedPlanePoint{true, *value->X, *value->Y,
                                                 record.Height ? value->OrthometricHeight() : std::nullopt});
    } else {
      out.push_back(formats::ConvertedPlanePoint{});
    }
  }
  if (Progress) Progress(1);
  return out;
}

std::optional<support::Bytes> FileConversionSession::RewriteOrCopy(Run& run, bool axisSwapped, bool& cancelled,
                                                                   bool& rewritten) {
  const GeoFileFormat format = *InputFormat;
  const std::optional<formats::InPlaceRewrite::Rewriter> rewriter = formats::InPlaceRewrite::Find(format);
  const bool targetFixed = TargetRefIndex >= 0 && static_cast<std::size_t>(TargetRefIndex) < run.OutputRefs.size() &&
                           (run.OutputRefs[static_cast<std::size_t>(TargetRefIndex)].Zone.Kind == geodata::ZoneKind::Jp ||
                            run.OutputRefs[static_cast<std::size_t>(TargetRefIndex)].Zone.Kind == geodata::ZoneKind::Utm);
  if (OutputFormat == format && rewriter && !Helmert && !axisSwapped && InputFilePath && run.InputRef.IsProjected() &&
      targetFixed) {
    const CoordRef target = run.OutputRefs[static_cast<std::size_t>(TargetRefIndex)];
    const std::optional<support::Bytes> input = ReadInputAgain();
    if (!input) return std::nullopt;
    std::optional<formats::RewritePlan> plan = rewriter->MakePlan(*input, {target, DxfAxisAsRead});
    if (!plan) {
      AddLog(rewriter->NoPlanNote);
      return std::nullopt;
    }
    if (plan->Points.empty()) {
      // Nothing found to rewrite: copying the bytes would claim the new
      // reference for coordinates still in the old one.
      AddLog(rewriter->NoPointNote);
      return std::nullopt;
    }
    AddLog(plan->Summary);
    const auto converted = ConvertPlane(run, plan->Points, target);
    if (!converted) {
      cancelled = true;
      return std::nullopt;
    }
    // Applying needs only the converted points: the source points go before
    // the output grows.
    std::vector<formats::PlanePoint>().swap(plan->Points);
    formats::RewriteResult applied = rewriter->Apply(*plan, *converted);
    AddLog("座標を書き換えた点 " + std::to_string(applied.Rewritten) + rewriter->Unit + "。" + plan->Kept);
    if (applied.Failed > 0) {
      AddLog("⚠️ 座標を変換できず元のままにした点: " + std::to_string(applied.Failed) + rewriter->Unit);
    }
    for (const std::string& warning : plan->Warnings) AddLog(warning);
    rewritten = true;
    return std::move(applied.Data);
  }
  if (OutputFormat == format && GeoFileFormatInfo::IsWgs84Fixed(format) && !Helmert &&
      run.InputRef == kWgs84Geographic && InputFilePath) {
    std::optional<support::Bytes> input = ReadInputAgain();
    if (input) {
      const std::string name(GeoFileFormatInfo::DisplayName(format));
      AddLog(name + " → " + name + ": 座標は WGS84 の緯度経度のまま変わらないので、元のファイルをそのまま書き出します");
      rewritten = true;
      return input;
    }
  }
  return std::nullopt;
}

}  // namespace session
