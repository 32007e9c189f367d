// The information sheet, the draft and its sidecar, the output sidecar
// preview, the CSV coordinate columns, the target reference and the previews
// of FileConversionSession.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "formats/CsvColumnCheck.h"
#include "formats/CsvFormat.h"
#include "formats/CsvParser.h"
#include "geodata/CrsSidecarIO.h"
#include "session/CommitFiles.h"
#include "session/FileConversionSession.h"
#include "support/FileAccessGuard.h"
#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/FixedDecimal.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "support/Text.h"

namespace session {

using geodata::AdditionalInfoDraft;
using geodata::AdditionalInfoItem;
using geodata::CoordRef;
using geodata::CrsSidecar;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::GeoFileFormatInfo;
using geodata::SidecarStatusRow;
namespace FilePath = support::FilePath;

namespace {

// The status rows and the sheet lists are all built by walking this array, so its order is the
// order the user sees, and an item left out of it would appear in none of them.
constexpr AdditionalInfoItem kItems[] = {AdditionalInfoItem::Crs, AdditionalInfoItem::Axis,
                                         AdditionalInfoItem::Height, AdditionalInfoItem::Epoch,
                                         AdditionalInfoItem::Encoding};

// OutputSidecarPreview writes the same labels as literals, so a change of wording here has to be
// repeated there if the two sheets are to match. The return after the switch covers a value
// outside the listed cases.
const char* ItemName(AdditionalInfoItem item) {
  switch (item) {
    case AdditionalInfoItem::Crs:
      return "座標参照系";
    case AdditionalInfoItem::Axis:
      return "軸の順序・単位";
    case AdditionalInfoItem::Height:
      return "高さの基準";
    case AdditionalInfoItem::Epoch:
      return "元期（成果の世代）";
    case AdditionalInfoItem::Encoding:
      return "文字コード";
  }
  return "";
}

std::string HeightDatumWord(geodata::HeightDatum datum) {
  return datum == geodata::HeightDatum::Ellipsoidal ? "楕円体高" : "標高";
}

// SaveDraftAsSidecar uses this to tell a folder that cannot be written, after which it tries the
// next one, from any other failure, which it passes on.
bool IsIoError(const std::exception& error) {
  return dynamic_cast<const support::IOException*>(&error) != nullptr ||
         dynamic_cast<const std::system_error*>(&error) != nullptr;
}

// The row's fields of a CSV feature: the feature's own, else its vertex's.
const std::vector<std::string>& FieldsOf(const geodata::GeoFeatureRecord& feature) {
  // This returns a reference, not a copy, so it must be used while the feature set is unchanged. A
  // feature with neither fields nor coordinates yields its own empty vector, which keeps front()
  // from being called on an empty list.
  if (!feature.SourceFields.empty() || feature.Geometry.Coordinates.empty())
    return feature.SourceFields;
  return *feature.Geometry.Coordinates.front().SourceFields;
}

}  // namespace

// ---- Information sheet --------------------------------------------------------

bool FileConversionSession::NeedsCRSInfo(GeoFileFormat format) const {
  // The reference is needed in two cases: the format's item list asks for it, or the format can
  // carry a declaration but this particular file had none.
  return GeoFileFormatInfo::InputItemsNeedingInfo(format).contains(AdditionalInfoItem::Crs) ||
         (GeoFileFormatInfo::DeclaresCRS(format) && !FileDeclaredRef);
}

// True only while nothing gives a reference: a format whose rule fixes WGS84 is never unset, and a
// declared input reference ends the state. DerivedEpoch and RunColumnCheck rely on this to avoid
// judging by a default reference.
bool FileConversionSession::InputCRSIsUnset() const {
  return InputFormat && !GeoFileFormatInfo::IsWgs84Fixed(*InputFormat) &&
         NeedsCRSInfo(*InputFormat) && !DeclaredInputRef;
}

// The survey generation follows from the datum of the effective reference, so Jgd2000 gives
// 測地成果2000. Every datum without its own case takes the 2024 label, and an unset reference gives no
// epoch at all.
std::optional<std::string> FileConversionSession::DerivedEpoch() const {
  if (InputCRSIsUnset()) return std::nullopt;
  switch (EffectiveInputRef().Datum) {
    case Datum::Jgd2011:
      return "測地成果2011";
    case Datum::Jgd2000:
      return "測地成果2000";
    case Datum::Tokyo:
      return "旧日本測地系";
    default:
      return "測地成果2024";
  }
}

// Three sidecars play different parts here. The one in InputFeatures supplies the values shown,
// while FileSidecar and the one made from the draft serve only to name the source of each value.
std::vector<SidecarStatusRow> FileConversionSession::InputSidecarStatus() const {
  if (!InputFormat) return {};
  const GeoFileFormat format = *InputFormat;
  const bool wgs84Fixed = GeoFileFormatInfo::IsWgs84Fixed(format);
  const auto needing = GeoFileFormatInfo::InputItemsNeedingInfo(format);
  const auto optional = GeoFileFormatInfo::InputOptionalItems(format);
  const std::optional<CrsSidecar>& c = InputFeatures.Sidecar;
  const std::optional<CrsSidecar>& f = FileSidecar;
  std::optional<CrsSidecar> u;
  // An untouched draft counts as no user input, so its default contents cannot turn up as a
  // source.
  if (!(Draft == AdditionalInfoDraft{})) u = Draft.MakeSidecar();
  const std::optional<std::string> derivedEpoch = DerivedEpoch();

  std::vector<SidecarStatusRow> rows;
  for (const AdditionalInfoItem item : kItems) {
    // The reference row is shown even when the format lists it nowhere, if WGS84 is fixed by the
    // format or the file failed to declare one.
    const bool shown = needing.contains(item) || optional.contains(item) ||
                       (item == AdditionalInfoItem::Crs && (wgs84Fixed || NeedsCRSInfo(format)));
    if (!shown) continue;

    std::string source;
    // Precedence runs from the file's own declaration to its sidecar and then the draft. Where
    // both sidecar and draft hold an item, the draft is named only if it differs: a draft
    // repeating the sidecar's height datum still shows 補足ファイル. Without a sidecar path, the
    // FileSidecar values are credited to the format.
    if (item == AdditionalInfoItem::Crs && FileDeclaredRef) {
      source = "形式";
    } else if (f && f->Holds(item)) {
      if (u && u->Holds(item) && !f->SameItem(u, item)) {
        source = "入力";
      } else {
        source = InputSidecarPath ? "補足ファイル" : "形式";
      }
    } else {
      source = u && u->Holds(item) ? "入力" : "未設定";
    }

    std::string value;
    switch (item) {
      case AdditionalInfoItem::Crs:
        if (DeclaredInputRef) {
          value = DeclaredInputRef->DisplayName();
        } else {
          value = wgs84Fixed ? "WGS84 緯度経度（形式の規格）" : "—";
        }
        break;
      case AdditionalInfoItem::Axis:
        if (c && c->Axis) {
          value = c->Axis->Order.value_or("") + " / " + c->Axis->Unit.value_or("");
          if (c->Axis->Format) value += " / " + *c->Axis->Format;
        } else if (format == GeoFileFormat::Dxf) {
          value = std::string("—（設定の X 方向: ") + (DxfXAxisNorth ? "北" : "東") + "）";
        } else if (optional.contains(AdditionalInfoItem::Axis)) {
          value =
              "—（形式の既定: " + std::string(GeoFileFormatInfo::NativeAxisLabel(format)) + "）";
        } else if (format == GeoFileFormat::Worldfile) {
          value = "—（未指定なら " + std::string(GeoFileFormatInfo::NativeAxisLabel(format)) +
                  " で読みます）";
        } else {
          value = "—";
        }
        break;
      case AdditionalInfoItem::Height:
        if (c && c->Height && c->Height->Datum) {
          value = *c->Height->Datum;
          if (c->Height->Geoid) value += "（ジオイド " + *c->Height->Geoid + "）";
        } else {
          value =
              "—（形式の既定: " + HeightDatumWord(GeoFileFormatInfo::HeightDatum(format)) + "）";
        }
        break;
      case AdditionalInfoItem::Epoch:
        if (c && c->Epoch && c->Epoch->GeodeticResults) {
          value = "測地成果 " + *c->Epoch->GeodeticResults;
          if (c->Epoch->SurveyDate) value += "・観測日 " + *c->Epoch->SurveyDate;
        } else {
          value = derivedEpoch ? "—（座標系から " + *derivedEpoch + "）" : "—";
        }
        break;
      case AdditionalInfoItem::Encoding:
        if (c && c->Encoding) {
          value = *c->Encoding;
        } else {
          value = InputEncodingLabel.empty() ? "—" : InputEncodingLabel + "（自動判定）";
        }
        break;
    }

    // A row counts as missing only if the user really has to act. With a JGD2011 reference and no
    // epoch given, derivedEpoch is set, so the row reads "—（座標系から 測地成果2011）" with source 未設定 and
    // still is not missing.
    const bool missing = source == "未設定" && !optional.contains(item) &&
                         item != AdditionalInfoItem::Encoding &&
                         !(item == AdditionalInfoItem::Crs && wgs84Fixed) &&
                         !(item == AdditionalInfoItem::Epoch && derivedEpoch);
    if (source == "未設定" && item == AdditionalInfoItem::Crs && wgs84Fixed) source = "形式";
    rows.push_back(SidecarStatusRow{ItemName(item), std::move(value), std::move(source), missing});
  }
  return rows;
}

// Unlike MissingInfoItems, this keeps optional items and items the file's sidecar already holds,
// so the user can add to or override them. Only a reference declared in the file itself is taken
// off the list.
std::vector<AdditionalInfoItem> FileConversionSession::InfoSheetItems() const {
  if (!InputFormat) return {};
  const auto needing = GeoFileFormatInfo::InputItemsNeedingInfo(*InputFormat);
  const auto optional = GeoFileFormatInfo::InputOptionalItems(*InputFormat);
  std::vector<AdditionalInfoItem> items;
  for (const AdditionalInfoItem item : kItems) {
    const bool listed = needing.contains(item) || optional.contains(item) ||
                        (item == AdditionalInfoItem::Crs && NeedsCRSInfo(*InputFormat));
    if (listed && (item != AdditionalInfoItem::Crs || !FileDeclaredRef)) items.push_back(item);
  }
  return items;
}

// Only the file and its sidecar are consulted, not the draft, so an item the user has just filled
// in is still returned here. UnfilledInfoCount does take the draft into account, because its rows
// do.
std::vector<AdditionalInfoItem> FileConversionSession::MissingInfoItems() const {
  if (!InputFormat) return {};
  const auto needing = GeoFileFormatInfo::InputItemsNeedingInfo(*InputFormat);
  std::vector<AdditionalInfoItem> items;
  for (const AdditionalInfoItem item : kItems) {
    const bool needed =
        needing.contains(item) || (item == AdditionalInfoItem::Crs && NeedsCRSInfo(*InputFormat));
    if (!needed) continue;
    if (item == AdditionalInfoItem::Crs && FileDeclaredRef) continue;
    if (FileSidecar && FileSidecar->Holds(item)) continue;
    items.push_back(item);
  }
  return items;
}

// This narrows MissingInfoItems to what cannot be left open: encoding, optional items and the
// reference of a format fixed to WGS84 are dropped.
std::set<AdditionalInfoItem> FileConversionSession::RequiredInfoItems() const {
  if (!InputFormat) return {};
  const auto optional = GeoFileFormatInfo::InputOptionalItems(*InputFormat);
  const bool wgs84Fixed = GeoFileFormatInfo::IsWgs84Fixed(*InputFormat);
  std::set<AdditionalInfoItem> items;
  for (const AdditionalInfoItem item : MissingInfoItems()) {
    if (item == AdditionalInfoItem::Encoding || optional.contains(item)) continue;
    if (item == AdditionalInfoItem::Crs && wgs84Fixed) continue;
    items.insert(item);
  }
  return items;
}

std::int32_t FileConversionSession::UnfilledInfoCount() const {
  const auto rows = InputSidecarStatus();
  return static_cast<std::int32_t>(
      std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.IsMissing; }));
}

