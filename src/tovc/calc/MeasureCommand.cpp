/*
 * Answers three survey questions on the command line: the distance or the bearing between two
 * points, and the point reached from a start by azimuth and distance. Each typed point becomes
 * both its coordinates as given, north or latitude first, and a latitude and longitude in its own
 * datum. The geodesic values come from the latitudes and longitudes, and a numbered zone adds
 * values on the plane grid. Two points are always compared in the datum and zone of the first, so
 * the second is converted when its reference differs. Results are gathered in one JSON object,
 * which is either wrapped in an envelope or turned into text lines. Bad input ends in a
 * UsageException, and a height of unstated kind ends in exit code 3.
 */
#include "tovc/calc/MeasureCommand.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/PointConverter.h"
#include "geodata/SurveyCalc.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/CalcNumbers.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::SurveyCalc;

constexpr double kMeasurePi = std::numbers::pi;  // 3.141592653589793

constexpr std::string_view kNoCrs =
    "座標系 --crs がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
    "epsg:6677）";
// The id and label that TwoPoints hands to Missing when heights are typed without their kind.
constexpr std::string_view kHeightId = "height.datum";
constexpr std::string_view kHeightLabel = "高さの基準（ellipsoidal・TP）。--height で指定してください";

// There is no default reference: without --crs the run stops with examples of what can be written.
CoordRef RequiredCrs(const TovcArgs& args) {
  const auto text = args.Option("--crs");
  if (!text) throw UsageException(std::string(kNoCrs));
  return CrsArg::Parse(*text);
}

// Any datum other than Tokyo is reported as GRS80. The name is for output only; the calculation
// takes its ellipsoid from SurveyCalc::EllipsoidOf.
std::string_view EllipsoidName(Datum datum) { return datum == Datum::Tokyo ? "Bessel" : "GRS80"; }

// Doubles as the test for plane input: a number means the typed pair is X and Y in that zone, none
// means the pair is taken as degrees.
std::optional<int> NumberedZone(const CoordRef& ref) {
  if (ref.Zone.Kind == geodata::ZoneKind::Jp || ref.Zone.Kind == geodata::ZoneKind::Utm) return ref.Zone.Number;
  return std::nullopt;
}

// Finite values are required first, so NaN and infinity fail. Only the latitude has a range check;
// a finite longitude of any size passes.
bool Usable(const std::optional<geodata::GeodeticPoint>& p) {
  return p && std::isfinite(p->Latitude) && std::isfinite(p->Longitude) && std::fabs(p->Latitude) <= 90;
}

double MeasureDegrees(double radians) { return radians * 180.0 / kMeasurePi; }

// Finishes a run: the envelope with the result, or the lines.
int Answer(const TovcArgs& args, const Json& result) {
  if (args.Json()) {
    Json envelope = JsonOut::Envelope("measure", 0);
    envelope["status"] = "ok";
    envelope["result"] = result;
    JsonOut::Print(envelope);
  } else {
    MeasureCommand::Print(result);
  }
  return 0;
}

// Call this last: DmsOf reads the angles already in the result, so an angle added afterwards would
// have no text form. The "warnings" key is left out when there are none, which Print relies on to
// stay silent.
void AddDmsAndWarnings(const TovcArgs& args, Json& result, const std::vector<std::string>& warnings) {
  if (args.HasFlag("--dms")) result["dms"] = MeasureCommand::DmsOf(result);
  if (!warnings.empty()) result["warnings"] = warnings;
}

}  // namespace

// The operation word is itself a positional, so the counts below are one higher than the number of
// points: 3 for two points, 2 for a single start.
int MeasureCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  if (positionals.empty()) throw UsageException("tovc measure distance|bearing|destination …（tovc measure --help）");
  const std::string& operation = positionals.front();
  if (operation == "distance" || operation == "bearing") {
    args.Allow("measure " + operation, {"--crs", "--crs2", "--axis", "--height", "--dms"});
    if (positionals.size() != 3) {
      throw UsageException("tovc measure " + operation + " <点1> <点2> --crs <座標系>（点は 値1,値2[,高さ]）");
    }
    return TwoPoints(args, operation, positionals[1], positionals[2]);
  }
  if (operation == "destination") {
    args.Allow("measure destination", {"--crs", "--axis", "--distance", "--azimuth", "--grid", "--dms"});
    if (positionals.size() != 2) {
      throw UsageException("tovc measure destination <点> --distance <m> --azimuth <度> --crs <座標系> [--grid]");
    }
    return Destination(args, positionals[1]);
  }
  throw UsageException("知らない計算です: measure " + operation + "（distance・bearing・destination）");
}

