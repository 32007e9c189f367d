/*
 * Turns the counts and warnings that GeoPackage and LAS keep from their last read or write into
 * log lines, and hands them to FormatSettings through two hooks. Register has to run first: it
 * registers GeoPackage and installs the hooks, which later call ReadNotes and WriteNotes. Nothing
 * is stored here, so the answer reflects the last operation the format recorded.
 */
#include "formats/FormatNotes.h"

#include "formats/GeoPackageFormat.h"
#include "formats/LasFormat.h"
#include "geodata/FormatSettings.h"

namespace formats {

using geodata::GeoFileFormat;

std::vector<std::string> FormatNotes::ReadNotes(GeoFileFormat format) {
  if (format != GeoFileFormat::Gpkg || GeoPackageFormat::LastReadNote.empty()) return {};
  return {"⚠️ GeoPackage: " + GeoPackageFormat::LastReadNote};
}

namespace {

// LAS holds one Z per point: what stands in for a missing orthometric height.
std::vector<std::string> LasWriteNotes() {
  // The two counts are tested apart, so one write can give both lines, one or none.
  const auto& summary = LasFormat::LastWriteSummary;
  if (!summary) return {};
  std::vector<std::string> lines;
  if (summary->EllipsoidalHeights > 0) {
    lines.push_back("⚠️ LAS: 標高に換算できない点 " + std::to_string(summary->EllipsoidalHeights) +
                    "件は楕円体高で書き出しました");
  }
  if (summary->ZeroHeights > 0) {
    lines.push_back("⚠️ LAS: 高さの無い点 " + std::to_string(summary->ZeroHeights) + "件は Z=0 で書き出しました");
  }
  return lines;
}

}  // namespace

std::vector<std::string> FormatNotes::WriteNotes(GeoFileFormat format) {
  if (format == GeoFileFormat::Las) return LasWriteNotes();
  // The summary outlives the write that made it, so the format is tested as well; otherwise a KML
  // write would repeat the lines of an earlier GeoPackage write.
  const auto& summary = GeoPackageFormat::LastWriteSummary;
  if (format != GeoFileFormat::Gpkg || !summary) return {};
  std::string tables;
  // The separator goes in front of every name but the first: tables a and b give "a・b".
  for (const std::string& table : summary->Tables) tables += (tables.empty() ? "" : "・") + table;
  std::vector<std::string> lines{"GeoPackage: 座標参照系 " + summary->SrsName + " / テーブル " + tables};
  if (summary->TwoDFeatures > 0) {
    lines.push_back("標高に換算できない頂点を含む地物 " + std::to_string(summary->TwoDFeatures) +
                    "件は Z 無し（2D）で書き出しました");
  }
  if (summary->Skipped > 0) {
    lines.push_back("⚠️ 幾何を作れなかった地物 " + std::to_string(summary->Skipped) + "件は書き出していません");
  }
  return lines;
}

void FormatNotes::Register() {
  GeoPackageFormat::Register();
  // The hooks never raise: a failure to make a line gives no line.
  geodata::FormatSettings::SetReadNoteHook(
      [](GeoFileFormat format) -> std::optional<std::vector<std::string>> {
        try {
          return ReadNotes(format);
        } catch (...) {
          return std::nullopt;
        }
      });
  geodata::FormatSettings::SetWriteNoteHook(
      [](GeoFileFormat format, bool, const std::vector<geodata::CoordRef>&, std::int32_t,
         bool) -> std::optional<std::vector<std::string>> {
        try {
          return WriteNotes(format);
        } catch (...) {
          return std::nullopt;
        }
      });
}

}  // namespace formats
