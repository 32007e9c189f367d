#include "formats/DxfPassthrough.h"

#include <utility>

#include "formats/GeoFileIO.h"

namespace formats {
namespace {

// The drawing's plan and how its axes map to north and east.
struct DxfDetail {
  DxfPassthrough::Plan Plan;
  bool XNorth = true;
};

}  // namespace

DxfPassthrough::Plan DxfPassthrough::MakePlan(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

DxfPassthrough::ApplyResult DxfPassthrough::Apply(const Plan&,
                                                  const std::vector<std::optional<Position>>&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Dxf);
}

InPlaceRewrite::Rewriter DxfPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " か所";
  rewriter.NoPlanNote = "DXF に座標系の宣言（GEODATA）があるため、直接書き換えはせず作り直します";
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget& target) -> std::optional<RewritePlan> {
    Plan plan = makePlan(bytes);
    if (plan.HasGeodata) return std::nullopt;
    // The drawing's x is north only when it was read that way.
    const bool xNorth = target.DxfXAxisNorth;
    RewritePlan generic;
    generic.Points.reserve(plan.Points.size());
    for (const Position& p : plan.Points) {
      generic.Points.push_back(xNorth ? PlanePoint{p.X, p.Y, p.Z} : PlanePoint{p.Y, p.X, p.Z});
    }
    generic.Summary = "DXF → DXF: 元のファイルの座標の値だけを書き換えます（" +
                      std::to_string(plan.Points.size()) + " 点・" + std::to_string(plan.JobCount) +
                      " か所）";
    generic.Kept = "レイヤ・ブロック・属性・文字・色・線種・文字コードは元のまま";
    if (!plan.Untouched.empty()) {
      // The map keeps the names in ordinal order.
      std::string entries;
      for (const auto& [name, count] : plan.Untouched) {
        if (!entries.empty()) entries += ", ";
        entries += name + " " + std::to_string(count);
      }
      generic.Warnings.push_back(
          "⚠️ 座標を書き換えていない要素（元の位置のまま）: " + entries);
    }
    generic.Detail = DxfDetail{std::move(plan), xNorth};
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    const auto& detail = std::any_cast<const DxfDetail&>(plan.Detail);
    std::vector<std::optional<Position>> positions;
    positions.reserve(converted.size());
    for (const ConvertedPlanePoint& c : converted) {
      if (!c.Converted) {
        positions.emplace_back(std::nullopt);
      } else {
        positions.emplace_back(detail.XNorth ? Position{c.X, c.Y, c.Height}
                                             : Position{c.Y, c.X, c.Height});
      }
    }
    return apply(detail.Plan, positions);
  };
  return rewriter;
}

}  // namespace formats
