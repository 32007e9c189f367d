// tovc point: one typed coordinate into one or more target references.

#include <cmath>
#include <ostream>
#include <stdexcept>

#include "engine/EngineService.h"
#include "engine/GeoidCorrection.h"
#include "engine/Pos2JgdChooser.h"
#include "engine/QuakeLookup.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/SurveyCalc.h"
#include "geodata/UtmProjection.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/CalcNumbers.h"
#include "tovc/calc/NationalMax.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc::PointCommand {
namespace {

using geodata::Datum;

constexpr char kUsage[] = "tovc point <値1> <値2> [<高さ>] --from <座標系> --to <座標系>[,<座標系>…]（tovc point --help）";
constexpr char kExamples[] =
    "（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677）";
constexpr char kTokyoHeight[] = "東京測地系の高さは --height TP（標高）で指定してください";
constexpr char kGeographicRange[] = "地理座標は「緯度 経度」（十進の度）で指定してください";
constexpr char kMovementNote[] =
    "入力の点から、この結果の緯度経度までの水平の差（GRS80 の測地線）。向きは真北から右回り。up "
    "は標高の差（高さを入れたときだけ）";
constexpr char kEdgeNote[] =
    "この地点は陸のメッシュ（TKY2JGD の 3 次メッシュ）の外（海上など）で、補正パラメータの範囲の端です。"
    "値は誤りではありませんが、近くの陸の点と同じ大きさになることがあります";

double R(double v, int n) { return RoundEven(v, n); }

// Both ends are inclusive, so the poles and the 180 degree meridian pass. NaN fails every
// comparison and is refused too. A pair typed longitude first, such as 139.7 35.6, fails because
// 139.7 is above 90.
bool InGeographicRange(double v1, double v2) { return v1 >= -90 && v1 <= 90 && v2 >= -180 && v2 <= 180; }

// Targets in this family get a data version and the land test in Run, but unlike the D family they
// need no POS2JGD choice.
bool IsCurrentC(Datum d) { return d == Datum::Jgd2024C || d == Datum::Jgd2024BC; }
bool IsCurrentD(Datum d) { return d == Datum::Jgd2024D || d == Datum::Jgd2024BD; }

// Returns the first match, or null if the datum is absent. The pointer aims into the vector, so
// the vector must outlive it and stay unchanged. Callers decide what null means: a fallback
// position, a skipped gap lookup or an exception.
const engine::PointResult* ResultOf(const std::vector<engine::PointResult>& results, Datum datum) {
  for (const auto& result : results) {
    if (result.Datum == datum) return &result;
  }
  return nullptr;
}

// A missing key and a value that is not a string both give empty text, so Human can print optional
// parts without a test. Number below is stricter.
std::string Text(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// at() throws when the key is absent, so Human tests contains() before it reads an optional
// number. The unconditional reads are of keys that Row and Movement always write.
double Number(const Json& node, const char* key) { return node.at(key).get<double>(); }

// The input's latitude and longitude in its own datum.
geodata::GeodeticPoint InputPosition(const Input& input) {
  // The ellipsoid is that of the input's own reference. The result is therefore still in the input
  // datum, and the change of datum is left to ConvertAll.
  const geodata::Ellipsoid ellipsoid = input.From.Ellipsoid();
  if (const auto zone = input.From.Zone.FixedNumber(); zone && input.From.Zone.IsJp()) {
    const auto point = geodata::GaussKrugerProjection::ToGeodetic(*zone, ellipsoid, input.V1, input.V2);
    // An inverse projection can give no point or a non-finite one. Both become a usage error here,
    // so NaN never goes on to the geoid lookup or the conversion.
    if (!point || !std::isfinite(point->Latitude) || !std::isfinite(point->Longitude)) {
      throw UsageException("平面直角座標から緯度経度に直せませんでした");
    }
    return *point;
  }
  if (const auto zone = input.From.Zone.FixedNumber(); zone && input.From.Zone.IsUtm()) {
    const auto point = geodata::UtmProjection::ToGeodetic(*zone, ellipsoid, input.V1, input.V2);
    if (!point || !std::isfinite(point->Latitude) || !std::isfinite(point->Longitude)) {
      throw UsageException("UTM から緯度経度に直せませんでした");
    }
    return *point;
  }
  // Whatever has no fixed jp or UTM zone is read as degrees. V1 is the latitude and V2 the
  // longitude.
  if (!InGeographicRange(input.V1, input.V2)) throw UsageException(kGeographicRange);
  return {input.V1, input.V2};
}

}  // namespace

// Refuses unreadable text as well as infinity and NaN, which would otherwise spread through the
// later arithmetic. The name goes into the message so that the user can tell which argument was
// wrong.
double Num(std::string_view text, std::string_view name) {
  const auto value = ReadNumber(text);
  if (!value || !std::isfinite(*value)) {
    throw UsageException(std::string(name) + " が数値ではありません: " + std::string(text));
  }
  return *value;
}

// The tovc:: prefix is needed. A plain F here would find this function itself and recurse without
// end.
std::string F(int n, double value) { return tovc::F(n, value); }

// Turns the command line into an Input or throws UsageException. Run calls it before
// EngineService::Initialize, so a bad command line ends before the engine is initialised.
Input Parse(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("point", {"--from", "--to", "--height", "--pos2jgd", "--date"});
  if (positionals.size() != 2 && positionals.size() != 3) throw UsageException(kUsage);
  const auto fromText = args.Option("--from");
  if (!fromText) throw UsageException(std::string("入力の座標系 --from がありません") + kExamples);
  const auto toText = args.Option("--to");
  if (!toText) throw UsageException(std::string("出力の座標系 --to がありません") + kExamples);

  Input input;
  input.From = CrsArg::Parse(*fromText);
  input.Targets = CrsArg::ParseList(*toText);
  if (input.Targets.empty()) throw UsageException("出力の座標系 --to が空です");
  // An auto zone is worked out from a latitude and longitude, as Row does for a target. For plane
  // input the zone is what is needed to find them, so it has to be given.
  if (input.From.Zone.IsAuto()) throw UsageException("入力の座標系に auto は使えません（系番号を指定してください）");

  input.V1 = Num(positionals[0], "値1");
  input.V2 = Num(positionals[1], "値2");
  if (positionals.size() == 3) input.Height = Num(positionals[2], "高さ");

  std::string kind = args.Option("--height").value_or("ellipsoidal");
  // Folds ASCII capitals only, so TP, Tp and tp are all accepted. The lower-case form is what is
  // stored: Run compares with "tp" and writes "TP" back in the JSON.
  for (char& c : kind) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (kind != "ellipsoidal" && kind != "tp") throw UsageException("--height は ellipsoidal（楕円体高）か TP（標高）です");
  input.HeightKind = kind;
  // The height itself must be present for this to apply. Without that test the default kind,
  // ellipsoidal, would refuse a Tokyo input of just two values.
  if (input.Height && kind == "ellipsoidal" && input.From.Datum == Datum::Tokyo) throw UsageException(kTokyoHeight);

  // Plane coordinates are metres and often exceed 90 or 180, so the range applies to geographic
  // input alone. Projected input is checked by its inverse projection in InputPosition.
  if (!input.From.IsProjected() && !InGeographicRange(input.V1, input.V2)) throw UsageException(kGeographicRange);

  input.Pos2Jgd = CrsArg::Pos2JgdSelection(args, {fromText, toText});

  // The parsed date serves as a check and is dropped, because Resolve takes the date as text. A
  // malformed date is refused even when no D family datum is involved and the date would go
  // unused.
  if (const auto date = args.Option("--date")) {
    if (!engine::Pos2JgdChooser::ParseDate(*date)) throw UsageException("--date は観測日（YYYY-MM-DD）です");
    input.SurveyDate = *date;
  }
  return input;
}

// Height means different things by datum: for Tokyo it is ellipsoidal, for the others it is
// already orthometric. A Tokyo height of 50 with a geoid height of 40 gives 10. With no geoid
// height a Tokyo result has no orthometric height, rather than a wrong one.
std::optional<double> Orthometric(const engine::PointResult& result) {
  if (!result.Height) return std::nullopt;
  if (result.Datum == Datum::Tokyo) {
    if (!result.GeoidHeight) return std::nullopt;
    return *result.Height - *result.GeoidHeight;
  }
  return result.Height;
}

// The mirror of Orthometric: Tokyo passes through, and the others add the geoid height, so 10 with
// a geoid height of 36.5 gives 46.5. A missing geoid height is never taken as 0.
std::optional<double> Ellipsoidal(const engine::PointResult& result) {
  if (!result.Height) return std::nullopt;
  if (result.Datum == Datum::Tokyo) return result.Height;
  if (!result.GeoidHeight) return std::nullopt;
  return *result.Height + *result.GeoidHeight;
}

// Must be used with Jgd2011LonOf on the same results. Then latitude and longitude both come from
// the JGD2011 result or both from the fallback, never one from each.
double Jgd2011Of(const std::vector<engine::PointResult>& results, double fallback) {
  const auto* result = ResultOf(results, Datum::Jgd2011);
  return result != nullptr ? result->Latitude : fallback;
}

double Jgd2011LonOf(const std::vector<engine::PointResult>& results, double fallback) {
  const auto* result = ResultOf(results, Datum::Jgd2011);
  return result != nullptr ? result->Longitude : fallback;
}

// Treats the input and result positions as two points on GRS80, even when their datums differ, so
// a change of datum counts as movement. Distance and azimuth come from the geodesic, while north
// and east come from the differences in seconds. The two can therefore disagree slightly in the
// last digits.
Json Movement(bool heightIn, std::optional<double> height, const engine::PointResult& result, double latitude,
              double longitude) {
  const auto inverse =
      geodata::SurveyCalc::Inverse(geodata::Ellipsoid::Grs80, latitude, longitude, result.Latitude, result.Longitude);
  const double azimuth = geodata::SurveyCalc::Norm360(inverse.Azimuth12);
  // Degrees to seconds of arc: a difference of 0.0001 degrees is 0.36 seconds. Meters also gets
  // the mean latitude, since a second of longitude shortens towards the poles.
  const double dLat = (result.Latitude - latitude) * 3600;
  const double dLon = (result.Longitude - longitude) * 3600;
  const auto metres = engine::QuakeLookup::Meters((latitude + result.Latitude) / 2, dLat, dLon);
  Json json = Json::object();
  const double horizontal = R(inverse.Distance, 4);
  // RoundEven gives +0 for every zero, so no "-0" is written.
  json["horizontal"] = horizontal;
  json["north"] = R(metres.North, 4);
  json["east"] = R(metres.East, 4);
  json["dLatSec"] = R(dLat, 6);
  json["dLonSec"] = R(dLon, 6);
  // Tests the rounded distance, the same value that is written. A shift of 0.00004 m becomes 0 and
  // gets no azimuth or direction, since a bearing means nothing for a point that has not moved.
  if (horizontal > 0) {
    json["azimuth"] = R(azimuth, 1);
    json["direction"] = engine::QuakeLookup::Direction16(azimuth);
  }
  // Both sides are orthometric, so the difference is a true change of elevation: 10.00 to 9.95
  // gives -0.05. It is left out if either height is unknown.
  if (heightIn && height) {
    if (const auto orthometric = Orthometric(result)) json["up"] = R(*orthometric - *height, 4);
  }
  json["note"] = kMovementNote;
  return json;
}

// Builds the JSON for one target. Values that cannot be given are left out instead of written as
// null, and Human relies on this by testing for the keys.
Json Row(const geodata::CoordRef& target, const engine::PointResult& result, Json movement) {
  Json row = Json::object();
  row["crs"] = CrsArg::Id(target);
  // Resolved from the converted position, not the typed one, so near a zone border an auto target
  // follows the position in its own datum.
  const geodata::Zone zone = target.Zone.Resolved(result.Latitude, result.Longitude);
  const geodata::Ellipsoid ellipsoid = target.Ellipsoid();
  std::optional<geodata::PlanePoint> plane;
  if (zone.FixedNumber() && zone.IsJp()) {
    plane = geodata::GaussKrugerProjection::ToPlaneRectangular(*zone.FixedNumber(), ellipsoid, result.Latitude,
                                                               result.Longitude);
  } else if (zone.FixedNumber() && zone.IsUtm()) {
    plane = geodata::UtmProjection::ToUtm(*zone.FixedNumber(), ellipsoid, result.Latitude, result.Longitude);
  }
  // A plane position the projection cannot give is left out, never NaN.
  if (plane && (!std::isfinite(plane->X) || !std::isfinite(plane->Y))) plane.reset();
  // The zone number is passed only for an auto target with a usable plane position, where the user
  // did not choose the zone and needs to be told.
  row["name"] = target.DisplayName(plane && target.Zone.IsAuto() ? zone.FixedNumber() : std::nullopt);
  row["lat"] = result.Latitude;
  row["lon"] = result.Longitude;
  if (plane) {
    row["zone"] = *zone.FixedNumber();
    // X is the northward value and Y the eastward one for both projections. Only the keys differ,
    // and Human picks its layout by which key it finds.
    row[zone.IsJp() ? "x" : "northing"] = plane->X;
    row[zone.IsJp() ? "y" : "easting"] = plane->Y;
  }
  // "height" is orthometric and "ellipsoidalHeight" is ellipsoidal, whichever kind was typed. Each
  // is written on its own, so one can be present without the other.
  if (const auto height = Orthometric(result)) row["height"] = *height;
  if (const auto height = Ellipsoidal(result)) row["ellipsoidalHeight"] = *height;
  if (result.GeoidHeight) row["geoidHeight"] = *result.GeoidHeight;
  row["movement"] = std::move(movement);
  return row;
}

Json GapJson(const engine::QuakeGap& gap) {
  const engine::QuakeEvent& event = gap.Hole.Event;
  Json json = Json::object();
  json["id"] = event.Id;
  json["name"] = event.Name;
  json["period"] = event.Period;
  json["excluded"] = gap.Excluded;
  json["holeCorners"] = gap.HoleCorners;
  json["reason"] = gap.Hole.Label();
  // True when the hole carries a stated reason. "reason" is written in both cases from Label(), so
  // a reader needs this flag to tell them apart.
  json["confirmed"] = gap.Hole.Reason.has_value();
  if (gap.Hole.Source) json["source"] = *gap.Hole.Source;
  json["message"] = gap.Message();
  return json;
}

// Reads nothing but the row's JSON, so the text and JSON outputs show the same values at different
// precision: 9 decimals for degrees, 4 for coordinates and heights, 3 for the movement. Earthquake
// gaps are not printed here, since Run adds them after the line.
std::string Human(const Json& row) {
  std::string line = Text(row, "crs") + ":";
  const auto add = [&line](const std::string& part) { line += "  " + part; };
  if (row.contains("x")) {
    add("X " + F(4, Number(row, "x")) + "  Y " + F(4, Number(row, "y")) + "（" +
        std::to_string(row.at("zone").get<int>()) + "系）");
  } else if (row.contains("northing")) {
    add("N " + F(4, Number(row, "northing")) + "  E " + F(4, Number(row, "easting")) + "（UTM " +
        std::to_string(row.at("zone").get<int>()) + "N）");
  }
  add("緯度 " + F(9, Number(row, "lat")) + "  経度 " + F(9, Number(row, "lon")));
  // The other two heights are nested under the orthometric one, so a row without "height" prints
  // no heights at all.
  if (row.contains("height")) {
    std::string heights = "標高 " + F(4, Number(row, "height"));
    if (row.contains("ellipsoidalHeight")) heights += "  楕円体高 " + F(4, Number(row, "ellipsoidalHeight"));
    if (row.contains("geoidHeight")) heights += "  ジオイド高 " + F(4, Number(row, "geoidHeight"));
    add(heights);
  }
  if (const auto movement = row.find("movement"); movement != row.end()) {
    std::string text = "移動 " + F(3, Number(*movement, "horizontal")) + " m";
    if (movement->contains("direction")) text += "・" + Text(*movement, "direction") + "向き";
    add(text);
  }
  if (const auto version = row.find("dataVersion"); version != row.end() && version->contains("short")) {
    add("データ " + Text(*version, "short"));
  }
  if (const auto choice = row.find("pos2jgd"); choice != row.end()) {
    line += "\n    定常時補正の版: pos2jgd " + Text(*choice, "version") + "（適用 " + Text(*choice, "validPeriod") + "・" +
            Text(*choice, "source") + "）";
    if (choice->contains("note")) line += "\n    ⚠️ " + Text(*choice, "note");
  }
  if (row.contains("edgeNote")) line += "\n    ※" + Text(row, "edgeNote");
  return line;
}

// Converts the point once and then picks each target's result from that single conversion. User
// mistakes leave as UsageException and a missing engine result as logic_error; a run that reaches
// the output returns 0.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  const Input input = Parse(args, positionals);
  // The input counts as well as the targets: going from a D family datum back to an older one also
  // needs a parameter set.
  bool needsChoice = IsCurrentD(input.From.Datum);
  for (const auto& target : input.Targets) needsChoice = needsChoice || IsCurrentD(target.Datum);

