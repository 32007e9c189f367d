/*
 * Holds the state of one file conversion: the loaded features, what the file, its sidecar and the
 * user's draft say of the reference, the CSV columns and the output settings. LoadFile reads a
 * file and settles these in a fixed order; CombinedSidecar, then RefreshEffectiveSidecar, turn the
 * declarations into DeclaredInputRef, from which EffectiveInputRef and XIsNorth follow. The output
 * side derives the written references and file names from OutputFormat. Readers take options and
 * leave notes in per-thread state, so a load sets, reads and logs on one thread.
 */
#include "session/FileConversionSession.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "formats/ChizuXmlFormat.h"
#include "formats/CityGmlFormat.h"
#include "formats/CsvFormat.h"
#include "formats/CsvParser.h"
#include "formats/DmFormat.h"
#include "formats/DxfFormat.h"
#include "formats/FgdFormat.h"
#include "formats/GeoFileIO.h"
#include "formats/GeoTiffFormat.h"
#include "formats/GfsFormat.h"
#include "formats/LandXmlFormat.h"
#include "formats/LasFormat.h"
#include "formats/ShapefileFormat.h"
#include "formats/WorldFileFormat.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "session/InputFile.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/FixedDecimal.h"
#include "support/IOException.h"
#include "support/Text.h"