// ---- Draft ------------------------------------------------------------------------

void FileConversionSession::ApplyDraft() {
  // Both values are taken before the refresh so that the later comparisons see the earlier state.
  // RunColumnCheck increments columnChecks_, so an unchanged count at the end shows that no check
  // has run during this call, and its log lines are not written twice.
  const std::uint64_t checksBefore = columnChecks_;
  const std::optional<support::TextEncoding> remembered = sidecarEncoding_;
  RefreshEffectiveSidecar();
  const std::optional<CrsSidecar> c = CombinedSidecar();
  const std::optional<support::TextEncoding> e = c ? c->StringEncoding() : std::nullopt;

  bool axisChanged = false;
  if (InputFormat == GeoFileFormat::Dxf) {
    const std::optional<bool> stated = c ? c->AxisNorthFirst() : std::nullopt;
    // Without an axis order in the sidecar the DXF setting applies. If the file was read with X as
    // north and the draft now states east first, false differs from true and the file must be read
    // again.
    axisChanged = stated.value_or(DxfXAxisNorth) != DxfAxisAsRead;
  }
  // An encoding that appears, disappears or changes counts as a change; the two has_value()
  // results must be compared first, since the values can be compared only when both exist.
  const bool encodingChanged =
      e.has_value() != remembered.has_value() || (e && remembered && !(*e == *remembered));
  const bool rereadsEncoding = IsCsvLoaded() || InputFormat == GeoFileFormat::Sima;

  // Axis direction and text decoding take effect while the file is read, so these changes need a
  // full reload. A copy of the path is passed so that the argument does not refer to the member
  // while LoadFile runs. The early return skips the column steps below, which work on data already
  // loaded.
  if (InputFilePath && (axisChanged || (encodingChanged && rereadsEncoding))) {
    LoadFile(std::string(*InputFilePath), true);
    AddLog("追加情報を反映しました");
    return;
  }
  // The order matters: ApplyOutputColumns sets appliedOutputColumns_ when it finds columns named
  // for the declared reference. Those names already say which column is north, so the sidecar's
  // axis order is applied only when no such pair was found.
  ApplyOutputColumns();
  if (!appliedOutputColumns_) ApplyAxisOrderToColumns();
  // The draft may bring the reference the check needs, or other columns.
  if (columnChecks_ == checksBefore) RunColumnCheck();
  AddLog("追加情報を反映しました");
}