// True means the typed pair is east or longitude first and must be swapped. Case does not matter,
// so "YX" works, and without the option the order is north first.
bool MeasureCommand::Axis(const TovcArgs& args) {
  const std::string axis = support::ToLowerInvariant(args.Option("--axis").value_or("xy"));
  if (axis == "xy") return false;
  if (axis == "yx") return true;
  throw UsageException("--axis は xy（値1＝緯度・X・北）か yx（値1＝経度・Y・東）です");
}

// The label goes at the front of the error, so the user learns which value or option failed.
double MeasureCommand::Num(std::string_view text, std::string_view label) {
  if (const auto value = ReadNumber(text)) return *value;
  throw UsageException(std::string(label) + " が数値ではありません: " + std::string(text));
}

// Fills both forms of a point: V1 and V2 as typed, put north first, and Lat and Lon in the datum
// of the reference. Later steps rely on both being set, and H stays empty when only two values
// were given.
MeasureCommand::Pt MeasureCommand::ParsePoint(std::string_view text, const CoordRef& ref, bool swap,
                                              std::string_view label) {
  if (ref.Zone.IsAuto()) throw UsageException("入力の座標系に auto は使えません（系番号を指定してください）");
  std::vector<std::string_view> parts;
  // Splits at every comma and keeps empty pieces, so "1,2," counts as three parts and its empty
  // height goes to Num instead of being dropped.
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const std::string name(label);
  if (parts.size() != 2 && parts.size() != 3) {
    throw UsageException(name + " は 値1,値2[,高さ] で書いてください（例 35.681236,139.767125 ／ -35363.2377,-5992.9196）: " +
                         std::string(text));
  }
  Pt point;
  point.Crs = ref;
  point.V1 = Num(parts[0], name + " の値1");
  point.V2 = Num(parts[1], name + " の値2");
  if (parts.size() == 3) point.H = Num(parts[2], name + " の高さ");
  // Swapping comes after the numbers are read, so an error still names the value by its typed
  // place. With yx, "139.767125,35.681236" becomes V1 35.681236 and V2 139.767125, and everything
  // later can assume north first.
  if (swap) std::swap(point.V1, point.V2);
  if (NumberedZone(ref)) {
    const auto position = SurveyCalc::Unproject(ref.Datum, ref.Zone, point.V1, point.V2);
    // A result that is not a position on the Earth is no answer either.
    if (!Usable(position)) throw UsageException(name + " を緯度経度に直せませんでした");
    point.Lat = position->Latitude;
    point.Lon = position->Longitude;
  } else {
    // The condition is written as a negated "within range" because every comparison with NaN is
    // false; NaN is therefore rejected too, which a plain "out of range" test would let through.
    if (!(point.V1 >= -90 && point.V1 <= 90 && point.V2 >= -180 && point.V2 <= 180)) {
      throw UsageException(name + " の地理座標は「緯度,経度」（十進の度）で書いてください");
    }
    point.Lat = point.V1;
    point.Lon = point.V2;
  }
  return point;
}

// A point already in the wanted datum is returned untouched, so no conversion rounding enters.
// Otherwise ConvertAll gives one list of results and the row of the wanted datum is picked.
geodata::GeodeticPoint MeasureCommand::ToDatum(const Pt& point, Datum datum) {
  if (point.Crs.Datum == datum) return {point.Lat, point.Lon};
  const auto conversion =
      engine::PointConverter::ConvertAll(point.Crs.Datum, std::nullopt, std::nullopt, std::nullopt, point.Lat, point.Lon);
  for (const auto& row : conversion.Results) {
    if (row.Datum == datum) return {row.Latitude, row.Longitude};
  }
  throw std::logic_error("測地系の結果がありません");
}

