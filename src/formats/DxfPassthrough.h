#pragma once
// DXF to DXF without rebuilding the drawing: only the coordinate values of
// its entities are rewritten. Registered as the in-place rewriter of DXF. Not
// ported yet: MakePlan and Apply raise GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "support/Bytes.h"

namespace formats {

struct DxfPassthrough {
  // A position in the drawing's own axes.
  struct Position {
    double X = 0;
    double Y = 0;
    std::optional<double> Z;
    bool operator==(const Position&) const = default;
  };
  struct Plan {
    std::vector<Position> Points;                   // every coordinate to rewrite, in file order
    std::int32_t JobCount = 0;                      // places rewritten
    bool HasGeodata = false;                        // the file holds a GEODATA object
    std::map<std::string, std::int32_t> Untouched;  // entity name -> entities not rewritten
  };
  using ApplyResult = RewriteResult;

  static Plan MakePlan(support::BytesView bytes);
  // One entry per plan point, none where the point was not converted.
  static ApplyResult Apply(const Plan& plan, const std::vector<std::optional<Position>>& points);

  // The rewriter over the two steps given; the one registered for DXF runs
  // MakePlan and Apply above. A drawing with a GEODATA object has no plan:
  // the writer rebuilds it with its declared reference.
  using MakePlanStep = std::function<Plan(support::BytesView bytes)>;
  using ApplyStep = std::function<ApplyResult(const Plan& plan,
                                              const std::vector<std::optional<Position>>& points)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan,
                                             ApplyStep apply = &Apply);
};

}  // namespace formats
