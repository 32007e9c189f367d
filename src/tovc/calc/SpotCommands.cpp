/*
 * Turns one typed point into a record of its position in several datums, and turns that record
 * into the JSON that describes the point. Control runs from ParsePoint, which checks the
 * arguments, to Locate, which converts the input to latitude and longitude and has the engine fill
 * a Spot. GeoidJson, PlaceJson, CurrentJson and QuakesJson then read that Spot and leave it
 * unchanged, so they can run in any order once Locate has returned. The quake records are layered:
 * ShiftJson and ExcludedJson start from EventJson and add their own keys, and QuakesJson assembles
 * them. Bad input leaves as a UsageException, while a place without data becomes a null, a flag or
 * a missing key.
 */
#include "tovc/calc/SpotCommands.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/Pos2JgdCatalog.h"
#include "engine/QuakeLookup.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/SurveyCalc.h"
#include "geodata/UtmProjection.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcNumbers.h"
#include "tovc/calc/NationalMax.h"

namespace tovc::SpotCommands {
namespace {

constexpr char kNoFrom[] =
    "座標系 --from がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
    "epsg:6677）";
constexpr char kEdgeNote[] =
    "この地点は陸のメッシュ（TKY2JGD の 3 次メッシュ）の外（海上など）で、補正パラメータの範囲の端です。"
    "値は誤りではありませんが、近くの陸の点と同じ大きさになることがあります";

double R(double v, int n) { return RoundAway(v, n); }

// The pointer leads into the vector passed in, so it must not outlive or survive a change of that
// vector. A datum without a result gives nullptr, which callers have to test.
const engine::PointResult* FirstOf(const std::vector<engine::PointResult>& all, geodata::Datum datum) {
  for (const auto& result : all) {
    if (result.Datum == datum) return &result;
  }
  return nullptr;
}

// Degrees clockwise from north, in [0, 360). East is passed first to atan2 so that 0 means north,
// and adding 360 before fmod lifts the western half out of the negatives: north 0, east -1 gives
// -90, then 270. A zero vector would come out as 0, the same as due north, so CurrentJson asks
// only for a length above 0.
double AzimuthOf(double north, double east) {
  return std::fmod(std::atan2(east, north) * 180.0 / std::numbers::pi + 360.0, 360.0);
}

// "count", "north", "east", "horizontal" of the shifts of one data set; none
// when it has none.
std::optional<Json> Total(const std::vector<engine::QuakeShift>& shifts, std::string_view dataset) {
  int count = 0;
  double north = 0;
  double east = 0;
  for (const auto& shift : shifts) {
    if (shift.Event.Dataset != dataset) continue;
    ++count;
    north += shift.North;
    east += shift.East;
  }
  if (count == 0) return std::nullopt;
  Json total = Json::object();
  total["count"] = count;
  total["north"] = R(north, 4);
  total["east"] = R(east, 4);
  // Length of the summed vector, not the sum of the lengths: a shift of 3 north and one of 3 south
  // total 0. It uses the unrounded sums, so it can differ in the last digit from one worked out
  // from the printed north and east.
  total["horizontal"] = R(std::sqrt(north * north + east * east), 4);
  return total;
}

// Depth-first, so texts land in document order. `out` also serves as the list of texts already
// seen, which keeps the first of any duplicates.
void Walk(const Json& node, std::vector<std::string>& out) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      if (key == "expiryWarning" && !value.is_null()) {
        // A warning that is not a string is kept as its JSON text, because get<std::string> would
        // throw on it.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
        // The warning's own value is not searched further; its siblings still are.
        continue;
      }
      Walk(value, out);
    }
  } else if (node.is_array()) {
    for (const auto& element : node) Walk(element, out);
  }
}

}  // namespace

std::pair<double, double> Spot::Jgd2000() const {
  if (const auto* result = FirstOf(All, geodata::Datum::Jgd2000)) return {result->Latitude, result->Longitude};
  return {Lat11, Lon11};
}

std::pair<double, double> Spot::Pos(const engine::QuakeEvent& event) const {
  if (event.Dataset == "jgd2011") return Jgd2000();
  return {Lat24, Lon24};
}

PointArgs ParsePoint(const TovcArgs& args, const std::vector<std::string>& positionals, std::string_view usage) {
  if (positionals.size() != 2) throw UsageException(std::string(usage));
  std::optional<std::string> text = args.Option("--from");
  // "--crs" counts only when "--from" is absent; with both given, "--from" wins.
  if (!text) text = args.Option("--crs");
  if (!text) throw UsageException(kNoFrom);
  PointArgs point;
  point.From = CrsArg::Parse(*text);
  // An automatic zone is resolved from a latitude and longitude, and plane input has none until
  // its zone is known.
  if (point.From.Zone.IsAuto()) throw UsageException("入力の座標系に auto は使えません（系番号を指定してください）");
  point.V1 = Num(positionals[0], "値1");
  point.V2 = Num(positionals[1], "値2");
  return point;
}

