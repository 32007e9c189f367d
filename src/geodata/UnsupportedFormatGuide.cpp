/*
 * Turns a file extension into the Japanese sentence shown when that file cannot be converted. The
 * extension is lower-cased and looked up in a fixed table; a hit and a miss each get their own
 * closing hint.
 */
#include "geodata/UnsupportedFormatGuide.h"

#include "geodata/GeoFileFormat.h"
#include "support/Text.h"

namespace geodata {
namespace {

struct Known {
  std::string_view Extension;
  std::string_view Name;
};

// Extensions must be lower case and without the dot, since the lowered input is compared with them
// exactly. An image entry's name tells the user which world file to choose instead.
constexpr Known kKnown[] = {
    {"dwg", "DWG（AutoCAD 図面）"},
    {"sfc", "SXF"},
    {"p21", "SXF（P21）"},
    {"laz", "LAZ（圧縮点群）"},
    {"jpg", "画像（ワールドファイル .jgw を選んでください）"},
    {"png", "画像（ワールドファイル .pgw を選んでください）"},
    {"pmtiles", "PMTiles"},
    {"mvt", "ベクトルタイル"},
    {"pbf", "ベクトルタイル"},
    {"fgb", "FlatGeobuf"},
    {"parquet", "GeoParquet"},
    {"pdf", "地図 PDF"},
    {"xlsx", "Excel"},
    {"xls", "Excel"},
    {"nmea", "NMEA"},
    {"fit", "FIT"},
};

// Both point to the README section of that name.
constexpr std::string_view kKnownClosing =
    "座標参照系の確かめ方と、CSV や GeoJSON を経由して変換する方法は、README の「変換できない形式のファイル」を見てください。";
constexpr std::string_view kUnknownClosing =
    "ファイルの座標参照系の確かめ方は、README の「変換できない形式のファイル」を見てください。";

}  // namespace

std::string UnsupportedFormatGuide::Message(std::string_view extension) {
  const std::string ext = support::ToLowerInvariant(extension);
  // "DWG" becomes "dwg", matches the first entry and is shown as ".dwg".
  for (const Known& k : kKnown) {
    if (k.Extension == ext) {
      return "この形式（" + std::string(k.Name) + "・." + ext + "）は Tovrel では変換できません。" +
             std::string(kKnownClosing);
    }
  }
  return "未対応のファイル形式です（." + ext + "）。" + GeoFileFormatInfo::SupportedInputSummary() + "。" +
         std::string(kUnknownClosing);
}

}  // namespace geodata