namespace session {

using geodata::AdditionalInfoDraft;
using geodata::CoordRef;
using geodata::CrsSidecar;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;
namespace FilePath = support::FilePath;

namespace {

// Goes by the enumerators' numbers, so renumbering Datum changes which references
// SameCrsIgnoringVariant takes as equal.
bool IsJgd2024Family(Datum d) {
  const auto v = static_cast<std::int32_t>(d);
  return v >= 1 && v <= 6;
}

bool IsPos2JgdDatum(Datum d) { return d == Datum::Jgd2024D || d == Datum::Jgd2024BD; }

// The per-thread note of the format's reader, or null for a format without one.
std::string* ReadNoteOf(GeoFileFormat format) {
  // The pointer is to the calling thread's own note, so LoadFileCore must clear it and
  // LogReaderNotes read it on the thread that runs the reader. Both test for null.
  switch (format) {
    case GeoFileFormat::Gfs:
      return &formats::GfsFormat::LastReadNote;
    case GeoFileFormat::Fgd:
      return &formats::FgdFormat::LastReadNote;
    case GeoFileFormat::Citygml:
      return &formats::CityGmlFormat::LastReadNote;
    case GeoFileFormat::ChizuXml:
      return &formats::ChizuXmlFormat::LastReadNote;
    case GeoFileFormat::Dxf:
      return &formats::DxfFormat::LastReadNote;
    case GeoFileFormat::Shapefile:
      return &formats::ShapefileFormat::LastReadNote;
    case GeoFileFormat::Landxml:
      return &formats::LandXmlFormat::LastReadNote;
    case GeoFileFormat::Geotiff:
      return &formats::GeoTiffFormat::LastReadNote;
    case GeoFileFormat::Las:
      return &formats::LasFormat::LastReadNote;
    case GeoFileFormat::Dm:
      return &formats::DmFormat::LastReadNote;
    case GeoFileFormat::Worldfile:
      return &formats::WorldFileFormat::LastReadNote;
    default:
      return nullptr;
  }
}

bool IsHeader(const std::vector<std::string>& headers, const std::string& name) {
  return std::find(headers.begin(), headers.end(), name) != headers.end();
}

// Clears the loading flag however the load ends.
class LoadingFlag {
 public:
  explicit LoadingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~LoadingFlag() { flag_ = false; }
  // A copy would clear the flag at its own end, while the load is still running.
  LoadingFlag(const LoadingFlag&) = delete;
  LoadingFlag& operator=(const LoadingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

FileConversionSession::FileConversionSession(engine::ICoordinateTransformer& transformer,
                                             IOutputSidecarDefaultsStore* defaultsStore)
    : transformer_(transformer), defaultsStore_(defaultsStore) {}

void FileConversionSession::AddLog(const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[16] = "00:00:00";
  if (::localtime_r(&now, &local) != nullptr) {
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  }
  LogMessages.push_back("[" + std::string(stamp) + "] " + message);
}

// ---- Loading ------------------------------------------------------------------

void FileConversionSession::LoadFile(const std::string& path, bool keepSettings) {
  if (!keepSettings || !InputFilePath || *InputFilePath != path) LogMessages = {};
  LoadingFlag loading(isLoading_);
  LoadFileCore(path, keepSettings);
}

void FileConversionSession::DxfXAxisChanged() {
  // The axis direction is applied by the reader, so a change needs a new read. The path is copied
  // because the load assigns to InputFilePath while it still holds its argument by reference.
  if (InputFormat == GeoFileFormat::Dxf && InputFilePath)
    LoadFile(std::string(*InputFilePath), true);
}

// Loads in steps whose order matters: sidecar, encoding, reader options, the read itself, then the
// reference, the columns and the output settings. Results of an earlier run are dropped at once,
// but InputFeatures and InputFilePath are replaced only after the reader has returned. A failure
// ends in ErrorMessage and a log line, not in an exception, for the three types caught at the end.
void FileConversionSession::LoadFileCore(const std::string& path, bool keepSettings) {
  const std::string fileName(FilePath::FileName(path));
  AddLog("ファイル読み込み開始: " + fileName);
  ConversionCompleted = false;
  LastResults.reset();
  OutputFilePath.reset();
  SidecarFilePath.reset();
  CcqFilePath.reset();

  // Compared before InputFilePath is set below, so it still names the previous load. keepSettings
  // with another path counts as a new load.
  const bool reload = keepSettings && InputFilePath && *InputFilePath == path;
  // Copies, because AssignCsvColumns overwrites Columns while it still reads the old names.
  const std::string oldNorth = Columns.North, oldEast = Columns.East, oldHeight = Columns.Height,
                    oldName = Columns.Name, oldMesh = Columns.MeshCode;
  const GeoFileFormat oldOutputFormat = OutputFormat;
  const std::string oldOutputFileName = OutputFileName;

  const std::string extension(FilePath::Extension(path).value_or(""));
  // By name alone, so that an unsupported file is turned down before its content is read; the
  // second Detect also gets the bytes and decides the format.
  if (!GeoFileFormatInfo::Detect(path)) {
    ErrorMessage =
        geodata::GeoFileException(geodata::GeoFileErrorKind::UnsupportedFormat, extension).what();
    AddLog("❌ 未対応の拡張子: ." + extension);
    return;
  }

  try {
    support::FileAccessGuard::Read(path);
    support::Bytes raw = ReadInputFile(path);
    const auto detected = GeoFileFormatInfo::Detect(path, raw);
    if (!detected) {
      ErrorMessage =
          geodata::GeoFileException(geodata::GeoFileErrorKind::UnsupportedFormat, extension).what();
      AddLog("❌ 形式を判定できません: " + fileName);
      return;
    }
    const GeoFileFormat format = *detected;

    // Step 5: the sidecar of this load replaces any earlier one.
    InputSidecarPath.reset();
    UnreadableSidecarPath.reset();
    FileSidecar.reset();
    if (!reload) {
      Draft = AdditionalInfoDraft{};
      SavedSidecarPath.reset();
    }

    std::string sidecarWarning;
    try {
      const auto found = geodata::CrsSidecarIO::Load(path);
      if (found.Found && found.Sidecar) {
        FileSidecar = found.Sidecar;
        InputSidecarPath = found.Path;
        const std::string sidecarName(FilePath::FileName(found.Path.value_or("")));
        if (sidecarName.ends_with(".crs.json")) {
          AddLog("⚠️ 旧拡張子の補足ファイル " + sidecarName +
                 " を読みました。拡張子は .acrs に変わりました（名前を変えてください）");
        }
        for (const std::string& warning : geodata::CrsSidecarIO::LastMixedKeyWarnings()) {
          AddLog("⚠️ 補足ファイルの項目名が英語・日本語で重複: " + warning);
        }
      }
    } catch (const geodata::GeoFileException& e) {
      // Content that does not decode; a sidecar that cannot be read at all
      // (permissions, not a file) ends the load below like any I/O error.
      // The file is then read as if it had none, which the user must hear of.
      sidecarWarning = std::string("補足ファイル .acrs を読めませんでした: ") + e.what();
      UnreadableSidecarPath = geodata::CrsSidecarIO::Locate(path).value_or(path + ".acrs");
      AddLog("⚠️ " + sidecarWarning);
    }

    // Step 7: the encoding the sidecar names. The decoded text replaces the
    // raw bytes, so that the file is held once.
    const std::optional<CrsSidecar> combined = CombinedSidecar();
    sidecarEncoding_.reset();
    // The sidecar's encoding counts for CSV and SIMA; other formats go to the reader as raw bytes.
    if (combined && (format == GeoFileFormat::Csv || format == GeoFileFormat::Sima)) {
      sidecarEncoding_ = combined->StringEncoding();
    }
    std::string decodedText;
    bool useDecoded = false;
    std::optional<std::string> rememberedLabel;
    if (sidecarEncoding_) {
      const char* const bom = "\xEF\xBB\xBF";
      bool decoded = false;
      if (sidecarEncoding_->GetId() == support::TextEncoding::Id::Utf8) {
        // UTF-8 needs no conversion: the bytes are checked and kept, so a
        // large file is not copied.
        decoded = support::IsValidUtf8(support::AsChars(raw));
        if (decoded && support::AsChars(raw).starts_with(bom))
          raw.erase(raw.begin(), raw.begin() + 3);
      } else if (auto text = sidecarEncoding_->Decode(raw)) {
        decodedText = std::move(*text);
        if (decodedText.starts_with(bom)) decodedText.erase(0, 3);
        useDecoded = true;
        raw = support::Bytes{};
        decoded = true;
      }
      if (decoded) {
        rememberedLabel = combined->EncodingIsShiftJis() ? "Shift-JIS" : "UTF-8";
      } else {
        // raw is untouched in this case, so the reader gets the original bytes.
        AddLog("⚠️ 指定の文字コード（" + combined->Encoding.value_or("") +
               "）で読めないため、自動判定にします");
      }
    }

    // Step 8: read options on this thread, right before the reader runs.
    bool xAxisNorth = DxfXAxisNorth;
    // The sidecar's axis overrules the user's setting for this read without changing the setting;
    // DxfAxisAsRead keeps what was used.
    if (format == GeoFileFormat::Dxf && combined && combined->AxisNorthFirst())
      xAxisNorth = *combined->AxisNorthFirst();
    geodata::FormatSettings::DxfXAxisNorth = xAxisNorth;
    DxfAxisAsRead = xAxisNorth;
    geodata::FormatSettings::FgdTypes =
        FgdReadAll ? std::vector<std::string>{} : std::vector<std::string>{"GCP", "ElevPt"};
    // A note left by an earlier load on this thread must not be logged as this file's.
    if (std::string* note = ReadNoteOf(format)) note->clear();

    // The view points into raw or decodedText, and both are emptied right after the read, so set
    // must own what it keeps.
    geodata::GeoFeatureSet set = formats::GeoFileIO::Read(
        useDecoded ? support::AsBytes(decodedText) : support::BytesView(raw), format);
    raw = support::Bytes{};
    decodedText = std::string{};
    if (rememberedLabel) set.EncodingLabel = *rememberedLabel;

    // Step 10.
    const std::optional<CoordRef> sidecarRef =
        FileSidecar ? FileSidecar->ResolvedCoordRef() : std::nullopt;
    // Comes after sidecarRef is taken, so that the comparison below sees what the sidecar file
    // alone states, not what the merge adds.
    if (set.Sidecar) FileSidecar = set.Sidecar->Merging(FileSidecar);
    FileDeclaredRef = set.DeclaredRef;
    LoadWarnings = {};
    if (!sidecarWarning.empty()) LoadWarnings.push_back(sidecarWarning);
    mixedZoneError_.reset();
    // A reload keeps these; AssignCsvColumns looks at the last two to decide whether the axis
    // order is applied to the columns.
    if (!reload) {
      autoDetectedColumns_.reset();
      appliedOutputColumns_.reset();
      ColumnsChangedByUser = false;
    }

    // Step 11: a file that states its reference wins over its sidecar.
    if (FileDeclaredRef && sidecarRef && !SameCrsIgnoringVariant(*FileDeclaredRef, *sidecarRef) &&
        InputSidecarPath) {
      const std::string text =
          "ファイルの中の座標系の宣言（" + FileDeclaredRef->DisplayName() + "）と補足ファイル " +
          std::string(FilePath::FileName(*InputSidecarPath)) + "（" + sidecarRef->DisplayName() +
          "）が違います。ファイルの中の宣言で読みます";
      LoadWarnings.push_back(text);
      AddLog("⚠️ " + text);
    }

    // Steps 12 and 13.
    DeclaredInputRef = FileDeclaredRef;
    if (!reload && Draft == AdditionalInfoDraft{} && FileSidecar)
      Draft = AdditionalInfoDraft::FromSidecar(*FileSidecar);
    InputFormat = format;
    if (format == GeoFileFormat::Csv) {
      // A CSV's height column is settled only later, in AssignCsvColumns, so the records are not
      // asked here.
      InputHasHeight = true;
    } else {
      InputHasHeight = set.AnyHeight();
    }
    InputFeatures = std::move(set);
    // Needs InputFormat, FileDeclaredRef, the draft and InputFeatures in place: it reads the first
    // three and writes the combined sidecar and the reference into the set.
    RefreshEffectiveSidecar();
    if (!reload) {
      Helmert.reset();
      KnownPointPairs = geodata::Helmert2D::PairsFrom(CombinedSidecar());
    }

    // Step 14.
    InputEncodingLabel = InputFeatures.EncodingLabel;
    InputFilePath = path;
    InputFileName = fileName;
    AddLog("入力形式: " + std::string(GeoFileFormatInfo::DisplayName(format)));
    if (!InputEncodingLabel.empty()) AddLog("文字コード検出: " + InputEncodingLabel);

    // Step 15: reference notes.
    if (GeoFileFormatInfo::IsWgs84Fixed(format)) {
      if (DeclaredInputRef) {
        AddLog(
            "この形式は WGS84 経緯度固定ですが、補足ファイル・追加情報の宣言により入力座標系を " +
            DeclaredInputRef->DisplayName() + " として扱います");
      } else {
        AddLog("この形式は WGS84 経緯度固定のため、入力座標系を WGS84 として扱います");
      }
    } else if (FileDeclaredRef) {
      const std::string source = InputFeatures.DeclaredRefSource.empty()
                                     ? std::string("形式内")
                                     : InputFeatures.DeclaredRefSource;
      AddLog("ファイルの宣言: " + FileDeclaredRef->DisplayName() + "（" + source +
             "より）。入力座標系の初期値にします");
    }

    // Combined again, since the merge and the draft may have changed the outcome since the first
    // time.
    const std::optional<CrsSidecar> c = CombinedSidecar();
    LogReaderNotes(format, c);
    if (InputSidecarPath)
      AddLog("補足ファイルを読み込み: " + std::string(FilePath::FileName(*InputSidecarPath)));
    // The test of c is what allows LogSidecarNotes to dereference it.
    if ((InputSidecarPath || !(Draft == AdditionalInfoDraft{})) && c) LogSidecarNotes(format, c);

    // Step 19.
    if (InputFeatures.HasNonPointFeatures()) {
      AddLog("読み込んだ地物: " + InputFeatures.GeometrySummary() + "（頂点 " +
             std::to_string(InputFeatures.VertexCount()) + "）");
    }
    if (InputFeatures.SkippedCount > 0) {
      AddLog("⚠️ 読めなかった要素 " + std::to_string(InputFeatures.SkippedCount) +
             "件をスキップしました（未対応の幾何・座標の無い要素）");
    }

    if (format != GeoFileFormat::Csv) {
      Columns.North.clear();
      Columns.East.clear();
      Columns.Height.clear();
      Columns.Name.clear();
      Columns.MeshCode.clear();
      AddLog("✅ 読み込み完了: " + InputFeatures.Summary);
      if (format == GeoFileFormat::Sima) {
        bool polygon = false;
        // The callback returns false at the first polygon to end the walk; if it went on, a later
        // line would set polygon back to false.
        InputFeatures.Features.ForEach([&polygon](const geodata::GeoFeatureRecord& f) {
          polygon = f.Geometry.Kind == geodata::GeometryKind::Polygon;
          return !polygon;
        });
        if (polygon) {
          AddLog(
              "SIMA の区画は 3 点以上を面、2 点を線として読みます（SIMA "
              "には線と面の区別が無いため、線として書かれた区画も 3 点以上なら面になります）");
        }
      }
    } else {
      AssignCsvColumns(reload, oldNorth, oldEast, oldHeight, oldName, oldMesh);
    }

    // Step 22.
    if (reload) {
      OutputFormat = oldOutputFormat;
      OutputFileName = oldOutputFileName;
    } else {
      OutputFormat = GeoFileFormatInfo::SupportsOutput(format) ? format : GeoFileFormat::Csv;
      // Both calls read OutputFormat, so it must be set first.
      LoadOutputSidecarDefaults();
      UpdateOutputFileName(path);
    }
  } catch (const geodata::GeoFileException& e) {
    ErrorMessage = e.what();
    AddLog("❌ 読み込みエラー: " + *ErrorMessage);
  } catch (const support::IOException& e) {
    ErrorMessage = e.what();
    AddLog("❌ 読み込みエラー: " + *ErrorMessage);
  } catch (const std::system_error& e) {
    ErrorMessage = e.what();
    AddLog("❌ 読み込みエラー: " + *ErrorMessage);
  }
}

// Logs what the reader left behind, so it must run after the read, on the same thread and before
// another read clears the note.
void FileConversionSession::LogReaderNotes(GeoFileFormat format,
                                           const std::optional<CrsSidecar>& c) {
  const std::string* notePtr = ReadNoteOf(format);
  const std::string note = notePtr ? *notePtr : std::string();
  switch (format) {
    case GeoFileFormat::Gfs: {
      if (c) {
        const auto orDash = [](const std::optional<std::string>& v) {
          return v ? *v : std::string("-");
        };
        std::string line = "GeoFeatureSet のものさし: 高さ " +
                           orDash(c->Height ? c->Height->Datum : std::nullopt) + "（ジオイド " +
                           orDash(c->Height ? c->Height->Geoid : std::nullopt) + "）・元期 " +
                           orDash(c->Epoch ? c->Epoch->GeodeticResults : std::nullopt);
        if (c->Epoch && c->Epoch->SurveyDate && !c->Epoch->SurveyDate->empty()) {
          line += "・観測日 " + *c->Epoch->SurveyDate;
        }
        AddLog(line);
      }
      if (!note.empty()) AddLog("⚠️ GeoFeatureSet: " + note);
      break;
    }
    case GeoFileFormat::Fgd:
      if (!note.empty()) AddLog("⚠️ 基盤地図情報: " + note);
      break;
    case GeoFileFormat::Citygml:
      if (!note.empty()) AddLog("⚠️ PLATEAU: " + note);
      break;
    case GeoFileFormat::ChizuXml:
      if (!note.empty()) AddLog("⚠️ 地図XML: " + note);
      break;
    case GeoFileFormat::Dxf:
      if (!note.empty()) AddLog("⚠️ DXF: " + note);
      break;
    case GeoFileFormat::Shapefile:
      if (!note.empty()) AddLog("⚠️ Shapefile: " + note);
      break;
    case GeoFileFormat::Landxml:
      if (!note.empty()) AddLog("⚠️ LandXML: " + note);
      break;
    case GeoFileFormat::Geotiff:
      if (!note.empty()) AddLog("⚠️ GeoTIFF: " + note);
      break;
    case GeoFileFormat::Las:
      if (!note.empty()) AddLog("⚠️ LAS: " + note);
      break;
    case GeoFileFormat::Dm:
      AddLog("⚠️ DM: " + note);
      break;
    case GeoFileFormat::Worldfile:
      AddLog("⚠️ " + note);
      break;
    default:
      break;
  }
  if (format == GeoFileFormat::Worldfile || format == GeoFileFormat::Geotiff) {
    AddLog(
        "画像の 4 "
        "隅・原点・画素ベクトルを点として読みました。出力形式を「ワールドファイル」にすると変換後の"
        "ワールドファイルを書き出します（画像は触りません）");
  }
  for (const std::string& text : geodata::FormatSettings::TakeReadNotes(format)) AddLog(text);
}

// Precondition: c holds a value, which LoadFileCore checks. Tells the user how the sidecar's
// entries are used and changes nothing but the log.
void FileConversionSession::LogSidecarNotes(GeoFileFormat format,
                                            const std::optional<CrsSidecar>& c) {
  const bool wgs84Fixed = GeoFileFormatInfo::IsWgs84Fixed(format);
  if (!FileDeclaredRef && DeclaredInputRef && !wgs84Fixed) {
    AddLog(InputFeatures.DeclaredRefSource + "の宣言: " + DeclaredInputRef->DisplayName() +
           "。入力座標系にします");
  }
  if (c->IsLocalCRS()) {
    AddLog(
        "⚠️ 補足ファイルの座標系が任意座標（local）です。公共座標に合わせるには "
        "2 "
        "点以上の対応点が必要です");
  }
  if (c->Axis && c->Axis->Order) {
    const std::string& order = *c->Axis->Order;
    const std::string formatName(GeoFileFormatInfo::DisplayName(format));
    // What the axis entry means depends on the format: it is followed, it swaps a fixed order when
    // it differs, or it is ignored. CSV gets no line under the first policy, as its axis acts on
    // the columns in AssignCsvColumns.
    switch (GeoFileFormatInfo::AxisPolicy(format)) {
      case geodata::AxisPolicy::FromSidecar:
        if (format == GeoFileFormat::Dxf) {
          AddLog("DXF の X 方向: 補足ファイルの軸 " + order + " を使います（設定より優先）");
        } else if (format != GeoFileFormat::Csv) {
          AddLog("軸の順序 " + order + " で読みます");
        }
        break;
      case geodata::AxisPolicy::FixedByFormat:
        if (c->AxisOrderDiffers(GeoFileFormatInfo::NativeAxisNorthFirst(format))) {
          AddLog("⚠️ 補足ファイルの軸 " + order + " が " + formatName + " の既定 " +
                 std::string(GeoFileFormatInfo::NativeAxisLabel(format)) +
                 " と違います。補足ファイルを優先して並びを入れ替えます");
        }
        break;
      case geodata::AxisPolicy::NotApplicable:
        AddLog("⚠️ " + formatName +
               " は座標の並びが形式で決まっているため、補足ファイルの軸（" + order +
               "）は使いません");
        break;
    }
  }
  if (!FileDeclaredRef && c->DatumOnly() && !c->CoordRef() && !c->IsLocalCRS()) {
    AddLog("補足ファイル: 測地系 " +
           std::string(geodata::DatumExtensions::DisplayName(*c->DatumOnly())) +
           "（座標系・系番号の記載なし。入力座標系は変換画面の選択に従います）");
  }
  if (const auto height = c->HeightDatum()) {
    std::string line =
        "補足ファイル: 高さの基準 " +
        std::string(height == geodata::HeightDatum::Ellipsoidal ? "楕円体高" : "標高");
    const double offset = c->HeightOffsetToTP();
    if (offset != 0) line += "（特殊基準面。T.P. への補正 " + FormatSigned4(offset) + " m）";
    AddLog(line);
  }
  if (c->Note && !c->Note->empty()) AddLog("補足ファイル note: " + *c->Note);
}

// Sets the column names for a CSV. On a reload an old name is kept if it is still a header,
// otherwise detection fills in; on a first load detection decides. The axis order and the output
// columns are applied on top, and the order of those steps settles which columns get recorded as
// detected.
void FileConversionSession::AssignCsvColumns(bool reload, const std::string& oldNorth,
                                             const std::string& oldEast,
                                             const std::string& oldHeight,
                                             const std::string& oldName,
                                             const std::string& oldMesh) {
  const std::vector<std::string>& headers = InputFeatures.Headers;
  const formats::CsvColumnProposal d = formats::CsvParser::AutoDetectColumns(headers, XIsNorth());
  Columns.North = reload && !oldNorth.empty() && IsHeader(headers, oldNorth) ? oldNorth : d.North;
  Columns.East = reload && !oldEast.empty() && IsHeader(headers, oldEast) ? oldEast : d.East;
  // Height differs from the others in that an empty old name is kept as a choice, where an empty
  // North or East is detected anew.
  if (!reload) {
    Columns.Height = d.Height;
  } else if (oldHeight.empty()) {
    Columns.Height.clear();  // the user's choice of no height stands
  } else {
    Columns.Height = IsHeader(headers, oldHeight) ? oldHeight : d.Height;
  }
  Columns.Name = reload && !oldName.empty() && IsHeader(headers, oldName)
                   ? oldName
                   : formats::CsvFormat::AutoDetectNameColumn(headers);
  Columns.MeshCode = reload && IsHeader(headers, oldMesh) ? oldMesh : std::string();
  AddLog(std::string(reload ? "列の指定を引き継ぎ: 緯度=" : "列自動検出: 緯度=") + Columns.North +
         ", 経度=" + Columns.East + ", 高さ=" + Columns.Height + ", 点名=" + Columns.Name);

  if (reload) {
    ReorientAutoXYColumns(true);
    ApplyOutputColumns();
    // A reload turns to the axis order only if no output columns were applied and the user has not
    // picked columns, so that neither choice is overridden.
    if (!appliedOutputColumns_ && !ColumnsChangedByUser) ApplyAxisOrderToColumns();
  } else {
    // The sidecar's axis order comes first, so the columns recorded below are those after it.
    ApplyAxisOrderToColumns();
    if (!Columns.North.empty() && !Columns.East.empty()) {
      const auto c = CombinedSidecar();
      const bool statesAxis = c && c->Axis.has_value();
      AutoColumns = AutoColumnsInfo{Columns.North, Columns.East, d.ByXY && !statesAxis, XIsNorth()};
    } else {
      AutoColumns.reset();
    }
    // Recorded before ApplyOutputColumns, so it keeps the detected columns even if that call
    // changes them.
    autoDetectedColumns_ = DetectedColumns{Columns.North, Columns.East, Columns.Height};
    ApplyOutputColumns();
    if (const auto note = AutoColumnNote()) AddLog(*note);
  }
  RunColumnCheck();
  AddLog("✅ 読み込み完了: " + std::to_string(headers.size()) + "列, " +
         std::to_string(InputFeatures.Features.size()) + "行");
}

// ---- State ------------------------------------------------------------------------

std::optional<CrsSidecar> FileConversionSession::CombinedSidecar() const {
  // A draft with entries is merged with the file's sidecar; an empty one leaves the sidecar as it
  // is. With neither the result is empty, which callers must test for. The result is a separate
  // object, built anew per call.
  if (!(Draft == AdditionalInfoDraft{})) {
    CrsSidecar d = Draft.MakeSidecar();
    if (FileSidecar) return d.Merging(FileSidecar);
    return d;
  }
  return FileSidecar;
}

// Recomputes DeclaredInputRef and must run again after a change to the draft, the file sidecar or
// FileDeclaredRef. A reference stated by the file ends the search; then come the combined
// sidecar's reference and, for WGS84-fixed formats, its bare datum. With none of these the
// declared reference is cleared and EffectiveInputRef uses its fallback.
void FileConversionSession::RefreshEffectiveSidecar() {
  const std::optional<CrsSidecar> c = CombinedSidecar();
  InputFeatures.Sidecar = c;
  if (FileDeclaredRef) {
    DeclaredInputRef = FileDeclaredRef;
    return;
  }
  std::optional<CoordRef> r = c ? c->CoordRef() : std::nullopt;
  // An input in fixed latitude and longitude needs no zone, so a datum alone is enough; for other
  // formats it is not.
  if (!r && IsWgs84FixedInput() && c && c->DatumOnly()) r = CoordRef(*c->DatumOnly());
  if (!r) {
    DeclaredInputRef.reset();
    InputFeatures.DeclaredRefSource.clear();
    // The file states nothing here, so a reference an earlier draft put in
    // the set must not outlive that draft.
    InputFeatures.DeclaredRef.reset();
    return;
  }
  // Plain Jgd2024 leaves the variant open. The draft decides first, then the note, and last a
  // survey date, which gives Jgd2024D.
  if (r->Datum == Datum::Jgd2024) {
    std::optional<Datum> variant = Draft.VariantDatum();
    if (!variant) variant = CrsSidecar::VariantFromNote(c->Note);
    if (!variant && c->Epoch && c->Epoch->SurveyDate && !c->Epoch->SurveyDate->empty())
      variant = Datum::Jgd2024D;
    // A variant that does not go with the zone is passed over and the plain datum stays.
    if (variant && CoordRef(*variant, r->Zone).IsValidCombination()) r->Datum = *variant;
  }
  DeclaredInputRef = r;
  InputFeatures.DeclaredRefSource =
      FileSidecar && FileSidecar->CoordRef() ? "補足ファイル" : "追加情報の入力";
  InputFeatures.DeclaredRef = r;
  ReorientAutoXYColumns(false);
}

bool FileConversionSession::IsWgs84FixedInput() const {
  return InputFormat && GeoFileFormatInfo::IsWgs84Fixed(*InputFormat);
}

// For a WGS84-fixed input the user's choice of reference is not consulted: a declared one counts,
// else geographic WGS84.
CoordRef FileConversionSession::EffectiveInputRef() const {
  if (IsWgs84FixedInput())
    return DeclaredInputRef.value_or(CoordRef(Datum::Wgs84, geodata::Zone::Geographic));
  return DeclaredInputRef.value_or(UserInputRef);
}

std::vector<CoordRef> FileConversionSession::OutputRefs() const {
  std::vector<CoordRef> refs;
  refs.reserve(1 + AdditionalOutputRefs.size());
  // The main reference is at index 0 and the additional ones follow, which is the numbering
  // TargetRefIndex uses.
  refs.push_back(MainOutputRef);
  refs.insert(refs.end(), AdditionalOutputRefs.begin(), AdditionalOutputRefs.end());
  return refs;
}

std::vector<CoordRef> FileConversionSession::WrittenOutputRefs() const {
  if (GeoFileFormatInfo::IsWgs84Fixed(OutputFormat)) return {};
  std::vector<CoordRef> refs = OutputRefs();
  // With a main reference and two additional ones, TargetRefIndex 2 gives the second additional
  // one. The sign is tested before the cast, which would turn -1 into a huge number. An index out
  // of range falls through to the whole list.
  if (RequiresSingleTargetRef() && TargetRefIndex >= 0 &&
      static_cast<std::size_t>(TargetRefIndex) < refs.size()) {
    return {refs[static_cast<std::size_t>(TargetRefIndex)]};
  }
  return refs;
}

// Empty when neither the input nor a written reference is in one of the two datums, so callers can
// tell that no choice is needed. Output references that will not be written do not count.
std::optional<engine::Pos2JgdChoice> FileConversionSession::ResolvePos2JgdForConversion() const {
  const bool inputD = IsPos2JgdDatum(EffectiveInputRef().Datum);
  const std::vector<CoordRef> written = WrittenOutputRefs();
  const bool outputD = std::any_of(written.begin(), written.end(),
                                   [](const CoordRef& r) { return IsPos2JgdDatum(r.Datum); });
  if (!inputD && !outputD) return std::nullopt;
  const std::optional<CrsSidecar> c = CombinedSidecar();
  const CrsSidecar::EpochSection* epoch = c && c->Epoch ? &*c->Epoch : nullptr;
  // Taken from the sidecar only when the input itself is in one of the two datums; if just the
  // output is, it stays empty.
  const std::string recorded = inputD && epoch ? epoch->Pos2jgd.value_or("") : std::string();
  const std::string date =
      !SurveyDate.empty() ? SurveyDate : (epoch ? epoch->SurveyDate.value_or("") : std::string());
  return engine::Pos2JgdChooser::Resolve(Pos2JgdSetting, recorded, date);
}

// Fills the sidecar fields from what is stored for OutputFormat and clears them when nothing is
// stored, so values of another format do not linger. WritesSidecar keeps its value if none is
// stored; the return value is then false, whatever WritesSidecar holds.
bool FileConversionSession::LoadOutputSidecarDefaults() {
  std::optional<geodata::OutputSidecarDefaults> d;
  if (defaultsStore_ != nullptr) d = defaultsStore_->Load(OutputFormat);
  SurveyDate = d ? d->SurveyDate : std::string();
  HeightRev = d ? d->HeightRev : std::string();
  SidecarNote = d ? d->Note : std::string();
  if (d && d->WritesSidecar) {
    WritesSidecar = *d->WritesSidecar;
    return *d->WritesSidecar;
  }
  return false;
}

void FileConversionSession::SaveOutputSidecarDefaults() {
  if (defaultsStore_ == nullptr) return;
  defaultsStore_->Save(OutputFormat, geodata::OutputSidecarDefaults{SurveyDate, HeightRev,
                                                                    SidecarNote, WritesSidecar});
}

// Takes the base from inputPath, else from the present name, else from InputFilePath, else
// "output". "_out" is added only to input names, so changing the format again and again does not
// pile it up. An input plan.gfs.json loses .json, then .gfs, and becomes plan_out with the
// extension of OutputFormat.
void FileConversionSession::UpdateOutputFileName(const std::optional<std::string>& inputPath) {
  const auto stem = [](std::string_view t) {
    // The size test keeps the subtraction from wrapping round on a short name.
    if (t.size() >= 4 && support::ToLowerInvariant(t.substr(t.size() - 4)) == ".gfs")
      t.remove_suffix(4);
    return std::string(t);
  };
  std::string base;
  if (inputPath) {
    base = stem(FilePath::NameWithoutExtension(FilePath::FileName(*inputPath))) + "_out";
  } else if (!OutputFileName.empty()) {
    base = stem(FilePath::NameWithoutExtension(OutputFileName));
  } else if (InputFilePath) {
    base = stem(FilePath::NameWithoutExtension(FilePath::FileName(*InputFilePath))) + "_out";
  } else {
    base = "output";
  }
  OutputFileName = base + "." + std::string(GeoFileFormatInfo::FileExtension(OutputFormat));
}

// ---- Derived properties -----------------------------------------------------------

bool FileConversionSession::InputHasLines() const {
  bool lines = false;
  InputFeatures.Features.ForEach([&lines](const geodata::GeoFeatureRecord& f) {
    lines = f.Geometry.Kind == geodata::GeometryKind::Line || f.Geometry.Kind == geodata::GeometryKind::MultiLine;
    return !lines;
  });
  return lines;
}

std::optional<geodata::GeoidModel> FileConversionSession::InputGeoidModel() const {
  const auto c = CombinedSidecar();
  return c ? c->GeoidModel() : std::nullopt;
}

// True for a local system, and for DXF and ChizuXml when nothing declares a reference; the user's
// own selection in UserInputRef does not change the answer.
bool FileConversionSession::NeedsAlignment() const {
  const auto c = CombinedSidecar();
  if (c && c->IsLocalCRS()) return true;
  return (InputFormat == GeoFileFormat::Dxf || InputFormat == GeoFileFormat::ChizuXml) &&
         !DeclaredInputRef;
}

bool FileConversionSession::XIsNorth() const { return EffectiveInputRef().Zone.IsJp(); }

// For CSV the write mode decides. A format not listed gets false, so a new one must be added here
// to count.
bool FileConversionSession::EmbedsCcq() const {
  switch (OutputFormat) {
    case GeoFileFormat::Csv:
      return CsvWriteMode == geodata::CsvWriteMode::Append;
    case GeoFileFormat::Kml:
    case GeoFileFormat::Kmz:
    case GeoFileFormat::Geojson:
    case GeoFileFormat::Gpx:
    case GeoFileFormat::Gpkg:
    case GeoFileFormat::Gfs:
    case GeoFileFormat::Shapefile:
    case GeoFileFormat::Landxml:
    case GeoFileFormat::Dxf:
      return true;
    default:
      return false;
  }
}

std::string FileConversionSession::CcqFileName() const {
  const std::string stem = OutputFileName.empty()
                               ? std::string("output")
                               : std::string(FilePath::NameWithoutExtension(OutputFileName));
  return stem + "_ccq.csv";
}

// WrittenOutputRefs cuts the list to one reference when this is true. CSV is in the group in
// direct mode alone; a format not listed writes the full list, unless it is fixed to WGS84.
bool FileConversionSession::RequiresSingleTargetRef() const {
  switch (OutputFormat) {
    case GeoFileFormat::Sima:
    case GeoFileFormat::Gpkg:
    case GeoFileFormat::Gfs:
    case GeoFileFormat::Shapefile:
    case GeoFileFormat::Landxml:
    case GeoFileFormat::Dxf:
    case GeoFileFormat::Worldfile:
    case GeoFileFormat::Las:
      return true;
    case GeoFileFormat::Csv:
      return CsvWriteMode == geodata::CsvWriteMode::Direct;
    default:
      return false;
  }
}

// Zones must be equal. Datums match when equal or when both have numbers 1 to 6, so a declaration
// that differs in variant alone raises no warning on loading.
bool FileConversionSession::SameCrsIgnoringVariant(const CoordRef& a, const CoordRef& b) {
  if (a.Zone != b.Zone) return false;
  return a.Datum == b.Datum || (IsJgd2024Family(a.Datum) && IsJgd2024Family(b.Datum));
}

std::string FileConversionSession::FormatSigned4(double value) {
  if (value == 0) value = 0;  // -0.0 counts as zero
  std::string text = support::FormatFixed(value, 4);
  // A negative value brings its own minus sign, so just the plus is added here: 0.25 becomes
  // +0.2500.
  if (value >= 0) text.insert(text.begin(), '+');
  return text;
}

}  // namespace session
