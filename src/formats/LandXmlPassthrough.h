#pragma once
// LandXML to LandXML without rebuilding the file: only the coordinate values
// and the coordinate-system element change. Not ported yet: MakePlan and
// Apply raise GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Bytes.h"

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
    support::Bytes Data;
    std::int32_t Rewritten = 0;
    std::int32_t Failed = 0;
    bool operator==(const ApplyResult&) const = default;
  };

  // None when the bytes cannot be read as UTF-8 text.
  static std::optional<Plan> MakePlan(support::BytesView bytes);
  // The target reference as its CRS name, datum name and EPSG code.
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points, const std::string& crsName,
                           const std::string& datumName, std::optional<std::int32_t> epsg);
  // The rewriter behind MakePlan and Apply. An empty function stands for the
  // stub that raises GeoFileIO::NotPorted; the real rewriter (and a test's
  // double) plugs in here without any change to its callers.
  struct Implementation {
    std::function<std::optional<Plan>(support::BytesView bytes)> MakePlan;
    std::function<ApplyResult(const Plan& plan, const std::vector<ConvertedPoint>& points, const std::string& crsName, const std::string& datumName, std::optional<std::int32_t> epsg)> Apply;
  };
  // Installs the implementation and returns the one it replaced, so that a
  // caller can put it back. Safe while other threads rewrite files.
  static Implementation Replace(Implementation implementation);
};

}  // namespace formats