// Returns the path of the copy made of an existing sidecar, or nothing if there was none. It
// throws if the old file cannot be read or copied, before the old file is touched. If the
// replacement itself fails, the copy is deleted and the error is passed on.
std::optional<std::string> FileConversionSession::WriteSidecarKeepingOld(
    const std::string& path, const support::Bytes& bytes) {
  std::optional<std::string> backup;
  // Lstat looks at the entry itself, so a symbolic link counts as an existing file. Stat further
  // down follows the link, which makes the permission bits those of the real file.
  const std::optional<support::Entry> found = Files().Lstat(path);
  if (found && found->Kind != support::EntryKind::Folder) {
    // The old sidecar may hold known points and a note that a draft never
    // carries: it is kept whole before anything replaces it.
    const auto old = support::SmallFile::TryReadBytes(path, support::SmallFile::kDefaultCap);
    if (!old) throw support::IOException(std::string(support::SmallFile::kCannotRead) + path);
    const std::optional<support::Entry> target = Files().Stat(path);
    // The mask keeps only the permission bits, so the copy gets the old file's access rights
    // without its type or set-id bits. 0666 is used when Stat finds nothing.
    const mode_t mode = target ? target->Mode & 0777 : 0666;
    // For a.acrs the names tried are a.acrs.bak, a.acrs.bak2, a.acrs.bak3 and so on. A false
    // result from CreateNew moves on to the next number, so earlier copies are kept. After 10000
    // attempts the save is given up rather than replacing the old file without a copy.
    for (int n = 1; n <= 10000 && !backup; ++n) {
      const std::string candidate = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
      support::FileAccessGuard::Write(candidate);
      if (support::FileWriter::CreateNew(candidate, support::AsBytes(*old), mode, Files())) backup = candidate;
    }
    if (!backup) throw support::IOException("Cannot keep the old file: " + path);
  }
  try {
    support::FileWriter::Replace(path, bytes, {}, Files());
  } catch (...) {
    // The old sidecar is still in place, so its copy is not needed.
    if (backup) {
      // The inner try keeps a failed delete from taking the place of the original error, which the
      // throw below passes on.
      try {
        Files().Delete(*backup);
      } catch (const std::exception&) {
        // A copy that stays is only a spare copy of the old sidecar.
      }
    }
    throw;
  }
  return backup;
}