  const geodata::GeodeticPoint position = InputPosition(input);
  (void)engine::EngineService::Initialize();

  // The engine takes orthometric heights.
  std::optional<double> heightIn;
  std::string note;
  if (input.Height) {
    if (input.HeightKind == "tp") {
      heightIn = input.Height;
    } else {
      // Parse refuses this case already. Without the test a Tokyo input arriving here would fall
      // into the 2024 geoid branch below.
      if (input.From.Datum == Datum::Tokyo) throw UsageException(kTokyoHeight);
      // The geoid model must match the input datum. JGD2000 and JGD2011 use the 2011 model and the
      // rest use the 2024 one. A typed 50.0 with a geoid height of 36.5 becomes 13.5.
      const bool model2011 = input.From.Datum == Datum::Jgd2011 || input.From.Datum == Datum::Jgd2000;
      const double n = model2011 ? engine::GeoidCorrection::CalculateGeoid2011(position.Latitude, position.Longitude)
                                 : engine::GeoidCorrection::CalculateGeoid2024(position.Latitude, position.Longitude);
      if (engine::GeoidCorrection::IsValidGeoid(n)) {
        heightIn = *input.Height - n;
      } else {
        // Outside the geoid the run goes on without a height: the horizontal results still stand,
        // and the note says why the height is missing.
        note = engine::PointConverter::kNoGeoidNote;
      }
    }
  }

