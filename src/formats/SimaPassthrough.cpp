#include "formats/SimaPassthrough.h"

#include <string>
#include <utility>

#include "formats/GeoFileIO.h"

namespace formats {

SimaPassthrough::Plan SimaPassthrough::MakePlan(support::BytesView) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

SimaPassthrough::ApplyResult SimaPassthrough::Apply(const Plan&,
                                                    const std::vector<ConvertedPoint>&) {
  throw GeoFileIO::NotPorted(geodata::GeoFileFormat::Sima);
}

InPlaceRewrite::Rewriter SimaPassthrough::AsRewriter(MakePlanStep makePlan, ApplyStep apply) {
  InPlaceRewrite::Rewriter rewriter;
  rewriter.Unit = " 件";
  // Every SIMA file has a plan.
  rewriter.MakePlan = [makePlan = std::move(makePlan)](
                          support::BytesView bytes,
                          const RewriteTarget&) -> std::optional<RewritePlan> {
    Plan plan = makePlan(bytes);
    RewritePlan generic;
    generic.Points = plan.Points;
    generic.Summary = "SIMA → SIMA: 元のファイルの座標（A01 の X・Y・Z）だけを書き換えます（" +
                      std::to_string(plan.Points.size()) + " 点）";
    generic.Kept =
        "点番号・点名・区画・辺データ・文字コードは元のまま（辺長・方向角は書き換えていません）";
    generic.Detail = std::move(plan);
    return generic;
  };
  rewriter.Apply = [apply = std::move(apply)](const RewritePlan& plan,
                                              const std::vector<ConvertedPlanePoint>& converted) {
    return apply(std::any_cast<const Plan&>(plan.Detail), converted);
  };
  return rewriter;
}

}  // namespace formats