// The folders are tried in order: the input's own, the output folder, then the extra one. The
// first that accepts the file ends the search. I/O and access errors lead to the next folder, any
// other exception leaves the method, and ErrorMessage is set only when every folder has failed.
void FileConversionSession::SaveDraftAsSidecar(const std::optional<std::string>& extraFolder) {
  if (!InputFilePath) return;
  CrsSidecar s = Draft.MakeSidecar();
  const std::optional<Datum> variant = Draft.VariantDatum();
  // The sidecar's datum field says JGD2024 even though the draft chose another variant, so the
  // variant is recorded in the note; otherwise the saved file would lose that choice.
  if (variant && *variant != Datum::Jgd2024 && s.Crs && s.Crs->Datum == "JGD2024") {
    s.Note = "Tovrel 補正系: " + std::string(geodata::DatumExtensions::DisplayName(*variant));
  }
  // The suffix is added to the whole file name, so points.csv gives points.csv.acrs and does not
  // clash with the sidecar of points.dxf in the same folder.
  const std::string name = std::string(FilePath::FileName(*InputFilePath)) + ".acrs";
  std::vector<std::string> folders;
  folders.emplace_back(FilePath::Folder(*InputFilePath));
  if (OutputFolder) folders.push_back(*OutputFolder);
  if (extraFolder) folders.push_back(*extraFolder);
  const support::Bytes bytes = geodata::CrsSidecarIO::Encode(s);

  for (const std::string& folder : folders) {
    const std::string path = FilePath::Join(folder, name);
    std::optional<std::string> backup;
    try {
      support::FileAccessGuard::Write(path);
      backup = WriteSidecarKeepingOld(path, bytes);
    } catch (const std::exception& error) {
      if (IsIoError(error) || IsAccessDenied(error)) continue;
      throw;
    }
    SavedSidecarPath = path;
    std::string line = "追加情報を補足ファイルとして保存: " + path;
    if (backup)
      line +=
          "（元の補足ファイルは " + std::string(FilePath::FileName(*backup)) + " に残しました）";
    AddLog(line);
    return;
  }
  ErrorMessage = "補足ファイルを保存できませんでした（書き込める場所がありません）";
}

// ---- Output sidecar ------------------------------------------------------------------