// The height above the ellipsoid in the given datum. An ellipsoidal height from another datum is
// first reduced to a height above the geoid, a TP height already is one, and ConvertAll then
// carries it over. The kind must arrive in lower case, as TwoPoints passes it.
double MeasureCommand::EllipsoidalHeight(const Pt& point, Datum datum, std::string_view kind) {
  if (point.Crs.Datum == Datum::Tokyo) throw UsageException("東京測地系の点では 3 次元の距離（--height）は出せません");
  const double typed = point.H.value_or(0.0);
  // With the same datum nothing needs converting, so no geoid model is consulted and the typed
  // value comes back exactly.
  if (kind == "ellipsoidal" && point.Crs.Datum == datum) return typed;
  double orthometric = typed;
  if (kind == "ellipsoidal") {
    // The model must belong to the point's own datum, since the typed height refers to it. For
    // example, 80 m typed where the geoid height is 40 m gives 40 m above the geoid.
    const double n = geodata::DatumExtensions::GeoidModel(point.Crs.Datum) == geodata::GeoidModel::Geoid2011
                         ? engine::GeoidCorrection::CalculateGeoid2011(point.Lat, point.Lon)
                         : engine::GeoidCorrection::CalculateGeoid2024(point.Lat, point.Lon);
    if (!engine::GeoidCorrection::IsValidGeoid(n)) throw UsageException("ジオイド・モデルの範囲外の点です");
    orthometric = typed - n;
  }
  const auto conversion =
      engine::PointConverter::ConvertAll(point.Crs.Datum, orthometric, std::nullopt, std::nullopt, point.Lat, point.Lon);
  for (const auto& row : conversion.Results) {
    if (row.Datum != datum) continue;
    // The row's height is above the geoid, so its geoid height is added back. A row lacking either
    // number falls through to the error below instead of giving a partial height.
    if (row.Height && row.GeoidHeight && std::isfinite(*row.Height) && std::isfinite(*row.GeoidHeight)) {
      return *row.Height + *row.GeoidHeight;
    }
  }
  throw UsageException("ジオイド・モデルの範囲外の点なので、楕円体高に直せません");
}

// The position is passed separately because point 2 may have been converted to the datum of point
// 1, while "values" keeps the coordinates in the point's own reference, north first even when
// typed with yx.
Json MeasureCommand::PointJson(const Pt& point, double lat, double lon) {
  Json json = Json::object();
  json["values"] = Json::array({point.V1, point.V2});
  json["height"] = point.H ? Json(*point.H) : Json(nullptr);
  json["lat"] = RoundAway(lat, 10);
  json["lon"] = RoundAway(lon, 10);
  return json;
}

// One key list serves all operations: keys the result lacks are skipped, so only angles really
// computed get a text form.
Json MeasureCommand::DmsOf(const Json& result) {
  Json dms = Json::object();
  for (const auto key : AngleKeys) {
    const auto it = result.find(key);
    if (it != result.end() && it->is_number()) dms[std::string(key)] = SurveyCalc::Dms(it->get<double>());
  }
  return dms;
}

// The exit code 3 is returned in both forms and also given to the envelope, so the two must stay
// equal.
int MeasureCommand::Missing(const TovcArgs& args, std::string_view operation, std::string_view id,
                            std::string_view label) {
  if (args.Json()) {
    Json envelope = JsonOut::Envelope("measure", 3);
    envelope["status"] = "missing_parameters";
    envelope["operation"] = operation;
    Json item = Json::object();
    item["id"] = id;
    item["label"] = label;
    item["type"] = "enum";
    item["values"] = Json::array({"ellipsoidal", "TP"});
    envelope["missing"] = Json::array({item});
    JsonOut::Print(envelope);
  } else {
    TovcConsole::Error("tovc: 足りない情報: " + std::string(label) + "\n");
  }
  return 3;
}

// The qualified name is needed: a bare F here would find this method itself and recurse without
// end.
std::string MeasureCommand::F(int n, double v) { return tovc::F(n, v); }

