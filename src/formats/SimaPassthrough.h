#pragma once
// SIMA to SIMA without rebuilding the file: only the X, Y and Z numbers of
// the point records are rewritten, every other byte stays. Registered as the
// in-place rewriter of SIMA. Not ported yet: MakePlan and Apply raise
// GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "support/Bytes.h"

namespace formats {

struct SimaPassthrough {
  // X north, Y east, as SIMA records them.
  using PlanePoint = formats::PlanePoint;
  struct Plan {
    std::vector<support::Bytes> Lines;  // the file's lines
    std::vector<PlanePoint> Points;     // of the point records, in file order
    std::int32_t RecordCount = 0;       // point records found
  };
  // One converted point per plan point, in the same order.
  using ConvertedPoint = ConvertedPlanePoint;
  using ApplyResult = RewriteResult;

  static Plan MakePlan(support::BytesView bytes);
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points);

  // The rewriter over the two steps given; the one registered for SIMA runs
  // MakePlan and Apply above.
  using MakePlanStep = std::function<Plan(support::BytesView bytes)>;
  using ApplyStep =
      std::function<ApplyResult(const Plan& plan, const std::vector<ConvertedPoint>& points)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan,
                                             ApplyStep apply = &Apply);
};

}  // namespace formats