std::vector<SidecarStatusRow> FileConversionSession::OutputSidecarPreview() const {
  CoordRef target(Datum::Wgs84, geodata::Zone::Geographic);
  if (!GeoFileFormatInfo::IsWgs84Fixed(OutputFormat)) {
    const std::vector<CoordRef> refs = OutputRefs();
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // number. Without a usable selection the first reference stands in, which requires OutputRefs
    // to return at least one.
    target = RequiresSingleTargetRef() && TargetRefIndex >= 0 &&
                     static_cast<std::size_t>(TargetRefIndex) < refs.size()
                 ? refs[static_cast<std::size_t>(TargetRefIndex)]
                 : refs.front();
  }
  const std::optional<geodata::HeightDatum> heightDatum =
      InputHasHeight ? std::optional(GeoFileFormatInfo::HeightDatum(OutputFormat)) : std::nullopt;
  // Input on a datum other than WGS84 is shown with Geoid2024. For WGS84 the model stated by the
  // input comes first, then the Wgs84GeoidModel setting.
  const geodata::GeoidModel geoid = EffectiveInputRef().Datum != Datum::Wgs84
                                        ? geodata::GeoidModel::Geoid2024
                                        : InputGeoidModel().value_or(Wgs84GeoidModel);
  std::optional<std::string> encodingLabel;
  if (GeoFileFormatInfo::AllowsEncodingChoice(OutputFormat)) {
    encodingLabel =
        geodata::OutputEncodingChoiceExtensions::Resolve(
            OutputEncodingChoice,
            InputEncodingLabel.empty() ? std::nullopt : std::optional(InputEncodingLabel),
            OutputFormat)
            .second;
  }
  const CrsSidecar s =
      CrsSidecar::ForOutput(OutputFileName, OutputFormat, target, std::nullopt, heightDatum, geoid,
                            encodingLabel, std::nullopt, DxfXAxisNorth);

  std::vector<SidecarStatusRow> rows;
  if (s.Crs) {
    std::string value = s.Crs->Datum + " / " + s.Crs->System.value_or("");
    if (s.Crs->Zone) value += " / " + std::to_string(*s.Crs->Zone) + "系";
    if (s.Crs->Epsg) value += "（EPSG:" + std::to_string(*s.Crs->Epsg) + "）";
    rows.push_back({"座標参照系", value, "出力座標系", false});
  }
  if (s.Axis) {
    rows.push_back(
        {"軸の順序・単位", s.Axis->Order.value_or("") + " / " + s.Axis->Unit.value_or(""),
         OutputFormat == GeoFileFormat::Dxf ? "設定の X 方向" : "書き出した並び", false});
  }
  if (s.Height) {
    std::string value = s.Height->Datum.value_or("");
    if (s.Height->Geoid) value += "（ジオイド " + *s.Height->Geoid + "）";
    const std::string source =
        InputHasHeight
            ? "形式の規則（" + std::string(GeoFileFormatInfo::DisplayName(OutputFormat)) + " は " +
                  HeightDatumWord(GeoFileFormatInfo::HeightDatum(OutputFormat)) + "）"
            : std::string("入力に高さが無い");
    rows.push_back({"高さの基準", value, source, false});
  }
  if (s.Epoch) {
    std::string value = "測地成果 " + s.Epoch->GeodeticResults.value_or("");
    // The session's own SurveyDate takes precedence, and the date in the combined sidecar is used
    // only when that is empty. With neither, the row simply has no date.
    std::string date = SurveyDate;
    if (date.empty()) {
      const auto c = CombinedSidecar();
      if (c && c->Epoch && c->Epoch->SurveyDate) date = *c->Epoch->SurveyDate;
    }
    if (!date.empty()) value += "・観測日 " + date;
    if (!HeightRev.empty()) value += "・標高成果 " + HeightRev;
    rows.push_back({"元期（成果の世代）", value, "出力座標系の測地系から", false});
  }
  if (s.Encoding) rows.push_back({"文字コード", *s.Encoding, "出力文字コード", false});
  if (!SidecarNote.empty()) {
    rows.push_back({"備考（note）", SidecarNote, "入力", false});
  } else {
    rows.push_back({"備考（note）", "Tovrel で書き出し・入力座標系ほか（自動）", "自動", false});
  }
  return rows;
}

// ---- Columns ------------------------------------------------------------------------

std::optional<OutputColumns> FileConversionSession::OutputColumnsFor(
    const std::optional<CoordRef>& reference, const std::vector<std::string>& headers) {
  if (!reference || reference->Zone.IsAuto()) return std::nullopt;
  const CoordRef r = *reference;
  std::vector<std::pair<CoordRef, bool>> candidates{{r, false}};
  // The exact reference is tried before the automatic zone of the same datum, so a file holding
  // both kinds of column uses the exact ones. Automatic columns can mix zones, which is why they
  // are accepted only together with their 系番号 column.
  if (r.Zone.Kind == geodata::ZoneKind::Jp)
    candidates.push_back({CoordRef(r.Datum, geodata::Zone::JpAuto), true});
  if (r.Zone.Kind == geodata::ZoneKind::Utm)
    candidates.push_back({CoordRef(r.Datum, geodata::Zone::UtmAuto), true});
  const auto has = [&headers](const std::string& name) {
    return std::find(headers.begin(), headers.end(), name) != headers.end();
  };
  for (const auto& [candidate, isAuto] : candidates) {
    const std::string p = formats::CsvFormat::ColumnPrefix(candidate);
    const std::string x = p + (r.IsProjected() ? "X" : "lat");
    const std::string y = p + (r.IsProjected() ? "Y" : "lon");
    const std::string zone = p + "系番号";
    if (has(x) && has(y) && (!isAuto || has(zone))) {
      OutputColumns cols{x, y, std::nullopt, std::nullopt};
      if (has(p + "ellH")) cols.Height = p + "ellH";
      if (isAuto) cols.ZoneColumn = zone;
      return cols;
    }
  }
  return std::nullopt;
}