  std::optional<engine::Pos2JgdChoice> choice;
  if (needsChoice) {
    try {
      choice = engine::Pos2JgdChooser::Resolve(input.Pos2Jgd, "", input.SurveyDate.value_or(""));
    } catch (const std::invalid_argument& e) {
      // A selection that cannot be resolved is the user's input error, so it is rethrown as the
      // type used for the other command line mistakes. Other exceptions pass through unchanged.
      throw UsageException(e.what());
    }
  }

  // The version is passed as a view into choice->Id, so choice must stay alive and unchanged
  // during the call.
  const auto conversion = engine::PointConverter::ConvertAll(
      input.From.Datum, heightIn, std::nullopt,
      choice ? std::optional<std::string_view>(choice->Id) : std::nullopt, position.Latitude, position.Longitude);
  // The geoid note may already be set. The two are joined by one space so that neither is lost.
  if (!conversion.Note.empty()) note += (note.empty() ? "" : " ") + conversion.Note;
  const auto& results = conversion.Results;

  // The land test and the version records are asked once per run.
  const double lat11 = Jgd2011Of(results, position.Latitude);
  const double lon11 = Jgd2011LonOf(results, position.Longitude);
  std::optional<bool> onLand;
  const auto* jgd2000 = ResultOf(results, Datum::Jgd2000);
  const auto* jgd2024 = ResultOf(results, Datum::Jgd2024);
  const std::string fromDatum(geodata::DatumExtensions::RawValue(input.From.Datum));

