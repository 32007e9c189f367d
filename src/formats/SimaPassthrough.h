#pragma once
// SIMA to SIMA without rebuilding the file: only the X, Y and Z numbers of
// the point records are rewritten, every other byte stays. Not ported yet:
// MakePlan and Apply raise GeoFileIO::NotPorted.

#include <cstdint>
#include <optional>
#include <vector>

#include "geodata/Bytes.h"

namespace formats {

struct SimaPassthrough {
  struct PlanePoint {
    double X = 0;
    double Y = 0;
    std::optional<double> Z;
    bool operator==(const PlanePoint&) const = default;
  };
  struct Plan {
    std::vector<geodata::Bytes> Lines;  // the file's lines
    std::vector<PlanePoint> Points;     // of the point records, in file order
    std::int32_t RecordCount = 0;       // point records found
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

  static Plan MakePlan(geodata::BytesView bytes);
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points);
};

}  // namespace formats
