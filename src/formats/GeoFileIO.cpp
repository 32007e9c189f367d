/*
 * Dispatches whole-file reads and writes to the class of the requested format through one
 * process-wide registry of reader and writer functions. The registry starts from the built-in
 * table on first use, and RegisterExternal and Restore swap entries in it at run time. ReadRaw and
 * Write look up the entry and throw NotPorted when the function they need is empty. Read goes
 * through ReadRaw and then strips non-finite numbers from features held as records.
 */
#include "formats/GeoFileIO.h"

#include <string>
#include <utility>

#include "formats/ChizuXmlFormat.h"
#include "formats/CityGmlFormat.h"
#include "formats/CsvFormat.h"
#include "formats/DmFormat.h"
#include "formats/DxfFormat.h"
#include "formats/FgdFormat.h"
#include "formats/FormatRegistry.h"
#include "formats/GeoJsonFormat.h"
#include "formats/GeoTiffFormat.h"
#include "formats/GfsFormat.h"
#include "formats/GpxFormat.h"
#include "formats/KmlFormat.h"
#include "formats/KmzFormat.h"
#include "formats/LandXmlFormat.h"
#include "formats/LasFormat.h"
#include "formats/ShapefileFormat.h"
#include "formats/SimaFormat.h"
#include "formats/WorldFileFormat.h"

namespace formats {
namespace {

using geodata::GeoFileFormat;
using Table = FormatRegistry<GeoFileIO::Entry>::Table;

// The writer of a read-only format.
GeoFileIO::Writer ReadOnly(GeoFileFormat format) {
  // The lambda holds its own copy of the format, because it is called after this function has
  // returned. Being a real function it passes the empty check in Write, so a read-only format
  // reports WriteUnsupported and not NotPorted.
  return [format](const geodata::ConversionResultSet&, const geodata::FileWriteOptions&) -> support::Bytes {
    throw geodata::GeoFileException::WriteUnsupported(format);
  };
}

// CSV writes in one of two modes.
support::Bytes WriteCsv(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  return options.CsvWriteMode == geodata::CsvWriteMode::Direct ? CsvFormat::WriteDirect(results, options)
                                                              : CsvFormat::WriteAppend(results, options);
}

// The built-in readers and writers, one line per format. A format without a
// line (GeoPackage) answers NotPorted until something is registered for it.
Table BuiltIn() {
  return Table{
      {static_cast<std::int32_t>(GeoFileFormat::Csv), {&CsvFormat::Read, &WriteCsv}},
      {static_cast<std::int32_t>(GeoFileFormat::Sima), {&SimaFormat::Read, &SimaFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Kml), {&KmlFormat::Read, &KmlFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Kmz), {&KmzFormat::Read, &KmzFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Geojson), {&GeoJsonFormat::Read, &GeoJsonFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Gpx), {&GpxFormat::Read, &GpxFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Gfs), {&GfsFormat::Read, &GfsFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Shapefile), {&ShapefileFormat::Read, &ShapefileFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Landxml), {&LandXmlFormat::Read, &LandXmlFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Dxf), {&DxfFormat::Read, &DxfFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Fgd), {&FgdFormat::Read, ReadOnly(GeoFileFormat::Fgd)}},
      {static_cast<std::int32_t>(GeoFileFormat::ChizuXml),
       {&ChizuXmlFormat::Read, ReadOnly(GeoFileFormat::ChizuXml)}},
      {static_cast<std::int32_t>(GeoFileFormat::Worldfile), {&WorldFileFormat::Read, &WorldFileFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Geotiff), {&GeoTiffFormat::Read, ReadOnly(GeoFileFormat::Geotiff)}},
      {static_cast<std::int32_t>(GeoFileFormat::Las), {&LasFormat::Read, &LasFormat::Write}},
      {static_cast<std::int32_t>(GeoFileFormat::Citygml), {&CityGmlFormat::Read, ReadOnly(GeoFileFormat::Citygml)}},
      {static_cast<std::int32_t>(GeoFileFormat::Dm), {&DmFormat::Read, ReadOnly(GeoFileFormat::Dm)}},
  };
}

// A function-local static is built once, on the first call, even when several threads arrive
// together, so a registration cannot come before the built-in table is in place.
FormatRegistry<GeoFileIO::Entry>& Registry() {
  static FormatRegistry<GeoFileIO::Entry> registry(BuiltIn());
  return registry;
}

}  // namespace

// Reader and writer are replaced as a pair: leaving the writer out also removes a built-in one,
// and Write then throws NotPorted for the format until an entry with a writer is put back.
GeoFileIO::Entry GeoFileIO::RegisterExternal(GeoFileFormat format, Reader reader, Writer writer) {
  return Registry().Replace(format, Entry{std::move(reader), std::move(writer)});
}

GeoFileIO::Entry GeoFileIO::Restore(GeoFileFormat format, Entry entry) {
  return Registry().Replace(format, std::move(entry));
}

geodata::GeoFeatureSet GeoFileIO::ReadRaw(support::BytesView bytes, GeoFileFormat format) {
  // Find returns a copy of the entry, so the reader stays alive through this call even if another
  // thread replaces the entry meanwhile.
  const Entry entry = Registry().Find(format);
  if (!entry.Read) throw NotPorted(format);
  return entry.Read(bytes);
}

geodata::GeoFeatureSet GeoFileIO::Read(support::BytesView bytes, GeoFileFormat format) {
  geodata::GeoFeatureSet set = ReadRaw(bytes, format);
  // A reader that gives its features as a compact table (CSV rows, SIMA
  // points) gives no number that is not finite; making them records here
  // would undo it.
  if (set.Features.Table() != nullptr) return set;
  // Each geometry is rebuilt vertex by vertex: a vertex whose height is NaN keeps its place in the
  // line and loses only the height.
  for (auto& feature : set.Features) {
    feature.Geometry = feature.Geometry.Map([](const geodata::GeoPointRecord& p) { return p.WithoutNonFinite(); });
  }
  return set;
}

support::Bytes GeoFileIO::Write(const geodata::ConversionResultSet& results, GeoFileFormat format,
                                const geodata::FileWriteOptions& options) {
  const Entry entry = Registry().Find(format);
  if (!entry.Write) throw NotPorted(format);
  return entry.Write(results, options);
}

geodata::GeoFileException GeoFileIO::NotPorted(GeoFileFormat format) {
  // Values 0 to 17 are looked up by display name, while 99 would give a message that starts with
  // 99. A format added beyond 17 shows as its number until the bound is raised.
  const auto value = static_cast<std::int32_t>(format);
  // A value outside the enumeration (a stand-in format of a test) has no
  // display name; its number stands in.
  const std::string name = value >= 0 && value <= 17 ? std::string(geodata::GeoFileFormatInfo::DisplayName(format))
                                                     : std::to_string(value);
  return geodata::GeoFileException(geodata::GeoFileErrorKind::ParseFailed,
                                   name + " は ZOVA にまだ移植していません（S-3 以降）");
}

}  // namespace formats
