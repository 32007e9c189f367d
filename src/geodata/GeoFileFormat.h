#pragma once
// What the system knows about a data-file format without reading its
// insides: names and extensions, WGS84-fixed and projected-only formats, how
// axis order and height datum are settled, which formats can be written or
// merged, which references each can hold, which accept an encoding choice,
// what a user must supply for an input, and how a file's format is
// recognised from its name and first bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"
#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/Datum.h"

namespace geodata {

enum class GeoFileFormat : std::int32_t {
  Csv = 0,
  Sima = 1,
  Kml = 2,
  Kmz = 3,
  Geojson = 4,
  Gpx = 5,
  Gpkg = 6,
  Gfs = 7,
  Shapefile = 8,
  Landxml = 9,
  Dxf = 10,
  Fgd = 11,
  ChizuXml = 12,
  Worldfile = 13,
  Geotiff = 14,
  Las = 15,
  Citygml = 16,
  Dm = 17,
};

// How the axis order of an input is settled.
enum class AxisPolicy : std::int32_t {
  FromSidecar = 0,    // the sidecar's axis order is used
  FixedByFormat = 1,  // a native order; a differing sidecar order wins with a warning
  NotApplicable = 2,  // the format fixes the order; a sidecar's statement is not used
};

struct GeoFileFormatInfo {
  // Texts; std::invalid_argument for a value outside 0 to 17.
  static std::string_view RawValue(GeoFileFormat format);
  static std::string_view DisplayName(GeoFileFormat format);
  static std::string_view ShortName(GeoFileFormat format);
  static std::string_view FileExtension(GeoFileFormat format);
  static std::string_view NativeAxisLabel(GeoFileFormat format);

  // Predicates; false for a value outside 0 to 17.
  static bool IsWgs84Fixed(GeoFileFormat format);
  // Holds plane rectangular or UTM coordinates only (SIMA).
  static bool IsProjectedOnly(GeoFileFormat format);
  // Several converted files can be written together as one file.
  static bool IsMergeable(GeoFileFormat format);
  static bool SupportsOutput(GeoFileFormat format);
  static bool WritesLinesAndPolygons(GeoFileFormat format);
  static bool AllowsEncodingChoice(GeoFileFormat format);
  static bool DeclaresCRS(GeoFileFormat format);

  // Whether the format can hold coordinates in the reference: a WGS84-fixed
  // format only WGS84 latitude and longitude, a projected-only format only a
  // plane rectangular or UTM zone (fixed or automatic), any other format
  // (read-only ones included) every reference.
  static bool CanWrite(GeoFileFormat format, const CoordRef& ref);

  // NotApplicable for a value outside 0 to 17.
  static geodata::AxisPolicy AxisPolicy(GeoFileFormat format);
  // True for Sima; false for Geojson, Worldfile and Las; none otherwise.
  static std::optional<bool> NativeAxisNorthFirst(GeoFileFormat format);
  // Ellipsoidal for Csv and Geojson, orthometric otherwise.
  static geodata::HeightDatum HeightDatum(GeoFileFormat format);

  // New sets; empty for a value outside 0 to 17.
  static std::set<AdditionalInfoItem> InputItemsNeedingInfo(GeoFileFormat format);
  static std::set<AdditionalInfoItem> InputOptionalItems(GeoFileFormat format);

  // The writable formats in value order.
  static std::vector<GeoFileFormat> OutputCases();
  // "対応形式: CSV・…（読み書き）／基盤地図情報・…（読みのみ）".
  static std::string SupportedInputSummary();

  // The format a file name names, or none.
  static std::optional<GeoFileFormat> Detect(std::string_view path);
  // The format of the name, confirmed from the content: archives are looked
  // into and XML markers decide between the XML formats.
  static std::optional<GeoFileFormat> Detect(std::string_view path, support::BytesView bytes);
  // The content test of XML-like bytes: the format its first 6000 bytes
  // show, or none.
  static std::optional<GeoFileFormat> DetectXmlContent(support::BytesView bytes);

  // All eighteen formats in value order.
  static const std::array<GeoFileFormat, 18> All;
};

inline constexpr std::array<GeoFileFormat, 18> GeoFileFormatInfo::All{
    GeoFileFormat::Csv,       GeoFileFormat::Sima,     GeoFileFormat::Kml,       GeoFileFormat::Kmz,
    GeoFileFormat::Geojson,   GeoFileFormat::Gpx,      GeoFileFormat::Gpkg,      GeoFileFormat::Gfs,
    GeoFileFormat::Shapefile, GeoFileFormat::Landxml,  GeoFileFormat::Dxf,       GeoFileFormat::Fgd,
    GeoFileFormat::ChizuXml,  GeoFileFormat::Worldfile, GeoFileFormat::Geotiff,  GeoFileFormat::Las,
    GeoFileFormat::Citygml,   GeoFileFormat::Dm};

}  // namespace geodata
