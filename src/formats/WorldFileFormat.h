#pragma once
// World files: the six numbers that place a raster image. Read as marker
// points (the centre of the upper-left pixel, the points 1000 pixels along
// each image axis, and with a known image size its other corners), which the
// conversion moves like any points; written back from the three converted
// markers, so the image is re-georeferenced by the affine transformation
// through them. The GeoTIFF reader gives the same markers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"

namespace formats {

struct WorldFileFormat {
  // Raises GeoFileException: text neither UTF-8 nor code page 932, fewer
  // than six numbers.
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // A, D, B, E, C, F on six lines, 6 decimals in metres or 12 in degrees.
  // Raises GeoFileException: no output reference, a marker missing.
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The marker features of the transformation map x = A·c + B·r + C,
  // map y = D·c + E·r + F (c, r: pixel column and row, centres): as easting
  // and northing when projected, else as longitude and latitude. The three
  // corners come only with a width and a height of at least 2 each.
  static std::vector<geodata::GeoFeatureRecord> Points(std::optional<std::int32_t> width,
                                                       std::optional<std::int32_t> height, bool projected,
                                                       double a, double d, double b, double e, double c,
                                                       double f);

  // Line feed, vertical tab, form feed, carriage return, U+0085, U+2028,
  // U+2029.
  static bool IsLineBreak(char32_t c);

  // A number for a summary: "nan", "inf", "-inf", "0.0", "-0.0", an integral
  // value below 2^53 as "1000.0", any other as the shortest text ("0.5",
  // "1e+20").
  static std::string ShortestDescription(double value);

  // The warning of the last Read on this thread; empty when there is none.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
