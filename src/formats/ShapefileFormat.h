#pragma once
// Zipped Shapefiles (or a bare ".shp"): the reader takes every shape set of
// the archive with its table, projection text and code page; the writer
// makes one set per geometry family (points, lines, polygons) in one
// reference.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/MiniZip.h"
#include "support/TextEncodings.h"

namespace formats {

// What the last ShapefileFormat::Write on a thread did.
struct ShapefileWriteSummary {
  std::vector<std::string> Files;  // names of the main files written into the ZIP
  std::int32_t TruncatedFieldNames = 0;  // column names cut to 10 bytes (annotation columns not counted)
  std::int32_t NoHeightVertices = 0;  // vertices written with Z = 0 for want of a height
  std::int32_t Skipped = 0;  // features without a writable geometry
  bool operator==(const ShapefileWriteSummary&) const = default;
};

struct ShapefileFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;

  // The summary of the last Write on this thread; none before any write.
  static inline thread_local std::optional<ShapefileWriteSummary> LastWriteSummary;

  // A vertex as stored: X east (or longitude), Y north (or latitude).
  struct Pt {
    double X = 0;
    double Y = 0;
    std::optional<double> Z;
    // Two not-a-number values compare equal.
    bool operator==(const Pt& other) const;
  };

  // One field descriptor of a table.
  struct DbfField {
    std::string Raw;  // the name's bytes
    char Type = 'C';
    std::uint8_t Len = 0;
    std::uint8_t Dec = 0;
    bool operator==(const DbfField&) const = default;
  };

  // The files of one set inside the input; the bytes stay the input's.
  struct ShpSet {
    std::string Name;
    std::optional<support::BytesView> Shp, Dbf, Prj, Cpg;
  };

  // One record of a main file: its points and parts, each part a range
  // [begin, end) of Points. No parts when the record could not be read.
  struct ShpRecord {
    std::int32_t Type = 0;
    bool HasZ = false;
    std::vector<Pt> Points;
    std::vector<std::pair<std::size_t, std::size_t>> Parts;
  };

  // Text codecs of tables. Latin-1 never fails and is the last resort.
  enum class Codec { Utf8, Cp932, Cp1252, Latin1 };

  // Twice the signed area of a ring (positive when counter-clockwise with
  // X east and Y north); 0 below 3 points.
  static double RingArea2(const std::vector<Pt>& ring);
  static double RingArea2(const Pt* ring, std::size_t count);

  // The sets of the input in order of first appearance; only those that
  // have a main file. Entries' bytes live in `storage`.
  static std::vector<ShpSet> Collect(support::BytesView bytes, std::vector<support::MiniZip::Entry>& storage);
  // The text after the last "/" once trailing "/" are removed.
  static std::string_view LastPathComponent(std::string_view path);
  // The codec of a table's language-driver byte, or none.
  static std::optional<Codec> LdidEncoding(std::uint8_t ldid);
  // The whole text in the codec, or none when it raises an error.
  static std::optional<std::string> Decode(support::BytesView bytes, Codec codec);

  // The text without its last user-perceived character.
  static std::string RemoveLastCharacter(std::string_view text);
  // The bytes of the text in the codec (UTF-8 or code page 932), each
  // character the codec cannot hold written as "?"; none for text that is
  // not valid UTF-8.
  static std::optional<support::Bytes> EncodeLossy(std::string_view text, support::TextEncoding codec);
  // ASCII letters upper-cased, every other byte as it is.
  static std::string UpperKey(std::string_view bytes);
  // The path without the extension of its last component.
  static std::string DeletingPathExtension(std::string_view path);
};

}  // namespace formats
