#include "formats/LandXmlPassthrough.h"

#include <utility>

#include "formats/GeoFileIO.h"
#include "geodata/CrsWkt.h"

namespace formats {
namespace {

// The file's plan and the target it is rewritten for.
struct LandXmlDetail {
  LandXmlPassthrough::Plan Plan;
  geodata::CoordRef Target;
};

}  // namespace

std::optional<LandXmlPassthrough::Plan> LandXmlPassthrough::MakePlan(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
}

LandXmlPassthrough::ApplyResult LandXmlPassthrough::Apply(const Plan&,
                                                          const std::vector<ConvertedPoint>&,
                                                          const std::string&, const std::string&,
                                                          std::optional<std::int32_t>) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Landxml);
}

InPlaceRewrite::Rewriter LandXmlPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " 件";
  rewriter.NoPlanNote = "LandXML が UTF-8 で読めないため、直接書き換えはせず作り直します";
  rewriter.NoPointNote = "LandXML に書き換えられる座標が見つからないため、直接書き換えはせず作り直します";
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget& target) -> std::optional<RewritePlan> {
    std::optional<Plan> plan = makePlan(bytes);
    if (!plan) return std::nullopt;
    RewritePlan generic;
    generic.Points = plan->Points;
    generic.Summary = "LandXML → LandXML: 元のファイルの座標の値だけを書き換えます（座標の要素 " +
                      std::to_string(plan->ElementCount) + "・" +
                      std::to_string(plan->Points.size()) + " 点）";
    generic.Kept = "<CoordinateSystem> は " + target.Ref.DisplayName() +
                   " に書き換え。他の要素・属性・空白は元のまま";
    generic.Detail = LandXmlDetail{std::move(*plan), target.Ref};
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    const auto& detail = std::any_cast<const LandXmlDetail&>(plan.Detail);
    return apply(detail.Plan, converted, geodata::CrsWkt::Name(detail.Target),
                 geodata::CrsWkt::DatumNames(detail.Target.Datum).first,
                 geodata::CrsWkt::Epsg(detail.Target));
  };
  return rewriter;
}

}  // namespace formats
