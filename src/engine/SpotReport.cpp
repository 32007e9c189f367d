/*
 * Turns one position into the lines of a point report and the values behind them. Build converts
 * the position to all datums, then feeds the JGD2011, JGD2024 and JGD2000 results to the zone,
 * geoid and earthquake lookups, each in the frame it needs. The text helpers only format what they
 * are given, and the order in which Build appends lines is the order of the report. Exceptions are
 * not caught here, so a failing step leaves no partial report.
 */
#include "engine/SpotReport.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/GsiAttribution.h"
#include "engine/PointConverter.h"
#include "engine/QuakeLookup.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/Zone.h"
#include "support/FixedDecimal.h"

namespace engine {
namespace {

using geodata::Datum;

// The first match wins. The pointer refers into the given vector, which must outlive it and stay
// unmodified.
const PointResult* Find(const std::vector<PointResult>& results, Datum datum) {
  for (const PointResult& r : results) {
    if (r.Datum == datum) return &r;
  }
  return nullptr;
}

std::string EventHead(const QuakeEvent& e) {
  return e.Name + "（" + e.Period + "・" + e.Id + "）";
}

}  // namespace

std::string SpotReport::F(int decimals, double value) {
  return support::FormatFixed(value, decimals);
}

std::string SpotReport::G(double value) {
  if (!GeoidCorrection::IsValidGeoid(value)) return "範囲外";
  return F(4, value) + " m";
}

// Direction16 raises for a non-finite azimuth, so such a shift fails the whole report.
std::string SpotReport::Shift(const QuakeShift& s) {
  std::string line = EventHead(s.Event) + ": 水平 " + F(3, s.Horizontal()) + " m・" +
                     QuakeLookup::Direction16(s.Azimuth()) + "向き（北 " + F(3, s.North) +
                     "・東 " + F(3, s.East) + "）";
  // An excluded area takes precedence over the plain corner count, so at most one note is added.
  // With no area and Corners = 3 the note says 3 corners only; with 4 there is none.
  if (s.Hole) {
    line += " ※4 隅のうち " + std::to_string(s.HoleCorners) + " 隅が対象外の区域（参考値）";
  } else if (s.Corners < 4) {
    line += " ※4 隅のうち " + std::to_string(s.Corners) + " 隅だけ";
  }
  return line;
}

std::string SpotReport::Excluded(const QuakeHole& h) {
  return EventHead(h.Event) + ": 対象外の区域（" + h.Label() +
         "）。補正量 0 ではありません。地震後の座標は、改定された基準点からの測量で求めます";
}

std::vector<std::string> SpotReport::QuakeLines(const std::vector<QuakeShift>& shifts,
                                                const std::vector<QuakeHole>& holes) {
  std::vector<std::string> lines;
  lines.reserve(1 + shifts.size() + holes.size());
  // The head line appears even when both lists are empty. Two shifts and one area give a head with
  // both counts and four lines in all.
  std::string head = shifts.empty()
                         ? std::string("この地点の地震時の補正: ありません")
                         : "この地点の地震時の補正（" + std::to_string(shifts.size()) + " 件）";
  if (!holes.empty()) head += "・対象外の区域 " + std::to_string(holes.size()) + " 件";
  lines.push_back(std::move(head));
  for (const QuakeShift& s : shifts) lines.push_back("  " + Shift(s));
  for (const QuakeHole& h : holes) lines.push_back("  " + Excluded(h));
  return lines;
}

SpotSummary SpotReport::Build(Datum datum, double latitude, double longitude) {
  (void)EngineService::Initialize();
  // Kept in a local for the whole function because p11, p24 and p00 below point into it.
  const std::vector<PointResult> results =
      PointConverter::ConvertAll(datum, std::nullopt, std::nullopt, std::nullopt, latitude,
                                 longitude)
          .Results;
  const PointResult* p11 = Find(results, Datum::Jgd2011);
  if (p11 == nullptr) throw std::logic_error("no JGD2011 result");
  const PointResult* found24 = Find(results, Datum::Jgd2024);
  const PointResult* found00 = Find(results, Datum::Jgd2000);
  // JGD2011 is required, but a missing JGD2024 or JGD2000 result falls back to it, so the later
  // lookups always have a position.
  const PointResult& p24 = found24 != nullptr ? *found24 : *p11;
  const PointResult& p00 = found00 != nullptr ? *found00 : *p11;

  SpotSummary summary;
  summary.Lat11 = p11->Latitude;
  summary.Lon11 = p11->Longitude;
  std::vector<std::string>& lines = summary.Lines;
  lines.push_back("JGD2011 " + F(8, p11->Latitude) + ", " + F(8, p11->Longitude));

  // The zone follows the JGD2011 position, the coordinates the JGD2024 one.
  const geodata::Zone plane = geodata::Zone::JpAuto.Resolved(p11->Latitude, p11->Longitude);
  if (plane.Kind == geodata::ZoneKind::Jp) {
    const auto xy = geodata::GaussKrugerProjection::ToPlaneRectangular(
        plane.Number, geodata::Ellipsoid::Grs80, p24.Latitude, p24.Longitude);
    // The projection can yield nothing or non-finite numbers; the line is then left out and the
    // report goes on.
    if (xy && std::isfinite(xy->X) && std::isfinite(xy->Y)) {
      lines.push_back("平面直角 第" + std::to_string(plane.Number) + "系（jp:auto）X " +
                      F(3, xy->X) + "  Y " + F(3, xy->Y) + "（JGD2024）");
    }
  }
  const geodata::Zone utm = geodata::Zone::UtmAuto.Resolved(p24.Latitude, p24.Longitude);
  if (utm.Kind == geodata::ZoneKind::Utm) {
    lines.push_back("UTM " + std::to_string(utm.Number) + " 帯");
  }
  lines.push_back("ジオイド高 2011 " +
                  G(GeoidCorrection::CalculateGeoid2011(p11->Latitude, p11->Longitude)) +
                  "・2024 " + G(GeoidCorrection::CalculateGeoid2024(p24.Latitude, p24.Longitude)));

  // Both calls must get the same positions: ExcludedAll reports only events without data at the
  // point, so no event is listed both as a shift and as excluded.
  summary.Quakes = QuakeLookup::AtAll(p00.Latitude, p00.Longitude, p24.Latitude, p24.Longitude);
  summary.Excluded =
      QuakeLookup::ExcludedAll(p00.Latitude, p00.Longitude, p24.Latitude, p24.Longitude);
  for (std::string& line : QuakeLines(summary.Quakes, summary.Excluded)) {
    lines.push_back(std::move(line));
  }

  struct Epoch {
    std::string_view Label;
    Datum Which;
  };
  for (const Epoch& epoch : {Epoch{"jgd2024c セミ・ダイナミック補正", Datum::Jgd2024C},
                             Epoch{"jgd2024d 定常時地殻変動補正", Datum::Jgd2024D}}) {
    const PointResult* r = Find(results, epoch.Which);
    // An epoch without a usable result loses its line without failing the report.
    if (r == nullptr || !std::isfinite(r->Latitude)) continue;
    // Meters takes seconds of arc, hence the factor 3600: a latitude difference of 0.00001° is
    // 0.036 seconds, about 1.1 m north.
    const auto m = QuakeLookup::Meters(p24.Latitude, (r->Latitude - p24.Latitude) * 3600,
                                       (r->Longitude - p24.Longitude) * 3600);
    // The horizontal distance is the root of the squared parts: 0.3 m north and 0.4 m east give
    // 0.500 m.
    lines.push_back(std::string(epoch.Label) + ": 水平 " +
                    F(3, std::sqrt(m.North * m.North + m.East * m.East)) + " m（北 " +
                    F(3, m.North) + "・東 " + F(3, m.East) + "）");
  }
  // The credit closes every report, even one without earthquake corrections.
  lines.emplace_back(GsiAttribution::kQuakeCredit);
  return summary;
}

}  // namespace engine
