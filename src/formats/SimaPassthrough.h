#pragma once
// SIMA to SIMA without rebuilding the file: only the X, Y and Z numbers of
// the point records are rewritten, every other byte stays. Not ported yet:
// by default MakePlan and Apply raise GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "support/Bytes.h"

namespace formats {

struct SimaPassthrough {
  struct PlanePoint {
    double X = 0;
    double Y = 0;
    std::optional<double> Z;
    bool operator==(const PlanePoint&) const = default;
  };
  struct Plan {
    std::vector<support::Bytes> Lines;  // the file's lines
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
    support::Bytes Data;
    std::int32_t Rewritten = 0;
    std::int32_t Failed = 0;
    bool operator==(const ApplyResult&) const = default;
  };

  static Plan MakePlan(support::BytesView bytes);
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points);
  // The rewriter behind MakePlan and Apply. An empty function stands for the
  // stub that raises GeoFileIO::NotPorted; the real rewriter (and a test's
  // double) plugs in here without any change to its callers.
  struct Implementation {
    std::function<Plan(support::BytesView bytes)> MakePlan;
    std::function<ApplyResult(const Plan& plan, const std::vector<ConvertedPoint>& points)> Apply;
  };
  // Installs the implementation and returns the one it replaced, so that a
  // caller can put it back. Safe while other threads rewrite files.
  static Implementation Replace(Implementation implementation);
};

}  // namespace formats
