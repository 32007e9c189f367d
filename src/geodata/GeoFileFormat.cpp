/*
 * Keeps the fixed facts of each file format in one table and recognises a file's format from its
 * name and leading bytes. The enum value is the table index, and the simple queries are lookups of
 * one field: texts throw for an unknown value, while the other lookups give a neutral default.
 * Detection starts from the lower-cased name, and only for archives and for .xml or .gml names
 * does the content then correct the answer. The lists of formats are derived from the table, but
 * the sets of items a user must supply are kept in separate switches.
 */
#include "geodata/GeoFileFormat.h"

#include <stdexcept>
#include <string>

#include "geodata/GeoFileException.h"
#include "support/FilePath.h"
#include "support/MiniZip.h"
#include "support/Text.h"

namespace geodata {
namespace {

using Item = AdditionalInfoItem;

// Every fact of one format, each under its own name. A field left out of a
// row below takes the default written here.
struct Facts {
  // The rows set these fields with designated initializers, which must follow the declaration
  // order, so moving a field here means reordering the rows too.
  std::string_view Raw = {};
  std::string_view Display = {};
  std::string_view Short = {};  // empty: the display name
  std::string_view Extension = {};
  bool Wgs84Fixed = false;     // holds WGS84 latitude and longitude only
  bool ProjectedOnly = false;  // holds plane rectangular or UTM coordinates only
  geodata::AxisPolicy Axis = AxisPolicy::NotApplicable;
  // True for north first, false for east first, none where the table states no native order.
  std::optional<bool> NorthFirst = std::nullopt;
  std::string_view AxisLabel = "—";
  bool Writable = false;
  bool Mergeable = false;  // several converted files can be written as one
  // Also set for read-only formats such as Fgd and Citygml, so it does not by itself mean that the
  // format can be written.
  bool LinesAndPolygons = false;
  geodata::HeightDatum Height = HeightDatum::Orthometric;
  bool EncodingChoice = false;
  bool Declares = false;  // the file states its own reference
};

constexpr std::string_view kEastNorth = "east,north（X＝東・Y＝北）";

// One row per format, in value order.
const std::array<Facts, 18> kFacts{{
    {.Raw = "csv", .Display = "CSV", .Extension = "csv", .Axis = AxisPolicy::FromSidecar, .Writable = true,
     .Height = HeightDatum::Ellipsoidal, .EncodingChoice = true},
    {.Raw = "sima", .Display = "SIMA", .Extension = "sim", .ProjectedOnly = true, .Axis = AxisPolicy::FixedByFormat,
     .NorthFirst = true, .AxisLabel = "north,east（X＝北・Y＝東）", .Writable = true, .Mergeable = true,
     .LinesAndPolygons = true, .EncodingChoice = true},
    {.Raw = "kml", .Display = "KML", .Extension = "kml", .Wgs84Fixed = true, .Writable = true, .Mergeable = true,
     .LinesAndPolygons = true},
    {.Raw = "kmz", .Display = "KMZ", .Extension = "kmz", .Wgs84Fixed = true, .Writable = true, .Mergeable = true,
     .LinesAndPolygons = true},
    {.Raw = "geojson", .Display = "GeoJSON", .Extension = "geojson", .Wgs84Fixed = true,
     .Axis = AxisPolicy::FixedByFormat, .NorthFirst = false, .AxisLabel = "lon,lat（RFC 7946）", .Writable = true,
     .Mergeable = true, .LinesAndPolygons = true, .Height = HeightDatum::Ellipsoidal},
    {.Raw = "gpx", .Display = "GPX", .Extension = "gpx", .Wgs84Fixed = true, .Writable = true, .Mergeable = true,
     .LinesAndPolygons = true},
    {.Raw = "gpkg", .Display = "GeoPackage", .Extension = "gpkg", .Writable = true, .LinesAndPolygons = true,
     .Declares = true},
    {.Raw = "gfs", .Display = "GeoFeatureSet", .Extension = "gfs.json", .Writable = true, .LinesAndPolygons = true,
     .Declares = true},
    {.Raw = "shapefile", .Display = "Shapefile (ZIP)", .Short = "Shapefile", .Extension = "zip", .Writable = true,
     .LinesAndPolygons = true, .EncodingChoice = true, .Declares = true},
    {.Raw = "landxml", .Display = "J-LandXML", .Extension = "xml", .Writable = true, .LinesAndPolygons = true,
     .Declares = true},
    {.Raw = "dxf", .Display = "DXF", .Extension = "dxf", .Axis = AxisPolicy::FromSidecar, .Writable = true,
     .Mergeable = true, .LinesAndPolygons = true, .EncodingChoice = true, .Declares = true},
    {.Raw = "fgd", .Display = "基盤地図情報 GML", .Short = "基盤地図情報", .Extension = "xml", .LinesAndPolygons = true,
     .Declares = true},
    {.Raw = "chizuXML", .Display = "地図XML（法務省）", .Short = "地図XML", .Extension = "xml",
     .LinesAndPolygons = true, .Declares = true},
    {.Raw = "worldfile", .Display = "ワールドファイル", .Extension = "wld", .Axis = AxisPolicy::FromSidecar,
     .NorthFirst = false, .AxisLabel = kEastNorth, .Writable = true},
    {.Raw = "geotiff", .Display = "GeoTIFF/COG（座標のみ）", .Short = "GeoTIFF", .Extension = "tif", .Declares = true},
    {.Raw = "las", .Display = "LAS（点群）", .Short = "LAS", .Extension = "las", .Axis = AxisPolicy::FixedByFormat,
     .NorthFirst = false, .AxisLabel = kEastNorth, .Writable = true, .Declares = true},
    {.Raw = "citygml", .Display = "PLATEAU CityGML", .Extension = "gml", .LinesAndPolygons = true, .Declares = true},
    {.Raw = "dm", .Display = "DM（暫定）", .Short = "DM", .Extension = "dm", .LinesAndPolygons = true,
     .EncodingChoice = true},
}};

// The row position must equal the enum value. A new format therefore needs its enum value, a row
// at the same index, an entry in All, and a higher bound here; the range test keeps a cast integer
// from indexing outside the table.
const Facts* Find(GeoFileFormat format) {
  const auto v = static_cast<std::int32_t>(format);
  if (v < 0 || v > 17) return nullptr;
  return &kFacts[static_cast<std::size_t>(v)];
}

// For texts, where no neutral answer exists; the predicates use Find and answer false instead.
const Facts& Require(GeoFileFormat format) {
  const Facts* f = Find(format);
  if (f == nullptr) {
    throw std::invalid_argument("file format out of range: " + std::to_string(static_cast<std::int32_t>(format)));
  }
  return *f;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The GML namespace of GSI's fundamental geospatial data is published under
// this host; "<Dataset" alone is also LandXML's and other schemas' root.
constexpr std::string_view kFgdNamespaceHost = "fgd.gsi.go.jp";
// Shared by the content test and the archive prefixes, so each unpacked entry holds as much as
// DetectXmlContent will read.
constexpr std::size_t kContentTestBytes = 6000;

}  // namespace

// The views point at string literals in the table, so they stay valid for the whole run.
std::string_view GeoFileFormatInfo::RawValue(GeoFileFormat f) { return Require(f).Raw; }
std::string_view GeoFileFormatInfo::DisplayName(GeoFileFormat f) { return Require(f).Display; }
// "Shapefile (ZIP)" shortens to "Shapefile", while CSV has no short form and gives its display
// name.
std::string_view GeoFileFormatInfo::ShortName(GeoFileFormat f) {
  const Facts& x = Require(f);
  return x.Short.empty() ? x.Display : x.Short;
}
std::string_view GeoFileFormatInfo::FileExtension(GeoFileFormat f) { return Require(f).Extension; }
std::string_view GeoFileFormatInfo::NativeAxisLabel(GeoFileFormat f) { return Require(f).AxisLabel; }

bool GeoFileFormatInfo::IsWgs84Fixed(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->Wgs84Fixed;
}
bool GeoFileFormatInfo::IsProjectedOnly(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->ProjectedOnly;
}
bool GeoFileFormatInfo::IsMergeable(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->Mergeable;
}
// Judges only the reference, not whether output exists: a read-only format, or a value outside the
// enumeration, gets true. SupportsOutput has to be asked separately. For a WGS84-fixed format,
// latitude and longitude on another datum are refused as well.
bool GeoFileFormatInfo::CanWrite(GeoFileFormat f, const CoordRef& ref) {
  if (IsWgs84Fixed(f)) return ref == CoordRef(Datum::Wgs84, Zone::Geographic);
  if (IsProjectedOnly(f)) return ref.Zone.IsProjected();
  return true;
}
bool GeoFileFormatInfo::SupportsOutput(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->Writable;
}
bool GeoFileFormatInfo::WritesLinesAndPolygons(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->LinesAndPolygons;
}
bool GeoFileFormatInfo::AllowsEncodingChoice(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->EncodingChoice;
}
bool GeoFileFormatInfo::DeclaresCRS(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->Declares;
}

// Within this class AxisPolicy names the function, but a name before :: is looked up only among
// types and namespaces, so the enum is still found. HeightDatum below relies on the same rule.
geodata::AxisPolicy GeoFileFormatInfo::AxisPolicy(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr ? x->Axis : AxisPolicy::NotApplicable;
}

std::optional<bool> GeoFileFormatInfo::NativeAxisNorthFirst(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr ? x->NorthFirst : std::nullopt;
}

geodata::HeightDatum GeoFileFormatInfo::HeightDatum(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr ? x->Height : HeightDatum::Orthometric;
}

// These sets are not part of kFacts, so a new format needs a case here too; without one it falls
// through to the empty set and nothing is asked for.
std::set<AdditionalInfoItem> GeoFileFormatInfo::InputItemsNeedingInfo(GeoFileFormat f) {
  switch (f) {
    case GeoFileFormat::Csv: return {Item::Crs, Item::Axis, Item::Height, Item::Epoch, Item::Encoding};
    case GeoFileFormat::Sima:
    case GeoFileFormat::Dxf: return {Item::Crs, Item::Height, Item::Epoch};
    case GeoFileFormat::Kml:
    case GeoFileFormat::Kmz:
    case GeoFileFormat::Gpx: return {Item::Height};
    case GeoFileFormat::Geojson: return {Item::Crs, Item::Height};
    case GeoFileFormat::Gpkg:
    case GeoFileFormat::Gfs:
    case GeoFileFormat::Shapefile:
    case GeoFileFormat::Landxml:
    case GeoFileFormat::Las: return {Item::Height, Item::Epoch};
    case GeoFileFormat::Fgd:
    case GeoFileFormat::Geotiff:
    case GeoFileFormat::Citygml: return {Item::Epoch};
    case GeoFileFormat::ChizuXml:
    case GeoFileFormat::Dm: return {Item::Crs, Item::Epoch};
    case GeoFileFormat::Worldfile: return {Item::Crs, Item::Axis, Item::Epoch};
  }
  return {};
}

// Formats for which the axis order may be stated but need not be. CSV and world files are absent
// because they list the axis among the required items.
std::set<AdditionalInfoItem> GeoFileFormatInfo::InputOptionalItems(GeoFileFormat f) {
  switch (f) {
    case GeoFileFormat::Sima:
    case GeoFileFormat::Dxf:
    case GeoFileFormat::Geojson:
    case GeoFileFormat::Las: return {Item::Axis};
    default: return {};
  }
}

std::vector<GeoFileFormat> GeoFileFormatInfo::OutputCases() {
  std::vector<GeoFileFormat> out;
  for (GeoFileFormat f : All) {
    if (SupportsOutput(f)) out.push_back(f);
  }
  return out;
}

// Each format lands in exactly one list, by SupportsOutput, in value order. The read-only list
// comes out as 基盤地図情報・地図XML・GeoTIFF・PLATEAU CityGML・DM.
std::string GeoFileFormatInfo::SupportedInputSummary() {
  std::string writable;
  std::string readOnly;
  for (GeoFileFormat f : All) {
    std::string& list = SupportsOutput(f) ? writable : readOnly;
    if (!list.empty()) list += "・";
    list += ShortName(f);
  }
  return "対応形式: " + writable + "（読み書き）／" + readOnly + "（読みのみ）";
}

std::optional<GeoFileFormat> GeoFileFormatInfo::Detect(std::string_view path) {
  const std::string name = support::ToLowerInvariant(support::FilePath::FileName(path));
  // Must precede the extension lookup, where the final "json" would make the file GeoJSON.
  if (EndsWith(name, ".gfs.json")) return GeoFileFormat::Gfs;
  const auto ext = support::FilePath::Extension(name);
  if (!ext) return std::nullopt;
  struct Row {
    std::string_view Ext;
    GeoFileFormat Format;
  };
  // The rows for xml and gml are first guesses that the overload with bytes refines. ChizuXml and
  // Citygml have no row, so a name alone never yields them; Gfs is settled by the suffix test
  // above.
  static constexpr Row kByExtension[] = {
      {"csv", GeoFileFormat::Csv},         {"txt", GeoFileFormat::Csv},         {"sim", GeoFileFormat::Sima},
      {"sima", GeoFileFormat::Sima},       {"kml", GeoFileFormat::Kml},         {"kmz", GeoFileFormat::Kmz},
      {"json", GeoFileFormat::Geojson},    {"geojson", GeoFileFormat::Geojson}, {"gpx", GeoFileFormat::Gpx},
      {"gpkg", GeoFileFormat::Gpkg},       {"shp", GeoFileFormat::Shapefile},   {"zip", GeoFileFormat::Shapefile},
      {"xml", GeoFileFormat::Landxml},     {"dxf", GeoFileFormat::Dxf},         {"gml", GeoFileFormat::Fgd},
      {"wld", GeoFileFormat::Worldfile},   {"tfw", GeoFileFormat::Worldfile},   {"jgw", GeoFileFormat::Worldfile},
      {"pgw", GeoFileFormat::Worldfile},   {"gfw", GeoFileFormat::Worldfile},   {"bpw", GeoFileFormat::Worldfile},
      {"tif", GeoFileFormat::Geotiff},     {"tiff", GeoFileFormat::Geotiff},    {"las", GeoFileFormat::Las},
      {"dm", GeoFileFormat::Dm},
  };
  for (const Row& row : kByExtension) {
    if (row.Ext == *ext) return row.Format;
  }
  return std::nullopt;
}

// The markers are tried in a fixed order and the first hit wins, so a text holding both
// "CityModel" and "<kml" is Citygml. Empty input gives none.
std::optional<GeoFileFormat> GeoFileFormatInfo::DetectXmlContent(support::BytesView bytes) {
  const std::string_view raw = support::AsChars(bytes.first(std::min(bytes.size(), kContentTestBytes)));
  // Decoded with replacement so that a marker is found only where it stands
  // as whole characters.
  std::string text;
  text.reserve(raw.size());
  // NextCodePoint moves pos forward, which is what ends the loop.
  for (std::size_t pos = 0; pos < raw.size();) support::AppendUtf8(text, support::NextCodePoint(raw, pos));
  const auto has = [&text](std::string_view marker) { return text.find(marker) != std::string::npos; };
  // Both markers are required, since "<Dataset" alone does not identify the schema.
  if (has("<Dataset") && has(kFgdNamespaceHost)) return GeoFileFormat::Fgd;
  // Written without "<" so that a root with a namespace prefix, such as "<core:CityModel", matches
  // too.
  if (has("CityModel")) return GeoFileFormat::Citygml;
  if (has("<地図")) return GeoFileFormat::ChizuXml;
  if (has("<LandXML")) return GeoFileFormat::Landxml;
  if (has("<kml")) return GeoFileFormat::Kml;
  if (has("<gpx")) return GeoFileFormat::Gpx;
  return std::nullopt;
}

// The name decides whether the content is looked at: a name with no known extension gives none,
// whatever the bytes hold.
std::optional<GeoFileFormat> GeoFileFormatInfo::Detect(std::string_view path, support::BytesView bytes) {
  const auto byName = Detect(path);
  if (!byName) return std::nullopt;
  switch (*byName) {
    case GeoFileFormat::Shapefile: {
      // A bare .shp has no archive signature and keeps the format of its name. The size test
      // stands first so that empty or one-byte input is never indexed.
      if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return GeoFileFormat::Shapefile;
      std::vector<support::MiniZip::Entry> entries;
      try {
        // Only the first bytes of each entry matter here; the rest is
        // inflated through a small window so a large archive costs no copy.
        entries = support::MiniZip::UnzipPrefixes(bytes, kContentTestBytes);
      } catch (const support::ZipException&) {
        // An archive that cannot be unpacked is no error at this stage; the answer falls back to
        // the name.
        return GeoFileFormat::Shapefile;
      }
      std::vector<std::string> names;
      names.reserve(entries.size());
      // One name per entry in the same order, because the XML loop below pairs names[i] with
      // entries[i].
      for (const auto& e : entries) names.push_back(support::ToLowerInvariant(e.Name));
      // Shapefile members outrank everything else, so a .shp accompanied by an .xml file is not
      // taken for an XML format.
      for (const auto& n : names) {
        if (EndsWith(n, ".shp")) return GeoFileFormat::Shapefile;
      }
      // A .zip holding a .kml is treated as KMZ, whatever its own extension says.
      for (const auto& n : names) {
        if (EndsWith(n, ".kml")) return GeoFileFormat::Kmz;
      }
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are tried in archive order and the first recognised one settles the format of
        // the whole archive. An .xml without a known marker is passed over.
        if (!EndsWith(names[i], ".xml") && !EndsWith(names[i], ".gml")) continue;
        if (auto f = DetectXmlContent(entries[i].Data)) return f;
      }
      return GeoFileFormat::Shapefile;
    }
    case GeoFileFormat::Landxml:
    case GeoFileFormat::Fgd: {
      // A .gml containing "CityModel" becomes Citygml and an .xml containing "<地図" becomes
      // ChizuXml. With no marker in the leading bytes, .xml stays Landxml and .gml stays Fgd.
      if (auto f = DetectXmlContent(bytes)) return f;
      return byName;
    }
    // For the remaining extensions the name is final and the bytes are not read.
    default: return byName;
  }
}

}  // namespace geodata