int MeasureCommand::TwoPoints(const TovcArgs& args, std::string_view operation, std::string_view text1,
                              std::string_view text2) {
  const CoordRef crs = RequiredCrs(args);
  const auto crs2Text = args.Option("--crs2");
  // Without --crs2 both points share one reference, which later lets the typed plane coordinates
  // be used directly.
  const CoordRef crs2 = crs2Text ? CrsArg::Parse(*crs2Text) : crs;
  const bool swap = Axis(args);
  const Pt p1 = ParsePoint(text1, crs, swap, "点1");
  const Pt p2 = ParsePoint(text2, crs2, swap, "点2");
  std::optional<std::string> heightKind;
  if (const auto height = args.Option("--height")) {
    heightKind = support::ToLowerInvariant(*height);
    if (*heightKind != "ellipsoidal" && *heightKind != "tp") {
      throw UsageException("--height は ellipsoidal（楕円体高）か TP（標高）です");
    }
  }
  const bool distance = operation == "distance";
  // A height kind without both heights is a usage error, whereas heights without a kind are asked
  // about below, since guessing would change the answer. Neither check applies to bearing, which
  // ignores heights.
  if (distance && heightKind && (!p1.H || !p2.H)) {
    throw UsageException("--height を付けたときは、2 点とも高さ（値1,値2,高さ）を書いてください");
  }
  if (distance && !heightKind && (p1.H || p2.H)) return Missing(args, operation, kHeightId, kHeightLabel);

  (void)engine::EngineService::Initialize();
  const Datum d = crs.Datum;
  const geodata::Ellipsoid ellipsoid = SurveyCalc::EllipsoidOf(d);
  std::vector<std::string> warnings;
  const geodata::GeodeticPoint q2 = ToDatum(p2, d);
  if (crs2.Datum != d) {
    warnings.push_back("点2 を " + std::string(geodata::DatumExtensions::DisplayName(d)) + " に変換してから計算しました");
  }
  const auto inverse = SurveyCalc::Inverse(ellipsoid, p1.Lat, p1.Lon, q2.Latitude, q2.Longitude);

  Json result = Json::object();
  result["operation"] = operation;
  result["crs"] = CrsArg::Id(crs);
  if (crs2 != crs) result["crs2"] = CrsArg::Id(crs2);
  result["ellipsoid"] = EllipsoidName(d);
  result["point1"] = PointJson(p1, p1.Lat, p1.Lon);
  result["point2"] = PointJson(p2, q2.Latitude, q2.Longitude);
  if (distance) result["geodesicDistance"] = RoundAway(inverse.Distance, 3);
  result["azimuth12"] = RoundAway(inverse.Azimuth12, 8);
  result["azimuth21"] = RoundAway(inverse.Azimuth21, 8);

  // Grid values exist only when point 1 is in a numbered zone; for geographic input this whole
  // group of keys is absent.
  if (const auto zone = NumberedZone(crs)) {
    if (crs2.Zone != crs.Zone) {
      warnings.push_back("点2 を点1 の区分（" + crs.DisplayName() + "）に投影して平面の値を出しました");
    }
    geodata::PlanePoint plane1{p1.V1, p1.V2};
    geodata::PlanePoint plane2{p2.V1, p2.V2};
    // With equal references the typed X and Y are used as they are, avoiding a round trip through
    // latitude and longitude. Otherwise V1 and V2 of point 2 may be degrees or belong to another
    // zone, so its converted position is projected into the zone of point 1.
    if (crs2 != crs) {
      const auto projected = SurveyCalc::Project(d, crs.Zone, q2.Latitude, q2.Longitude);
      if (!projected) throw UsageException("点2 を投影できませんでした");
      plane2 = *projected;
    }
    const auto g1 = SurveyCalc::GridFactors(d, crs.Zone, p1.Lat, p1.Lon);
    const auto g2 = SurveyCalc::GridFactors(d, crs.Zone, q2.Latitude, q2.Longitude);
    if (!g1 || !g2) throw std::logic_error("番号のある区分で縮尺係数が求まりません");
    const double dX = plane2.X - plane1.X;
    const double dY = plane2.Y - plane1.Y;
    // X points north and Y east, so atan2(dY, dX) counts clockwise from north. For dX 0 and dY 100
    // it gives 90°; for dY -100 it gives -90°, which Norm360 turns into 270°.
    const double direction12 = SurveyCalc::Norm360(MeasureDegrees(std::atan2(dY, dX)));
    // The chord is straight on the plane, so its reverse differs by exactly 180°. The geodesic
    // azimuths lack this property, and azimuth21 is therefore taken from the inverse solution.
    const double direction21 = SurveyCalc::Norm360(direction12 + 180.0);
    result["zone"] = *zone;
    if (distance) result["gridDistance"] = RoundAway(std::sqrt(dX * dX + dY * dY), 3);
    result["directionAngle12"] = RoundAway(direction12, 8);
    result["directionAngle21"] = RoundAway(direction21, 8);
    // Adding the convergence turns an angle from true north into one from the grid's X axis. Each
    // end uses its own convergence: an azimuth of 359.8° with 0.5° gives 360.3°, hence 0.3° after
    // Norm360.
    result["geodesicDirectionAngle12"] = RoundAway(SurveyCalc::Norm360(inverse.Azimuth12 + g1->Convergence), 8);
    result["geodesicDirectionAngle21"] = RoundAway(SurveyCalc::Norm360(inverse.Azimuth21 + g2->Convergence), 8);
    result["scaleFactor1"] = RoundAway(g1->ScaleFactor, 9);
    result["scaleFactor2"] = RoundAway(g2->ScaleFactor, 9);
    result["meridianConvergence1"] = RoundAway(g1->Convergence, 8);
    result["meridianConvergence2"] = RoundAway(g2->Convergence, 8);
  }

  if (distance && heightKind) {
    // This covers point 1, whose datum is d; a Tokyo point 2 is turned away inside
    // EllipsoidalHeight.
    if (d == Datum::Tokyo) throw UsageException("東京測地系では 3 次元の距離（--height）は出せません");
    const double h1 = EllipsoidalHeight(p1, d, *heightKind);
    const double h2 = EllipsoidalHeight(p2, d, *heightKind);
    // Both points go to Earth-centred coordinates on the same ellipsoid, with position and height
    // in datum d. Mixing datums here would put the shift between them into the slope distance,
    // which is the straight line through space.
    const auto e1 = SurveyCalc::Ecef(ellipsoid, p1.Lat, p1.Lon, h1);
    const auto e2 = SurveyCalc::Ecef(ellipsoid, q2.Latitude, q2.Longitude, h2);
    const double dx = e2.X - e1.X, dy = e2.Y - e1.Y, dz = e2.Z - e1.Z;
    result["ellipsoidalHeight1"] = RoundAway(h1, 4);
    result["ellipsoidalHeight2"] = RoundAway(h2, 4);
    result["slopeDistance"] = RoundAway(std::sqrt(dx * dx + dy * dy + dz * dz), 3);
  }
  AddDmsAndWarnings(args, result, warnings);
  return Answer(args, result);
}

