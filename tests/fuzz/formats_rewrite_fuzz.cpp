// libFuzzer target: outside bytes through the in-place rewriters of DXF,
// SIMA and LandXML, each planned and then applied with a made-up conversion
// (x + 1, y - 1, every seventh point not converted). The counts must add up
// to the plan's places, and a conversion of nothing must give the input back
// (for LandXML: but for its CoordinateSystem element).
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/DxfPassthrough.h"
#include "formats/LandXmlPassthrough.h"
#include "formats/SimaPassthrough.h"

namespace {

// Each run hands the same bytes to the three format functions in turn, and they share no state.
// Each one makes a plan, builds a list with one entry per plan point in the plan's order, applies
// the plan with that list and then with an empty one, and compares counts and bytes. A broken rule
// traps in Check, which makes the fuzzer report the input. Nothing here catches exceptions, so one
// that leaves a planner or rewriter ends the run as a crash too.
void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void Dxf(support::BytesView bytes) {
  using formats::DxfPassthrough;
  const DxfPassthrough::Plan plan = DxfPassthrough::MakePlan(bytes);
  Check(plan.JobCount == static_cast<std::int32_t>(plan.Jobs().size()));
  std::vector<std::optional<DxfPassthrough::Position>> points;
  for (std::size_t i = 0; i < plan.Points.size(); ++i) {
    const DxfPassthrough::Position& p = plan.Points[i];
    // Indexes 6, 13, 20 and so on get an empty entry, so a plan needs at least seven points before
    // converted and unconverted ones mix.
    if (i % 7 == 6) {
      points.emplace_back();
    } else {
      points.emplace_back(DxfPassthrough::Position{p.X + 1, p.Y - 1, p.Z});
    }
  }
  const DxfPassthrough::ApplyResult result = DxfPassthrough::Apply(plan, points);
  Check(result.Rewritten + result.Failed == plan.JobCount);
  // The empty list is shorter than the plan's points, and Apply must take that as every job
  // failed.
  const DxfPassthrough::ApplyResult none = DxfPassthrough::Apply(plan, {});
  Check(none.Failed == plan.JobCount && none.Data == support::Bytes(bytes.begin(), bytes.end()));
}

void Sima(support::BytesView bytes) {
  using formats::SimaPassthrough;
  const SimaPassthrough::Plan plan = SimaPassthrough::MakePlan(bytes);
  // Only an upper bound: a record need not yield a job.
  Check(plan.Jobs().size() <= static_cast<std::size_t>(plan.RecordCount));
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
  Check(static_cast<std::size_t>(result.Rewritten + result.Failed) == plan.Jobs().size());
  const SimaPassthrough::ApplyResult none = SimaPassthrough::Apply(plan, {});
  Check(none.Data == support::Bytes(bytes.begin(), bytes.end()));
}

void LandXml(support::BytesView bytes) {
  using formats::LandXmlPassthrough;
  const std::optional<LandXmlPassthrough::Plan> plan = LandXmlPassthrough::MakePlan(bytes);
  if (!plan) return;
  std::size_t end = 0;
  const std::vector<LandXmlPassthrough::Token> tokens = plan->Tokens();
  std::size_t roles = 0;
  // A place can cover several tokens, so counts of 2 and 3 must give five tokens.
  for (const LandXmlPassthrough::Place& p : plan->Places) roles += p.Count;
  Check(tokens.size() == roles);
  for (const LandXmlPassthrough::Token& t : tokens) {
    // Tokens must come in ascending order without overlap: after one at 10 with length 4, the next
    // may start at 14 but not at 13. The sign tests come first because a negative value cast to
    // size_t would turn huge.
    Check(t.Start >= 0 && static_cast<std::size_t>(t.Start) >= end && t.Length > 0 && t.Role >= 0 && t.Role <= 2 &&
          t.Key >= 0 && static_cast<std::size_t>(t.Key) < plan->Points.size());
    end = static_cast<std::size_t>(t.Start) + static_cast<std::size_t>(t.Length);
  }
  // Since the tokens are ordered, the end of the last one bounds them all.
  Check(end <= bytes.size());
  std::vector<LandXmlPassthrough::ConvertedPoint> points;
  for (std::size_t i = 0; i < plan->Points.size(); ++i) {
    const formats::PlanePoint& p = plan->Points[i];
    if (i % 7 == 6) {
      points.emplace_back();
    } else {
      points.push_back({true, p.X + 1, p.Y - 1, p.Z});
    }
  }
  const LandXmlPassthrough::ApplyResult result = LandXmlPassthrough::Apply(*plan, points, "n", "d", 1);
  // The total here is counted in points, not in tokens or jobs.
  Check(static_cast<std::size_t>(result.Rewritten + result.Failed) == plan->Points.size());
  // Without a reference to write, only a CoordinateSystem element changes.
  const LandXmlPassthrough::ApplyResult none = LandXmlPassthrough::Apply(*plan, {}, "", "", std::nullopt);
  Check(none.Failed == static_cast<std::int32_t>(plan->Points.size()));
  const support::Bytes input(bytes.begin(), bytes.end());
  Check(none.Data == input || std::string_view(plan->Text).find("<CoordinateSystem") != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::BytesView bytes(data, size);
  Dxf(bytes);
  Sima(bytes);
  LandXml(bytes);
  return 0;
}