Spot Locate(const geodata::CoordRef& from, double v1, double v2, std::string_view name) {
  double latitude = v1;
  double longitude = v2;
  if (from.Zone.IsProjected()) {
    // v1 and v2 are X and Y, or northing and easting, in the zone's own datum; the result stays in
    // that datum, and ConvertAll below does the change of datum.
    const auto geodetic = geodata::SurveyCalc::Unproject(from.Datum, from.Zone, v1, v2);
    if (!geodetic) throw UsageException("平面直角座標・UTM から緯度経度に直せませんでした");
    latitude = geodetic->Latitude;
    longitude = geodetic->Longitude;
  } else if (!(v1 >= -90 && v1 <= 90 && v2 >= -180 && v2 <= 180)) {
    // The range test is written as a negated "inside" so that NaN, which fails every comparison,
    // is refused too. The limits themselves, such as latitude 90 or longitude -180, are accepted.
    throw UsageException("地理座標は「緯度 経度」（十進の度）で指定してください");
  }
  // Comes before the conversion, and after the input checks, so a refused point never starts the
  // engine.
  engine::EngineService::Initialize();
  Spot spot;
  spot.Name = std::string(name);
  spot.From = from;
  spot.V1 = v1;
  spot.V2 = v2;
  spot.All = engine::PointConverter::ConvertAll(from.Datum, std::nullopt, std::nullopt, std::nullopt, latitude,
                                                longitude)
                 .Results;
  // These pointers lead into spot.All, so All must not change until the fields below are copied.
  const auto* jgd2011 = FirstOf(spot.All, geodata::Datum::Jgd2011);
  const auto* wgs84 = FirstOf(spot.All, geodata::Datum::Wgs84);
  const auto* jgd2024 = FirstOf(spot.All, geodata::Datum::Jgd2024);
  // A logic_error rather than a UsageException: the input has already passed its checks, so a
  // missing result here is a broken expectation about the engine, not a typing mistake.
  if (jgd2011 == nullptr || wgs84 == nullptr) throw std::logic_error("JGD2011 と WGS84 の結果がありません");
  spot.Lat11 = jgd2011->Latitude;
  spot.Lon11 = jgd2011->Longitude;
  spot.LatW = wgs84->Latitude;
  spot.LonW = wgs84->Longitude;
  // JGD2024 may be missing, unlike the two datums above. Falling back to JGD2011 lets the builders
  // read Lat24 and Lon24 without a test.
  spot.Lat24 = jgd2024 != nullptr ? jgd2024->Latitude : spot.Lat11;
  spot.Lon24 = jgd2024 != nullptr ? jgd2024->Longitude : spot.Lon11;
  return spot;
}

double Num(std::string_view text, std::string_view name) {
  const auto value = ReadNumber(text);
  if (!value || !std::isfinite(*value)) {
    throw UsageException(std::string(name) + "が数値ではありません: " + std::string(text));
  }
  return *value;
}

// The qualification is needed: a plain F would find this very function and recurse without end.
std::string F(int n, double value) { return tovc::F(n, value); }

std::string Gs(const Json* node, std::string_view unit) {
  if (node == nullptr || node->is_null()) return "範囲外";
  return F(4, node->get<double>()) + std::string(unit);
}

std::string Csv(std::string_view text) { return ConvertCommand::Csv(text); }

Json PointJson(const Spot& spot) {
  Json json = Json::object();
  // The input values go out unrounded, as parsed. The positions below keep 9 decimals of a degree,
  // about 0.1 mm on the ground.
  json["input"] = Json{{"crs", CrsArg::Id(spot.From)}, {"values", Json::array({spot.V1, spot.V2})}};
  json["jgd2011"] = Json{{"lat", R(spot.Lat11, 9)}, {"lon", R(spot.Lon11, 9)}};
  json["jgd2024"] = Json{{"lat", R(spot.Lat24, 9)}, {"lon", R(spot.Lon24, 9)}};
  return json;
}

