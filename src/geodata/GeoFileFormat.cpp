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

struct Facts {
  std::string_view Raw;
  std::string_view Display;
  std::string_view Short;
  std::string_view Extension;
  bool Wgs84Fixed;
  geodata::AxisPolicy Axis;
  std::optional<bool> NorthFirst;
  std::string_view AxisLabel;
  bool Writable;
  bool LinesAndPolygons;
  geodata::HeightDatum Height;
  bool EncodingChoice;
  bool Declares;
};

constexpr auto kFrom = AxisPolicy::FromSidecar;
constexpr auto kFixed = AxisPolicy::FixedByFormat;
constexpr auto kNA = AxisPolicy::NotApplicable;
constexpr auto kEll = HeightDatum::Ellipsoidal;
constexpr auto kOrtho = HeightDatum::Orthometric;
constexpr std::optional<bool> kNone;
constexpr std::string_view kDash = "—";
constexpr std::string_view kEastNorth = "east,north（X＝東・Y＝北）";

// One row per format, in value order.
const std::array<Facts, 18> kFacts{{
    {"csv", "CSV", "CSV", "csv", false, kFrom, kNone, kDash, true, false, kEll, true, false},
    {"sima", "SIMA", "SIMA", "sim", false, kFixed, true, "north,east（X＝北・Y＝東）", true, true, kOrtho, true, false},
    {"kml", "KML", "KML", "kml", true, kNA, kNone, kDash, true, true, kOrtho, false, false},
    {"kmz", "KMZ", "KMZ", "kmz", true, kNA, kNone, kDash, true, true, kOrtho, false, false},
    {"geojson", "GeoJSON", "GeoJSON", "geojson", true, kFixed, false, "lon,lat（RFC 7946）", true, true, kEll, false,
     false},
    {"gpx", "GPX", "GPX", "gpx", true, kNA, kNone, kDash, true, true, kOrtho, false, false},
    {"gpkg", "GeoPackage", "GeoPackage", "gpkg", false, kNA, kNone, kDash, true, true, kOrtho, false, true},
    {"gfs", "GeoFeatureSet", "GeoFeatureSet", "gfs.json", false, kNA, kNone, kDash, true, true, kOrtho, false, true},
    {"shapefile", "Shapefile (ZIP)", "Shapefile", "zip", false, kNA, kNone, kDash, true, true, kOrtho, true, true},
    {"landxml", "J-LandXML", "J-LandXML", "xml", false, kNA, kNone, kDash, true, true, kOrtho, false, true},
    {"dxf", "DXF", "DXF", "dxf", false, kFrom, kNone, kDash, true, true, kOrtho, true, true},
    {"fgd", "基盤地図情報 GML", "基盤地図情報", "xml", false, kNA, kNone, kDash, false, true, kOrtho, false, true},
    {"chizuXML", "地図XML（法務省）", "地図XML", "xml", false, kNA, kNone, kDash, false, true, kOrtho, false, true},
    {"worldfile", "ワールドファイル", "ワールドファイル", "wld", false, kFrom, false, kEastNorth, true, false, kOrtho,
     false, false},
    {"geotiff", "GeoTIFF/COG（座標のみ）", "GeoTIFF", "tif", false, kNA, kNone, kDash, false, false, kOrtho, false,
     true},
    {"las", "LAS（点群）", "LAS", "las", false, kFixed, false, kEastNorth, true, false, kOrtho, false, true},
    {"citygml", "PLATEAU CityGML", "PLATEAU CityGML", "gml", false, kNA, kNone, kDash, false, true, kOrtho, false,
     true},
    {"dm", "DM（暫定）", "DM", "dm", false, kNA, kNone, kDash, false, true, kOrtho, true, false},
}};

const Facts* Find(GeoFileFormat format) {
  const auto v = static_cast<std::int32_t>(format);
  if (v < 0 || v > 17) return nullptr;
  return &kFacts[static_cast<std::size_t>(v)];
}

