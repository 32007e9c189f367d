#pragma once
// LandXML to LandXML without rebuilding the file: only the coordinate values
// and the coordinate-system element change. Registered as the in-place
// rewriter of J-LandXML. Not ported yet: MakePlan and Apply raise
// GeoFileIO::NotPorted.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/InPlaceRewrite.h"
#include "support/Bytes.h"

namespace formats {

struct LandXmlPassthrough {
  // X north, Y east.
  using PlanePoint = formats::PlanePoint;
  struct Plan {
    std::int32_t ElementCount = 0;   // coordinate elements found
    std::vector<PlanePoint> Points;  // in document order
  };
  // One converted point per plan point, in the same order.
  using ConvertedPoint = ConvertedPlanePoint;
  using ApplyResult = RewriteResult;

  // None when the bytes cannot be read as UTF-8 text.
  static std::optional<Plan> MakePlan(support::BytesView bytes);
  // The target reference as its CRS name, datum name and EPSG code.
  static ApplyResult Apply(const Plan& plan, const std::vector<ConvertedPoint>& points,
                           const std::string& crsName, const std::string& datumName,
                           std::optional<std::int32_t> epsg);

  // The rewriter over the two steps given; the one registered for J-LandXML
  // runs MakePlan and Apply above.
  using MakePlanStep = std::function<std::optional<Plan>(support::BytesView bytes)>;
  using ApplyStep = std::function<ApplyResult(
      const Plan& plan, const std::vector<ConvertedPoint>& points, const std::string& crsName,
      const std::string& datumName, std::optional<std::int32_t> epsg)>;
  static InPlaceRewrite::Rewriter AsRewriter(MakePlanStep makePlan = &MakePlan,
                                             ApplyStep apply = &Apply);
};

}  // namespace formats