Json GeoidJson(const Spot& spot) {
  // Each model is read at the position in its own datum, so the two heights belong to slightly
  // different coordinates.
  const double g11 = engine::GeoidCorrection::CalculateGeoid2011(spot.Lat11, spot.Lon11);
  const double g24 = engine::GeoidCorrection::CalculateGeoid2024(spot.Lat24, spot.Lon24);
  const bool valid11 = engine::GeoidCorrection::IsValidGeoid(g11);
  const bool valid24 = engine::GeoidCorrection::IsValidGeoid(g24);
  Json json = Json::object();
  json["geoid2011"] = valid11 ? Json(R(g11, 4)) : Json(nullptr);
  json["geoid2024"] = valid24 ? Json(R(g24, 4)) : Json(nullptr);
  // Subtracts the rounded heights so that the three printed numbers agree. With 36.12344 and
  // 36.52346 the output shows 36.1234, 36.5235 and 0.4001, where the raw difference would round to
  // 0.4000. The outer rounding clears the binary residue of the subtraction.
  json["diff"] = valid11 && valid24 ? Json(R(R(g24, 4) - R(g11, 4), 4)) : Json(nullptr);
  if (!valid11 && !valid24) {
    json["note"] = "この地点はジオイド・モデルの範囲外です";
  } else if (!valid11 || !valid24) {
    json["note"] = "片方のジオイド・モデルの範囲外です（範囲外は null）";
  }
  return json;
}

Json PlaceJson(const Spot& spot) {
  const geodata::Ellipsoid grs80 = geodata::Ellipsoid::Grs80;
  Json json = Json::object();
  json["wgs84"] = Json{{"lat", R(spot.LatW, 9)}, {"lon", R(spot.LonW, 9)}};

  // The zone is chosen once, from the JGD2011 position, and used for both projections below, so
  // the two X, Y pairs share an origin and can be compared. Without a plane zone the whole
  // "planeRectangular" key is left out.
  const geodata::Zone plane = geodata::Zone::JpAuto.Resolved(spot.Lat11, spot.Lon11);
  if (const auto zone = plane.FixedNumber(); zone && plane.IsJp()) {
    Json rect = Json::object();
    rect["zone"] = *zone;
    rect["crs"] = "jgd2024:jp:" + std::to_string(*zone);
    // A failed projection drops only its own coordinates; the zone and its id stay in the record.
    if (const auto p = geodata::GaussKrugerProjection::ToPlaneRectangular(*zone, grs80, spot.Lat24, spot.Lon24)) {
      rect["x"] = R(p->X, 4);
      rect["y"] = R(p->Y, 4);
    }
    if (const auto p = geodata::GaussKrugerProjection::ToPlaneRectangular(*zone, grs80, spot.Lat11, spot.Lon11)) {
      rect["jgd2011"] = Json{{"x", R(p->X, 4)}, {"y", R(p->Y, 4)}};
    }
    rect["note"] = "系は jp:auto（市区町村による割り当て）で決めました";
    json["planeRectangular"] = std::move(rect);
  }

  const geodata::Zone utmZone = geodata::Zone::UtmAuto.Resolved(spot.Lat24, spot.Lon24);
  // Without a resolved zone, the number comes from 6-degree strips counted from 180 west:
  // longitude 139.7 gives 319.7 / 6 = 53.28, floor 53, zone 54.
  const int zone = utmZone.FixedNumber() ? *utmZone.FixedNumber()
                                         : static_cast<int>(std::floor((spot.Lon24 + 180) / 6)) + 1;
  Json utm = Json::object();
  utm["zone"] = zone;
  utm["crs"] = "jgd2024:utm:" + std::to_string(zone);
  if (const auto p = geodata::UtmProjection::ToUtm(zone, grs80, spot.Lat24, spot.Lon24)) {
    // X is the northward axis in these projections, hence northing from X and easting from Y.
    utm["northing"] = R(p->X, 4);
    utm["easting"] = R(p->Y, 4);
  }
  json["utm"] = std::move(utm);
  return json;
}