void FileConversionSession::ApplyOutputColumns() {
  if (!IsCsvLoaded()) return;
  // Columns the user has changed are left alone, and the detected columns must be known because
  // they are what the next branch restores.
  if (!autoDetectedColumns_ || ColumnsChangedByUser) return;
  mixedZoneError_.reset();
  const std::vector<std::string>& headers = InputFeatures.Headers;
  const std::optional<OutputColumns> cols = OutputColumnsFor(DeclaredInputRef, headers);
  if (!cols) {
    // The reference no longer matches any written columns, so the pair applied earlier is undone.
    // Without this, the columns of the previous reference would stay selected under the new one.
    if (appliedOutputColumns_) {
      Columns.North = autoDetectedColumns_->North;
      Columns.East = autoDetectedColumns_->East;
      Columns.Height = autoDetectedColumns_->Height;
      appliedOutputColumns_.reset();
    }
    return;
  }
  Columns.North = cols->North;
  Columns.East = cols->East;
  if (cols->Height) Columns.Height = *cols->Height;
  // The choice no longer comes from automatic detection; clearing this stops ReorientAutoXYColumns
  // from swapping the pair and AutoColumnNote from describing it.
  AutoColumns.reset();
  appliedOutputColumns_ = std::make_pair(cols->North, cols->East);
  AddLog("座標系 " + DeclaredInputRef->DisplayName() + " の列（" + cols->North + "・" + cols->East +
         "）を座標に使います（列追加方式で書き出した CSV）");

  if (!cols->ZoneColumn) return;
  const auto index = formats::CsvColumnCheck::IndexOf(headers, *cols->ZoneColumn);
  if (!index) return;
  const std::string declared = std::to_string(DeclaredInputRef->Zone.Number);
  std::vector<std::string> others;
  for (const auto& feature : InputFeatures.Features) {
    const std::vector<std::string>& fields = FieldsOf(feature);
    // Short rows and blank zone cells are not treated as conflicts. With zone 9 declared and cells
    // 9, 10, blank, 10, 8, the distinct others are 10 and 8, and the message lists "10・8". At most
    // five are listed, so a badly mixed file cannot flood the message.
    if (*index >= fields.size()) continue;
    const std::string text(formats::CsvParser::TrimWhitespaces(fields[*index]));
    if (text.empty() || text == declared) continue;
    if (std::find(others.begin(), others.end(), text) == others.end()) others.push_back(text);
  }
  if (others.empty()) return;
  std::string listed;
  for (std::size_t i = 0; i < others.size() && i < 5; ++i)
    listed += (i == 0 ? "" : "・") + others[i];
  // The error is tied to the north column it was found for, so that MixedZoneError can tell
  // whether it still applies.
  mixedZoneColumn_ = cols->North;
  const std::string m =
      "自動系で書いた列（" + cols->North + "・" + cols->East + "）に、宣言の系（" + declared +
      "）と違う系番号（" + listed + "）の行があります。" + "系番号の列「" + *cols->ZoneColumn +
      "」で行を系ごとに分けてから読んでください（1 つのファイルは 1 つの座標系で読みます）";
  mixedZoneError_ = m;
  // This method can run again on the same loaded file, so the warning is added only if it is not
  // in the list yet.
  if (std::find(LoadWarnings.begin(), LoadWarnings.end(), m) == LoadWarnings.end())
    LoadWarnings.push_back(m);
  AddLog("❌ " + m);
}

std::optional<std::string> FileConversionSession::MixedZoneError() const {
  // Choosing another north column hides the error without erasing it; it returns if the user goes
  // back to the column concerned.
  if (mixedZoneError_ && Columns.North == mixedZoneColumn_) return mixedZoneError_;
  return std::nullopt;
}

// The sidecar's order is read as the left-to-right position of the two chosen columns. If North is
// column 2 and East is column 1 and the order is north first, column 1 becomes North and column 2
// East. An unknown header, the same column for both or an undecided order leaves the choice as it
// is.
void FileConversionSession::ApplyAxisOrderToColumns() {
  if (!IsCsvLoaded()) return;
  const std::optional<CrsSidecar> c = CombinedSidecar();
  if (!c || !c->Axis || !c->Axis->Order) return;
  const std::string& order = *c->Axis->Order;
  const auto& headers = InputFeatures.Headers;
  const auto pn = formats::CsvColumnCheck::IndexOf(headers, Columns.North);
  const auto pe = formats::CsvColumnCheck::IndexOf(headers, Columns.East);
  if (!pn || !pe || *pn == *pe) return;
  const std::optional<bool> northFirst = c->AxisNorthFirst();
  if (!northFirst) return;
  const std::string left = headers[std::min(*pn, *pe)];
  const std::string right = headers[std::max(*pn, *pe)];
  const std::string north = *northFirst ? left : right;
  const std::string east = *northFirst ? right : left;
  if (north == Columns.North) return;
  Columns.North = north;
  Columns.East = east;
  AddLog("軸の順序 " + order + " に合わせて座標列を割り当て直しました: 緯度(北)=" + north +
         ", 経度(東)=" + east);
}