int MeasureCommand::Destination(const TovcArgs& args, std::string_view text) {
  const CoordRef crs = RequiredCrs(args);
  const bool swap = Axis(args);
  const Pt start = ParsePoint(text, crs, swap, "点");
  const auto distanceText = args.Option("--distance");
  if (!distanceText) throw UsageException("--distance <m> がありません");
  const double distance = Num(*distanceText, "--distance");
  const auto azimuthText = args.Option("--azimuth");
  if (!azimuthText) throw UsageException("--azimuth <度> がありません");
  const double azimuth = Num(*azimuthText, "--azimuth");
  if (distance < 0) throw UsageException("--distance は 0 以上です");
  const bool grid = args.HasFlag("--grid");
  const auto zone = NumberedZone(crs);
  // The grid calculation adds metres to V1 and V2, which would be degrees in a geographic
  // reference.
  if (grid && !zone) {
    throw UsageException("--grid は平面直角か UTM の座標系のときだけ使えます（方向角と平面距離で求めます）");
  }

  (void)engine::EngineService::Initialize();
  const Datum d = crs.Datum;
  const geodata::Ellipsoid ellipsoid = SurveyCalc::EllipsoidOf(d);
  geodata::GeodeticPoint end{};
  std::optional<geodata::PlanePoint> plane;
  if (grid) {
    const double alpha = azimuth * kMeasurePi / 180.0;
    // The direction angle runs clockwise from X, so cosine goes with X and sine with Y: 100 m at
    // 90° from Y -5992.9196 ends at Y -5892.9196 with X practically unchanged. The distance is a
    // plane one, with no scale factor applied.
    plane = geodata::PlanePoint{start.V1 + std::cos(alpha) * distance, start.V2 + std::sin(alpha) * distance};
    const auto position = SurveyCalc::Unproject(d, crs.Zone, plane->X, plane->Y);
    if (!Usable(position)) throw UsageException("終点を緯度経度に直せませんでした");
    end = *position;
  } else {
    end = SurveyCalc::Direct(ellipsoid, start.Lat, start.Lon, azimuth, distance);
    // Here the plane position is only an extra: if the projection gives none, x, y and zone are
    // left out and the latitude and longitude still stand.
    if (zone) plane = SurveyCalc::Project(d, crs.Zone, end.Latitude, end.Longitude);
  }
  // Solved back from the two positions in both modes, so azimuth21 is measured from true north
  // even when the end was found with a grid direction.
  const auto back = SurveyCalc::Inverse(ellipsoid, start.Lat, start.Lon, end.Latitude, end.Longitude);

  Json result = Json::object();
  result["operation"] = "destination";
  result["crs"] = CrsArg::Id(crs);
  result["ellipsoid"] = EllipsoidName(d);
  result["method"] = grid ? "grid" : "geodesic";
  result["point1"] = PointJson(start, start.Lat, start.Lon);
  result["distance"] = distance;
  // The key tells which north the typed angle refers to; the value is kept as typed, not brought
  // into 0 to 360.
  result[grid ? "directionAngle" : "azimuth"] = azimuth;
  Json destination = Json::object();
  if (plane) {
    destination["x"] = RoundAway(plane->X, 4);
    destination["y"] = RoundAway(plane->Y, 4);
    // A UTM result carries x and y without a zone number.
    if (crs.Zone.Kind == geodata::ZoneKind::Jp) destination["zone"] = *zone;
  }
  destination["lat"] = RoundAway(end.Latitude, 10);
  destination["lon"] = RoundAway(end.Longitude, 10);
  result["destination"] = destination;
  result["azimuth21"] = RoundAway(back.Azimuth21, 8);
  AddDmsAndWarnings(args, result, {});
  return Answer(args, result);
}