// Each correction is measured as the displacement from the JGD2024 position to the position the
// engine gave for that datum. Both keys appear in the result even when no value could be found.
Json CurrentJson(const Spot& spot) {
  struct Key {
    const char* Id;
    const char* Label;
    geodata::Datum Datum;
  };
  static constexpr Key kKeys[] = {
      {.Id = "jgd2024c", .Label = "セミ・ダイナミック補正（毎年更新）", .Datum = geodata::Datum::Jgd2024C},
      {.Id = "jgd2024d", .Label = "定常時地殻変動補正（2 か月ごと更新）", .Datum = geodata::Datum::Jgd2024D},
  };
  std::optional<bool> onLand;  // asked once, and only when a value needs it
  Json json = Json::object();
  for (const Key& key : kKeys) {
    Json value = Json::object();
    value["label"] = key.Label;
    const auto* result = FirstOf(spot.All, key.Datum);
    std::optional<geodata::NorthEastMeters> shift;
    if (result != nullptr && std::isfinite(result->Latitude) && std::isfinite(result->Longitude)) {
      // Degrees times 3600 are seconds of arc, which Meters turns into metres at this latitude:
      // 0.00001 degrees north is 0.036 seconds, about 1.1 m.
      shift = engine::QuakeLookup::Meters(spot.Lat24, (result->Latitude - spot.Lat24) * 3600,
                                          (result->Longitude - spot.Lon24) * 3600);
      // A position the engine could not shift is no value to print.
      if (!std::isfinite(shift->North) || !std::isfinite(shift->East)) shift.reset();
    }
    if (!shift) {
      // The label stays beside "available": false, so a reader can still name the correction that
      // is missing.
      value["available"] = false;
      json[key.Id] = std::move(value);
      continue;
    }
    const double horizontal = std::sqrt(shift->North * shift->North + shift->East * shift->East);
    value["available"] = true;
    value["north"] = R(shift->North, 4);
    value["east"] = R(shift->East, 4);
    value["horizontal"] = R(horizontal, 4);
    // Judged on the unrounded shift, where exactly 0 on both axes counts as out of range. A shift
    // of 0.00001 m prints as 0 yet is still in range.
    value["inRange"] = shift->North != 0 || shift->East != 0;
    // A zero shift has no direction, so both keys are left out instead of showing north.
    if (horizontal > 0) {
      const double azimuth = AzimuthOf(shift->North, shift->East);
      value["azimuth"] = R(azimuth, 1);
      value["direction"] = engine::QuakeLookup::Direction16(azimuth);
    }
    if (const auto version = engine::NationalMax::VersionOf(key.Id, std::nullopt)) {
      value["dataVersion"] = VersionJson(*version);
    }
    if (!onLand) onLand = NationalMax::OnLand(spot.Lat11, spot.Lon11);
    if (!*onLand) value["edgeNote"] = kEdgeNote;
    json[key.Id] = std::move(value);
  }
  return json;
}

Json QuakesJson(const Spot& spot, const std::optional<engine::QuakeEvent>& event, bool& found) {
  Json json = Json::object();
  if (event) {
    const auto [lat, lon] = spot.Pos(*event);
    const auto shift = engine::QuakeLookup::At(*event, lat, lon);
    // Excluded areas are asked about only when there is no shift, so an event that gives a value
    // is never reported as excluded. That leaves three outcomes: "in", "excluded" and "outside".
    const auto hole = shift ? std::nullopt : engine::QuakeLookup::Excluded(*event, lat, lon);
    found = shift.has_value();
    json["event"] = shift ? ShiftJson(*shift) : hole ? ExcludedJson(*hole) : EventJson(*event);
    json["inRange"] = shift.has_value();
    json["coverage"] = shift ? "in" : hole ? "excluded" : "outside";
    if (hole) {
      // A boolean here, whereas the answer for all events below uses the same key for an array of
      // records.
      json["excluded"] = true;
      json["message"] = ExcludedMessage(*hole);
    } else if (!shift) {
      json["message"] = "この地点は「" + event->Name + "」の補正の範囲外です（補正量 0）";
    }
    return json;
  }
  const auto [lat2000, lon2000] = spot.Jgd2000();
  // Both positions are handed over because events are looked up in different datums, the choice
  // that Pos makes for a single event.
  const auto shifts = engine::QuakeLookup::AtAll(lat2000, lon2000, spot.Lat24, spot.Lon24);
  const auto holes = engine::QuakeLookup::ExcludedAll(lat2000, lon2000, spot.Lat24, spot.Lon24);
  // Excluded areas do not count: a point that lies only in those gives found = false and count 0,
  // but still lists them.
  found = !shifts.empty();
  json["count"] = static_cast<int>(shifts.size());
  Json events = Json::array();
  for (const auto& shift : shifts) events.push_back(ShiftJson(shift));
  json["events"] = std::move(events);
  if (!holes.empty()) {
    Json excluded = Json::array();
    for (const auto& hole : holes) excluded.push_back(ExcludedJson(hole));
    json["excluded"] = std::move(excluded);
  }
  // Totals are kept apart by data set, and a data set without a shift here gets no key rather than
  // zeros.
  if (auto total = Total(shifts, "jgd2011")) json["jgd2011Total"] = std::move(*total);
  if (auto total = Total(shifts, "jgd2024b")) json["jgd2024bTotal"] = std::move(*total);
  json["current"] = CurrentJson(spot);
  return json;
}