  Json rows = Json::array();
  std::vector<std::vector<engine::QuakeGap>> gapsOfRows;
  for (const auto& target : input.Targets) {
    const auto* result = ResultOf(results, target.Datum);
    // The datum was accepted by the parser, so a missing result is an internal inconsistency and
    // not something the user can correct.
    if (result == nullptr) throw std::logic_error("変換の結果がありません: " + CrsArg::Id(target));
    Json row = Row(target, *result, Movement(heightIn.has_value(), heightIn, *result, position.Latitude,
                                             position.Longitude));
    const bool familyC = IsCurrentC(target.Datum);
    const bool familyD = IsCurrentD(target.Datum);
    if (familyC || familyD) {
      // C family data has no version to choose, so nothing is passed for it. If no record comes
      // back, the row has no "dataVersion" and Human skips that part.
      const std::optional<std::string_view> version =
          familyD && choice ? std::optional<std::string_view>(choice->Id) : std::nullopt;
      if (const auto record = engine::NationalMax::VersionOf(familyD ? "jgd2024d" : "jgd2024c", version)) {
        row["dataVersion"] = VersionJson(*record);
      }
      if (familyD && choice) row["pos2jgd"] = SpotCommands::Pos2JgdJson(*choice);
      // Filled at the first C or D family row and reused by later ones. A run without such targets
      // never makes the test.
      if (!onLand) onLand = NationalMax::OnLand(lat11, lon11);
      if (!*onLand) row["edgeNote"] = kEdgeNote;
    }
    std::vector<engine::QuakeGap> gaps;
    // The lookup needs the point in both JGD2000 and JGD2024. If either is missing the list stays
    // empty and no gap is reported.
    if (jgd2000 != nullptr && jgd2024 != nullptr) {
      gaps = engine::QuakeLookup::GapsOnPath(fromDatum, geodata::DatumExtensions::RawValue(target.Datum),
                                             jgd2000->Latitude, jgd2000->Longitude, jgd2024->Latitude,
                                             jgd2024->Longitude);
      if (!gaps.empty()) {
        Json list = Json::array();
        for (const auto& gap : gaps) list.push_back(GapJson(gap));
        row["quakeGaps"] = std::move(list);
      }
    }
    rows.push_back(std::move(row));
    // Pushed even when empty, in step with rows, so that gapsOfRows[i] belongs to rows[i] in the
    // text output.
    gapsOfRows.push_back(std::move(gaps));
  }