const Facts& Require(GeoFileFormat format) {
  const Facts* f = Find(format);
  if (f == nullptr) {
    throw std::invalid_argument("file format out of range: " + std::to_string(static_cast<std::int32_t>(format)));
  }
  return *f;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The GML namespace of GSI's fundamental geospatial data is published under
// this host; "<Dataset" alone is also LandXML's and other schemas' root.
constexpr std::string_view kFgdNamespaceHost = "fgd.gsi.go.jp";
constexpr std::size_t kContentTestBytes = 6000;

}  // namespace

std::string_view GeoFileFormatInfo::RawValue(GeoFileFormat f) { return Require(f).Raw; }
std::string_view GeoFileFormatInfo::DisplayName(GeoFileFormat f) { return Require(f).Display; }
std::string_view GeoFileFormatInfo::ShortName(GeoFileFormat f) { return Require(f).Short; }
std::string_view GeoFileFormatInfo::FileExtension(GeoFileFormat f) { return Require(f).Extension; }
std::string_view GeoFileFormatInfo::NativeAxisLabel(GeoFileFormat f) { return Require(f).AxisLabel; }

bool GeoFileFormatInfo::IsWgs84Fixed(GeoFileFormat f) {
  const Facts* x = Find(f);
  return x != nullptr && x->Wgs84Fixed;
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
  if (EndsWith(name, ".gfs.json")) return GeoFileFormat::Gfs;
  const auto ext = support::FilePath::Extension(name);
  if (!ext) return std::nullopt;
  struct Row {
    std::string_view Ext;
    GeoFileFormat Format;
  };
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

std::optional<GeoFileFormat> GeoFileFormatInfo::DetectXmlContent(support::BytesView bytes) {
  const std::string_view raw = support::AsChars(bytes.first(std::min(bytes.size(), kContentTestBytes)));
  // Decoded with replacement so that a marker is found only where it stands
  // as whole characters.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) support::AppendUtf8(text, support::NextCodePoint(raw, pos));
  const auto has = [&text](std::string_view marker) { return text.find(marker) != std::string::npos; };
  if (has("<Dataset") && has(kFgdNamespaceHost)) return GeoFileFormat::Fgd;
  if (has("CityModel")) return GeoFileFormat::Citygml;
  if (has("<地図")) return GeoFileFormat::ChizuXml;
  if (has("<LandXML")) return GeoFileFormat::Landxml;
  if (has("<kml")) return GeoFileFormat::Kml;
  if (has("<gpx")) return GeoFileFormat::Gpx;
  return std::nullopt;
}

std::optional<GeoFileFormat> GeoFileFormatInfo::Detect(std::string_view path, support::BytesView bytes) {
  const auto byName = Detect(path);
  if (!byName) return std::nullopt;
  switch (*byName) {
    case GeoFileFormat::Shapefile: {
      if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return GeoFileFormat::Shapefile;
      std::vector<support::MiniZip::Entry> entries;
      try {
        // Only the first bytes of each entry matter here; the rest is
        // inflated through a small window so a large archive costs no copy.
        entries = support::MiniZip::UnzipPrefixes(bytes, kContentTestBytes);
      } catch (const support::ZipException&) {
        return GeoFileFormat::Shapefile;
      }
      std::vector<std::string> names;
      names.reserve(entries.size());
      for (const auto& e : entries) names.push_back(support::ToLowerInvariant(e.Name));
      for (const auto& n : names) {
        if (EndsWith(n, ".shp")) return GeoFileFormat::Shapefile;
      }
      for (const auto& n : names) {
        if (EndsWith(n, ".kml")) return GeoFileFormat::Kmz;
      }
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!EndsWith(names[i], ".xml") && !EndsWith(names[i], ".gml")) continue;
        if (auto f = DetectXmlContent(entries[i].Data)) return f;
      }
      return GeoFileFormat::Shapefile;
    }
    case GeoFileFormat::Landxml:
    case GeoFileFormat::Fgd: {
      if (auto f = DetectXmlContent(bytes)) return f;
      return byName;
    }
    default: return byName;
  }
}

}  // namespace geodata
