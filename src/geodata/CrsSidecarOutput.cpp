// The sidecar written beside an output file.

#include <string>

#include "geodata/CrsSidecar.h"
#include "geodata/GeoFileFormat.h"

namespace geodata {
namespace {

// A text shorter than head gives a shorter piece and compares unequal, so no separate length check
// is needed.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

CrsSidecar::AxisSection AxisOf(std::string order, bool degrees) {
  CrsSidecar::AxisSection axis;
  axis.Order = std::move(order);
  axis.Unit = degrees ? "deg" : "m";
  if (degrees) axis.Format = "dd";
  return axis;
}

}  // namespace

// Fills the sections from the reference first; the switch at the end then removes or replaces what
// the format calls for, so it has to stay last. Of the members set here, a KML output keeps File,
// Height and Note.
CrsSidecar CrsSidecar::ForOutput(const std::string& fileName, GeoFileFormat format, const geodata::CoordRef& ref,
                                 std::optional<std::int32_t> resolvedZone,
                                 std::optional<geodata::HeightDatum> heightDatum, geodata::GeoidModel wgs84GeoidModel,
                                 const std::optional<std::string>& encodingLabel,
                                 const std::optional<std::string>& userNote, bool dxfXAxisNorth) {
  CrsSidecar s;
  s.File = fileName;
  // variantNote is kept aside until the note is put together below.
  auto [crs, variantNote] = CrsFields(ref, resolvedZone);
  s.Crs = std::move(crs);

  const bool geographic = !ref.IsProjected();
  s.Axis = geographic ? AxisOf("lat,lon", true) : AxisOf("north,east", false);

  HeightSection height;
  if (!heightDatum) {
    height.Datum = "none";
  } else if (*heightDatum == geodata::HeightDatum::Ellipsoidal) {
    height.Datum = "ellipsoidal";
  } else {
    height.Datum = "TP";
    // The geoid is stated for TP heights alone, and a model other than Geoid2024 is written as
    // "2011".
    height.Geoid = OutputGeoidModel(ref.Datum, wgs84GeoidModel) == geodata::GeoidModel::Geoid2024 ? "2024" : "2011";
  }
  s.Height = std::move(height);

  EpochSection epoch;
  // WGS 84 and the JGD2024 variants take the default. Tokyo shares "2000" with JGD2000, and the
  // note below tells the reader so.
  switch (ref.Datum) {
    case geodata::Datum::Jgd2011: epoch.GeodeticResults = "2011"; break;
    case geodata::Datum::Jgd2000:
    case geodata::Datum::Tokyo: epoch.GeodeticResults = "2000"; break;
    default: epoch.GeodeticResults = "2024"; break;
  }
  s.Epoch = std::move(epoch);

  if (encodingLabel && !encodingLabel->empty()) {
    // The byte-order mark label is tested first because it also starts with "UTF". A missing or
    // empty label leaves Encoding unset.
    if (StartsWith(*encodingLabel, "UTF-8 (BOM")) {
      s.Encoding = "UTF-8-BOM";
    } else if (StartsWith(*encodingLabel, "UTF")) {
      s.Encoding = "UTF-8";
    } else {
      s.Encoding = "Shift_JIS";
    }
  }

  std::string note = "Tovrel で書き出し";
  if (ref.Datum == geodata::Datum::Tokyo) note += "。旧日本測地系（Tokyo）の成果。epoch.geodetic_results は便宜上 2000";
  if (variantNote) note += "。" + *variantNote;
  if (userNote && !userNote->empty()) note += "。" + *userNote;
  s.Note = std::move(note);

  // What the output format states itself is left out.
  switch (format) {
    case GeoFileFormat::Csv: break;
    case GeoFileFormat::Sima:
      // An unset Encoding compares unequal here, and a UTF-8 one stays in the sidecar.
      if (s.Encoding == "Shift_JIS") s.Encoding.reset();
      s.Axis.reset();
      break;
    case GeoFileFormat::Kml:
    case GeoFileFormat::Kmz:
    case GeoFileFormat::Geojson:
    case GeoFileFormat::Gpx:
      s.Crs.reset();
      s.Epoch.reset();
      s.Encoding.reset();
      s.Axis.reset();
      break;
    case GeoFileFormat::Dxf:
      s.Crs.reset();
      s.Encoding.reset();
      // Replaces the lat,lon or north,east order set above. dxfXAxisNorth matters for projected
      // references alone.
      s.Axis = geographic ? AxisOf("lon,lat", true) : AxisOf(dxfXAxisNorth ? "north,east" : "east,north", false);
      break;
    case GeoFileFormat::Worldfile:
      s.Axis = geographic ? AxisOf("lon,lat", true) : AxisOf("east,north", false);
      break;
    case GeoFileFormat::Dm: s.Axis.reset(); break;
    default:
      if (GeoFileFormatInfo::DeclaresCRS(format)) {
        s.Crs.reset();
        s.Encoding.reset();
        s.Axis.reset();
      }
      break;
  }
  return s;
}

}  // namespace geodata
