#pragma once
// LandXML to LandXML without rebuilding the file: only the coordinate values
// and the coordinate-system element change. Not ported yet: MakePlan and
// Apply raise GeoFileIO::NotPorted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geodata/Bytes.h"

namespace formats {

struct LandXmlPassthrough {
  struct PlanePoint {
    double X = 0;  // north
    double Y = 0;  // east
    std::optional<double> Z;
    bool operator==(const PlanePoint&) const = default;
  };
  struct Plan {
    std::int32_t ElementCount = 0;   // coordinate elements found
    std::vector<PlanePoint> Points;  // in document order
  };
  // One converted point per plan point, in the same order.
  struct ConvertedPoint {
    bool Converted = false;
    double X = 0;
    double Y = 0;
    std::optional<double> Height;
  };
  struct ApplyResult {
    geodata::Bytes Data;
    std::int32_t Rewritten = 0;
    std::int32_t Failed = 0;
    bool operator==(const ApplyResult&) const = default;
  };

  // None when the bytes cannot be read as UTF-8 text.
  static std::optional<Plan> MakePlan(geodata::BytesView bytes);
  // The target reference as its CRS name, datum name and EPSG code.
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points, const std::string& crsName,
                           const std::string& datumName, std::optional<std::int32_t> epsg);
};

}  // namespace formats
