// libFuzzer target: outside bytes through the in-place rewriters of DXF and
// SIMA, each planned and then applied with a made-up conversion (x + 1,
// y - 1, every seventh point not converted). The counts must add up to the
// plan's places, and a conversion of nothing must give the input back.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/DxfPassthrough.h"
#include "formats/SimaPassthrough.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void Dxf(support::BytesView bytes) {
  using formats::DxfPassthrough;
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  Check(plan.JobCount == static_cast<std::int32_t>(plan.Jobs.size()));
  std::vector<std::optional<DxfPassthrough::Position>> points;
  for (std::size_t i = 0; i < plan.Points.size(); ++i) {
    const DxfPassthrough::Position& p = plan.Points[i];
    if (i % 7 == 6) {
      points.emplace_back();
    } else {
      points.emplace_back(DxfPassthrough::Position{p.X + 1, p.Y - 1, p.Z});
    }
  }
  const DxfPassthrough::ApplyResult result = DxfPassthrough::Apply(plan, points);
  Check(result.Rewritten + result.Failed == plan.JobCount);
  const DxfPassthrough::ApplyResult none = DxfPassthrough::Apply(plan, {});
  Check(none.Failed == plan.JobCount && none.Data == support::Bytes(bytes.begin(), bytes.end()));
}

void Sima(support::BytesView bytes) {
  using formats::SimaPassthrough;
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  Check(plan.Jobs.size() <= static_cast<std::size_t>(plan.RecordCount));
  std::vector<SimaPassthrough::ConvertedPoint> points;
  for (std::size_t i = 0; i < plan.Points.size(); ++i) {
    const formats::PlanePoint& p = plan.Points[i];
    if (i % 7 == 6) {
      points.emplace_back();
    } else {
      points.push_back({true, p.X + 1, p.Y - 1, p.Z});
    }
  }
  const SimaPassthrough::ApplyResult result = SimaPassthrough::Apply(plan, points);
  Check(static_cast<std::size_t>(result.Rewritten + result.Failed) == plan.Jobs.size());
  const SimaPassthrough::ApplyResult none = SimaPassthrough::Apply(plan, {});
  Check(none.Data == support::Bytes(bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  Dxf(bytes);
  Sima(bytes);
  return 0;
}