void FileConversionSession::SwapLatLonColumns() {
  std::swap(Columns.North, Columns.East);
  // Swapping two equal names changes nothing, so it does not count as a user's choice. Once the
  // flag is set, ApplyOutputColumns no longer touches the columns.
  if (Columns.North != Columns.East) ColumnsChangedByUser = true;
  AddLog("緯度列と経度列を入れ替えました: 緯度=" + Columns.North + ", 経度=" + Columns.East);
  RunColumnCheck();
}

// X means north in plane rectangular coordinates but east elsewhere, so a pair assigned by X and Y
// names must follow a change of reference. North=X, East=Y becomes North=Y, East=X when XIsNorth()
// turns false. While a file is loading, nothing happens unless the call is forced.
void FileConversionSession::ReorientAutoXYColumns(bool forced) {
  if ((!forced && isLoading_) || !IsCsvLoaded()) return;
  if (!AutoColumns || !AutoColumns->ByXY) return;
  const AutoColumnsInfo a = *AutoColumns;
  const bool xIsNorth = XIsNorth();
  if (a.XIsNorth == xIsNorth) return;
  // If either column differs from the recorded automatic pair, someone has chosen otherwise, and
  // that choice is kept.
  if (Columns.North != a.North || Columns.East != a.East) return;
  Columns.North = a.East;
  Columns.East = a.North;
  AutoColumns = AutoColumnsInfo{Columns.North, Columns.East, true, xIsNorth};
  if (const auto note = AutoColumnNote()) AddLog(*note);
  RunColumnCheck();
}

std::optional<std::string> FileConversionSession::AutoColumnNote() const {
  if (!IsCsvLoaded() || !AutoColumns) return std::nullopt;
  const AutoColumnsInfo& a = *AutoColumns;
  // The note is given only while the automatic pair is still the one in use, so it cannot describe
  // columns that have since been replaced.
  if (a.North != Columns.North || a.East != Columns.East) return std::nullopt;
  std::string text =
      "列を自動で割り当てました: 北＝列「" + a.North + "」・東＝列「" + a.East + "」";
  if (a.ByXY)
    text += a.XIsNorth ? "（平面直角座標なので X を北・Y を東に）"
                       : "（UTM・緯度経度なので X を東・Y を北に）";
  return text;
}

std::string FileConversionSession::NorthColumnLabel() const {
  const geodata::Zone zone = EffectiveInputRef().Zone;
  if (zone.IsJp()) return "X列（北）";
  if (zone.IsUtm()) return "北の列（northing）";
  return "緯度列（北）";
}

std::string FileConversionSession::EastColumnLabel() const {
  const geodata::Zone zone = EffectiveInputRef().Zone;
  if (zone.IsJp()) return "Y列（東）";
  if (zone.IsUtm()) return "東の列（easting）";
  return "経度列（東）";
}

void FileConversionSession::RunColumnCheck() {
  if (!IsCsvLoaded()) {
    ColumnWarnings = {};
    MeshColumnCandidate.reset();
    return;
  }
  // The check looks at the first rows only; a copy of every point of a large
  // file would cost as much as the file itself.
  constexpr std::size_t kCheckedRows = 200;
  std::vector<geodata::GeoPointRecord> firstPoints;
  for (const auto& feature : InputFeatures.Features) {
    if (firstPoints.size() >= kCheckedRows) break;
    // Features that yield no point are passed over and do not count towards the limit, so the loop
    // may look at more than 200 features.
    if (auto point = feature.PointRecord()) firstPoints.push_back(std::move(*point));
  }
  const formats::CsvColumnCheckResult r = formats::CsvColumnCheck::Check(
      InputFeatures.Headers, firstPoints, Columns.North, Columns.East, EffectiveInputRef());
  ++columnChecks_;
  // The numbers are judged only in the reference in force: before a sidecar
  // or the user's information gives one, any warning would rest on a guess.
  ColumnWarnings = InputCRSIsUnset() ? std::vector<std::string>{} : r.Warnings;
  // The mesh candidate is kept even while the reference is unset, unlike the warnings. The hint is
  // logged only until a mesh code column has been chosen.
  MeshColumnCandidate = r.MeshColumnCandidate;
  for (const std::string& warning : ColumnWarnings) AddLog("⚠️ " + warning);
  if (MeshColumnCandidate && Columns.MeshCode.empty()) {
    AddLog("列「" + *MeshColumnCandidate +
           "」はメッシュコード（JIS X "
           "0410）に見えます。「メッシュコード列を座標にする」で緯度経度に直せます");
  }
}

std::optional<std::string> FileConversionSession::CsvColumnsMissingError() const {
  // A mesh code column supplies the coordinates by itself, so the north and east columns are
  // demanded only without one, and then both are needed.
  if (!IsCsvLoaded() || !Columns.MeshCode.empty()) return std::nullopt;
  if (!Columns.North.empty() && !Columns.East.empty()) return std::nullopt;
  return EffectiveInputRef().IsProjected() ? "X列・Y列を選択してください"
                                           : "緯度・経度の列を選択してください";
}

// ---- Target reference ----------------------------------------------------------------