// Works from the result object alone, choosing lines by which keys are present. A key renamed in
// TwoPoints or Destination must be renamed here as well, or its line disappears or at() throws.
void MeasureCommand::Print(const Json& result) {
  std::ostream& out = TovcConsole::Out();
  const auto value = [&](std::string_view key) { return result.at(std::string(key)).get<double>(); };
  const auto has = [&](std::string_view key) { return result.contains(std::string(key)); };
  const auto ang = [&](std::string_view key) -> std::string {
    if (!has(key)) return "—";
    const double v = value(key);
    return F(6, v) + "°（" + SurveyCalc::Dms(v) + "）";
  };
  // Every line is made before the first is written, so a failure prints
  // nothing.
  std::string text;
  const auto line = [&](const std::string& s) { text += s + "\n"; };
  if (result.at("operation") == "destination") {
    const Json& destination = result.at("destination");
    // The single space keeps the line readable when there is no plane position.
    std::string planePart = " ";
    if (destination.contains("x")) {
      planePart = " X " + F(4, destination.at("x").get<double>()) + "  Y " + F(4, destination.at("y").get<double>()) + " ";
    }
    line("終点（" + std::string(result.at("method") == "grid" ? "方向角と平面距離" : "測地線") + "）:" + planePart +
         "緯度 " + F(9, destination.at("lat").get<double>()) + "  経度 " + F(9, destination.at("lon").get<double>()));
    line("終点から起点への方位角: " + ang("azimuth21"));
  } else {
    if (has("geodesicDistance")) line("楕円体面上の距離（測地線長）: " + F(3, value("geodesicDistance")) + " m");
    if (has("gridDistance")) {
      line("平面距離（" + std::to_string(result.at("zone").get<int>()) + "系等の平面上）: " + F(3, value("gridDistance")) +
           " m");
    }
    if (has("slopeDistance")) line("3 次元の距離（斜距離）: " + F(3, value("slopeDistance")) + " m");
    line("方位角（真北から） 点1→点2: " + ang("azimuth12") + "  点2→点1: " + ang("azimuth21"));
    // This one key stands for the whole grid group, since TwoPoints sets these keys together;
    // value() would throw if one of the scale factors were missing.
    if (has("directionAngle12")) {
      line("方向角（X 軸から・座標の弦） 点1→点2: " + ang("directionAngle12") + "  点2→点1: " + ang("directionAngle21"));
      line("方向角（測地線の向き） 点1: " + ang("geodesicDirectionAngle12") + "  点2: " + ang("geodesicDirectionAngle21"));
      line("縮尺係数 点1: " + F(9, value("scaleFactor1")) + "  点2: " + F(9, value("scaleFactor2")));
      line("子午線収差角 点1: " + ang("meridianConvergence1") + "  点2: " + ang("meridianConvergence2"));
    }
  }
  if (const auto it = result.find("warnings"); it != result.end()) {
    for (const auto& warning : *it) line("注意: " + warning.get<std::string>());
  }
  out << text;
}

}  // namespace tovc