  // Only the JSON prints this result, but the check stands before the split, so both output forms
  // fail alike.
  const auto* wgs84 = ResultOf(results, Datum::Wgs84);
  if (wgs84 == nullptr) throw std::logic_error("WGS84 の結果がありません");

  if (args.Json()) {
    Json envelope = JsonOut::Envelope("point", 0);
    Json in = Json::object();
    in["crs"] = CrsArg::Id(input.From);
    in["values"] = Json::array({input.V1, input.V2});
    // Null keeps the key present when no height was typed. "heightKind" is written in that case
    // too and then shows just the option or its default.
    in["height"] = input.Height ? Json(*input.Height) : Json(nullptr);
    in["heightKind"] = input.HeightKind == "tp" ? "TP" : "ellipsoidal";
    envelope["input"] = std::move(in);
    const auto ellipsoidal = Ellipsoidal(*wgs84);
    envelope["wgs84"] = Json{{"lat", wgs84->Latitude},
                             {"lon", wgs84->Longitude},
                             {"ellipsoidalHeight", ellipsoidal ? Json(*ellipsoidal) : Json(nullptr)}};
    envelope["results"] = std::move(rows);
    if (!note.empty()) envelope["note"] = note;
    JsonOut::Print(envelope);
    return 0;
  }

  // All text is made before the first line goes out.
  std::string text;
  for (const auto& row : rows) {
    for (const auto& warning : SpotCommands::ExpiryWarnings(row)) text += "警告: " + warning + "\n";
  }
  text += "入力 " + CrsArg::Id(input.From) + ": " + F(9, input.V1) + " " + F(9, input.V2);
  if (input.Height) {
    text += std::string("（") + (input.HeightKind == "tp" ? "標高" : "楕円体高") + " " + F(4, *input.Height) + " m）";
  }
  text += "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += Human(rows[i]) + "\n";
    // These come from the gap objects, not from the row's "quakeGaps", which serves the JSON
    // output.
    for (const auto& gap : gapsOfRows[i]) text += "    ⚠️ " + gap.Message() + "\n";
  }
  if (!note.empty()) text += "注意: " + note + "\n";
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace tovc::PointCommand