std::vector<IndexedRef> FileConversionSession::ProjectedOutputRefs() const {
  std::vector<IndexedRef> pairs;
  const std::vector<CoordRef> refs = OutputRefs();
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // The index kept is the position in the full OutputRefs list, not in this filtered one. For
    // geographic, zone 9 and UTM the result is (1, zone 9) and (2, UTM), so TargetRefIndex can
    // still be used directly on OutputRefs.
    if (refs[i].IsProjected()) pairs.emplace_back(static_cast<std::int32_t>(i), refs[i]);
  }
  return pairs;
}

std::vector<IndexedRef> FileConversionSession::TargetRefCandidates() const {
  if (GeoFileFormatInfo::IsProjectedOnly(OutputFormat)) return ProjectedOutputRefs();
  std::vector<IndexedRef> pairs;
  const std::vector<CoordRef> refs = OutputRefs();
  for (std::size_t i = 0; i < refs.size(); ++i)
    pairs.emplace_back(static_cast<std::int32_t>(i), refs[i]);
  return pairs;
}

// Call this when the output format or the references change. If index 0 is geographic and the new
// format takes projected references only, the index moves to the first candidate, say 1. With no
// candidates it is left alone.
void FileConversionSession::NormalizeTargetRefIndex() {
  const std::vector<IndexedRef> candidates = TargetRefCandidates();
  if (candidates.empty()) return;
  for (const auto& [index, ref] : candidates) {
    if (index == TargetRefIndex) return;
  }
  TargetRefIndex = candidates.front().first;
}

// ---- Previews --------------------------------------------------------------------

bool FileConversionSession::PreviewUsesSourceFields() const {
  return IsCsvLoaded() && !InputFeatures.Headers.empty();
}

// The sequence here must match the cells pushed in PreviewRows: name, two coordinates, height,
// layer, then one cell per input header.
std::vector<std::string> FileConversionSession::PreviewHeaders() const {
  if (PreviewUsesSourceFields()) return InputFeatures.Headers;
  std::vector<std::string> headers{"点名"};
  if (EffectiveInputRef().IsProjected()) {
    headers.insert(headers.end(), {"X", "Y"});
  } else {
    headers.insert(headers.end(), {"緯度", "経度"});
  }
  headers.insert(headers.end(), {"高さ", "レイヤ"});
  headers.insert(headers.end(), InputFeatures.Headers.begin(), InputFeatures.Headers.end());
  return headers;
}

std::vector<std::vector<std::string>> FileConversionSession::PreviewRows() const {
  std::vector<std::vector<std::string>> rows;
  if (PreviewUsesSourceFields()) {
    rows.reserve(InputFeatures.Features.size());
    for (const auto& feature : InputFeatures.Features) rows.push_back(FieldsOf(feature));
    return rows;
  }
  const CoordRef ref = EffectiveInputRef();
  // Three decimals of a metre and nine of a degree both resolve to a millimetre or finer;
  // 0.000000001 degrees of latitude is about 0.1 mm. The 50-row cap below applies only to this
  // branch, as CSV rows are returned in full above.
  const int decimals = ref.IsProjected() ? 3 : 9;
  const std::size_t count = std::min<std::size_t>(InputFeatures.Features.size(), 50);
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& feature = InputFeatures.Features[i];
    std::vector<std::string> row;
    if (feature.Geometry.Kind == geodata::GeometryKind::Point) {
      row.push_back(feature.Name);
    } else {
      row.push_back(feature.Name + "（" + feature.Geometry.KindName() + " " +
                    std::to_string(feature.Geometry.VertexCount()) + "頂点）");
    }
    std::optional<geodata::GeoPointRecord> first;
    // A line or polygon is represented by its first vertex. The visitor still runs over the rest,
    // and the test keeps them from overwriting it.
    feature.Geometry.ForEachVertex([&first](const geodata::GeoPointRecord& p) {
      if (!first) first = p;
    });
    const auto pair = first ? first->InputPair(ref) : std::nullopt;
    // Missing coordinates, heights and attributes become empty cells, so each row keeps the same
    // width as the headers.
    row.push_back(pair ? support::FormatCoordinate(pair->first, decimals) : std::string());
    row.push_back(pair ? support::FormatCoordinate(pair->second, decimals) : std::string());
    row.push_back(first && first->Height ? support::FormatCoordinate(*first->Height, 3) : std::string());
    row.push_back(feature.Layer.value_or(""));
    for (const std::string& header : InputFeatures.Headers) {
      const std::string* value = feature.Attributes.Find(header);
      row.push_back(value != nullptr ? *value : std::string());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// CSV coordinates are resolved again from the present columns and reference, so the map follows a
// change of either without a reload. Other formats already hold their geometry and are returned as
// they are.
geodata::GeoFeatureSet FileConversionSession::InputFeatureSetForMap() const {
  if (!IsCsvLoaded()) return InputFeatures;
  const formats::CsvResolved resolved = formats::CsvFormat::ResolveCoordinates(InputFeatures.Headers, InputFeatures.Points(),
                                                                               Columns, EffectiveInputRef());
  return geodata::GeoFeatureSet(resolved.Records);
}

}  // namespace session
