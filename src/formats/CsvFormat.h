#pragma once
// CSV files: reading rows into point records, resolving their coordinates
// once the columns and the input reference are known, and writing the
// converted CSV (columns appended, or coordinate columns rewritten in place)
// and the correction-quality report. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"
#include "geodata/DmsSubFormat.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct CsvResolved {
  std::vector<geodata::GeoPointRecord> Records;
  geodata::DmsSubFormat DetectedFormat = geodata::DmsSubFormat::Spaced;
};

// The columns a CSV's coordinates are taken from (header texts, empty for
// none) and how their texts are read.
struct CsvColumns {
  std::string North = {};
  std::string East = {};
  std::string Height = {};
  std::string Name = {};
  std::string MeshCode = {};       // a mesh code, read as its cell's position
  bool MeshCentre = true;          // the cell's centre, else its south-west corner
  std::string AngleFormat = "DD";  // "DMS": geographic coordinates as angle texts
  bool operator==(const CsvColumns&) const = default;
};

struct CsvFormat {
  // Decodes and splits the bytes: one point feature per data row carrying
  // only the row's fields. GeoFileException when the text cannot be decoded
  // or holds no non-blank line.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // The first header that looks like a point name, or the empty text.
  static std::string AutoDetectNameColumn(const std::vector<std::string>& headers);

  // Position of the first header equal to the name (ordinal); an empty name
  // finds an empty header.
  static std::optional<std::size_t> Index(const std::vector<std::string>& headers, std::string_view name);

  // Records with names and coordinates taken from the chosen columns. Angle
  // texts are read when the angle format is "DMS" and the input is
  // geographic. Never throws: what does not parse is absent.
  static CsvResolved ResolveCoordinates(const std::vector<std::string>& headers,
                                        const std::vector<geodata::GeoPointRecord>& records,
                                        const CsvColumns& columns, const geodata::CoordRef& inputRef);

  // Every input column kept, columns appended per output reference.
  static support::Bytes WriteAppend(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options);
  // The chosen coordinate and height columns rewritten in the target
  // reference. GeoFileException when there is no output reference.
  static support::Bytes WriteDirect(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options);
  // One row per point (per feature for lines and polygons) and a total.
  static support::Bytes WriteCcqReport(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options);

  // The coordinate pair of one value as written for the reference.
  static std::pair<std::string, std::string> FormattedPair(const geodata::CoordinateValue& value,
                                                           const geodata::CoordRef& reference,
                                                           const geodata::ConversionResultSet& results);
  // "WGS84_", "JGD2011(9系)_", "2024b(UTMAuto)_"; std::invalid_argument
  // for a zone kind outside 0 to 4.
  static std::string ColumnPrefix(const geodata::CoordRef& reference);
  // "8/8", or "-/-" without correction data.
  static std::string CcqText(const geodata::Ccq& ccq);
  // "補正なし", "正常" or "注意".
  static std::string JudgeText(const geodata::Ccq& ccq);
  static support::Bytes WithBom(support::Bytes bytes, const geodata::FileWriteOptions& options);
};

}  // namespace formats
