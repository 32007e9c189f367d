#pragma once
// DXF to DXF without rebuilding the drawing: only the coordinate values of
// its entities are rewritten. Not ported yet: MakePlan and Apply raise
// GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace formats {

struct DxfPassthrough {
  struct Position {
    double X = 0;
    double Y = 0;
    std::optional<double> Z;
    bool operator==(const Position&) const = default;
  };
  struct Plan {
    std::vector<Position> Points;                    // every coordinate to rewrite, in file order
    std::int32_t JobCount = 0;                       // places rewritten
    bool HasGeodata = false;                         // the file holds a GEODATA object
    std::map<std::string, std::int32_t> Untouched;  // entity name -> entities not rewritten
  };
  struct ApplyResult {
    support::Bytes Data;
    std::int32_t Rewritten = 0;
    std::int32_t Failed = 0;
    bool operator==(const ApplyResult&) const = default;
  };

  static Plan MakePlan(support::BytesView bytes);
  // One entry per plan point, none where the point was not converted.
  static ApplyResult Apply(const Plan& plan, const std::vector<std::optional<Position>>& points);
  // The rewriter behind MakePlan and Apply. An empty function stands for the
  // stub that raises GeoFileIO::NotPorted; the real rewriter (and a test's
  // double) plugs in here without any change to its callers.
  struct Implementation {
    std::function<Plan(support::BytesView bytes)> MakePlan;
    std::function<ApplyResult(const Plan& plan, const std::vector<std::optional<Position>>& points)> Apply;
  };
  // Installs the implementation and returns the one it replaced, so that a
  // caller can put it back. Safe while other threads rewrite files.
  static Implementation Replace(Implementation implementation);
};

}  // namespace formats