// The common base of the shift and exclusion records. An empty period is written as null, while a
// missing date or note leaves its key out.
Json EventJson(const engine::QuakeEvent& event) {
  Json json = Json::object();
  json["id"] = event.Id;
  json["name"] = event.Name;
  json["dataset"] = event.Dataset;
  json["kind"] = event.Kind();
  json["period"] = event.Period.empty() ? Json(nullptr) : Json(event.Period);
  json["earthquake"] = event.IsEarthquake;
  if (event.Date) json["date"] = *event.Date;
  if (event.Note) json["note"] = *event.Note;
  return json;
}

Json HoleJson(const engine::QuakeHole& hole) {
  Json json = Json::object();
  json["reason"] = hole.Label();
  json["meshes"] = hole.Meshes;
  // True only when the area carries a recorded reason; "reason" above is filled from Label()
  // either way.
  json["confirmed"] = hole.Reason.has_value();
  if (hole.Source) json["source"] = *hole.Source;
  return json;
}

Json ShiftJson(const engine::QuakeShift& shift) {
  Json json = EventJson(shift.Event);
  json["dLatSec"] = R(shift.DLatSec, 6);
  json["dLonSec"] = R(shift.DLonSec, 6);
  json["north"] = R(shift.North, 4);
  json["east"] = R(shift.East, 4);
  json["horizontal"] = R(shift.Horizontal(), 4);
  const double azimuth = shift.Azimuth();
  json["azimuth"] = R(azimuth, 1);
  // The compass name is taken from the unrounded azimuth, not from the one-decimal value printed
  // above it.
  json["direction"] = engine::QuakeLookup::Direction16(azimuth);
  json["corners"] = shift.Corners;
  // Fewer than four corners with data means the missing ones entered the interpolation as 0, which
  // pulls the result towards 0. The note written here replaces any note EventJson copied from the
  // event.
  if (shift.Corners < 4) {
    json["edge"] = true;
    json["note"] = "範囲の端の地点です。4 隅のうち " + std::to_string(shift.Corners) +
                   " 隅だけに値があり、残りを 0 として補間しました。実際の地殻変動より小さめの値のことがあります"
                   "（座標の変換もこの値で補正します）";
  }
  // Must follow the edge branch: when both apply, this note is the one that remains, while "edge":
  // true stays set.
  if (shift.Hole) {
    json["holeCorners"] = shift.HoleCorners;
    json["hole"] = HoleJson(*shift.Hole);
    // An ordered object keeps the place of a key written again.
    json["note"] = "4 隅のうち " + std::to_string(shift.HoleCorners) + " 隅が「" + shift.Hole->Label() +
                   "」にかかり、その隅を 0 として補間しました。参考の値です";
  }
  return json;
}

Json ExcludedJson(const engine::QuakeHole& hole) {
  Json json = EventJson(hole.Event);
  json["excluded"] = true;
  json["hole"] = HoleJson(hole);
  json["message"] = ExcludedMessage(hole);
  return json;
}

// The single source of this wording, used by both ExcludedJson and QuakesJson, so the text cannot
// differ between the record and the answer around it.
std::string ExcludedMessage(const engine::QuakeHole& hole) {
  return "この地点は「" + hole.Event.Name + "」の補正の対象外です（" + hole.Label() +
         "）。補正量 0 ではありません。地震後の座標は、改定された基準点からの測量で求めます";
}

Json Pos2JgdJson(const engine::Pos2JgdChoice& choice) {
  Json json = Json::object();
  json["version"] = choice.Id;
  json["name"] = "pos2jgd " + choice.Id;
  json["validPeriod"] = choice.PeriodText;
  json["source"] = choice.Source;
  if (choice.Note) json["note"] = *choice.Note;
  return json;
}

std::vector<std::string> ExpiryWarnings(const Json& node) {
  std::vector<std::string> out;
  Walk(node, out);
  return out;
}

void PrintExpiry(const Json& node) {
  std::ostream& out = TovcConsole::Out();
  // Prints nothing when the tree has no warning, so callers need no test first.
  for (const auto& text : ExpiryWarnings(node)) out << "警告: " << text << '\n';
}

int MaxFailed(const char* command, const TovcArgs& args, const std::string& error) {
  if (args.Json()) {
    // The 1 in the envelope has to match the value returned below, so that the JSON and the
    // process report the same exit code.
    Json envelope = JsonOut::Envelope(command, 1);
    envelope["operation"] = "max";
    envelope["status"] = "failed";
    envelope["error"] = error;
    JsonOut::Print(envelope);
  } else {
    TovcConsole::Error("tovc: " + error + "\n");
  }
  return 1;
}

}  // namespace tovc::SpotCommands
