// tovc geoid: both geoid models and their difference at one point, their
// national extremes ("max"), or every point of a point file ("--file").

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/GsiAttribution.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/NationalMax.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace {

constexpr char kUsage[] = "tovc geoid <値1> <値2> --from <座標系>（tovc geoid --help）";
constexpr char kNoGeoid[] = "同梱データにジオイド・モデルがありません";
// The lines print the note without its last sentence.
constexpr char kMaxNote[] =
    "両方のジオイド・モデルに値のある格子点（緯度 1 分・経度 1.5 分）で、同じ緯度経度の値の差（2024 − "
    "2011）を比べた最大・最小です。格子点の値そのもの（補間なし）なので、その地点を tovc_geoid "
    "で引いた値（補間）とは数 mm 違うことがあります。";
constexpr char kMaxNoteLast[] = "差が正なら 2024 の方が高い（同じ楕円体高なら標高が低くなる）。";

using SpotCommands::F;

Json Extreme(double lat, double lon, double diff, double g11, double g24) {
  Json json = Json::object();
  json["lat"] = lat;
  json["lon"] = lon;
  json["diff"] = diff;
  json["geoid2011"] = g11;
  json["geoid2024"] = g24;
  return json;
}

// Each line ends in its own line break, and values are cut to four decimals here while Extreme
// keeps them as found.
std::string ExtremeLine(const char* head, double lat, double lon, double diff, double g11, double g24) {
  return std::string(head) + F(4, diff) + " m: 北緯 " + F(4, lat) + "・東経 " + F(4, lon) + "（2011 " + F(4, g11) +
         " m・2024 " + F(4, g24) + " m）\n";
}

}  // namespace

// Chooses between the three forms of the command. "max" is recognised only as the sole positional
// and without --from, --crs or --file; with one of the first two it is handed to ParsePoint like
// any other value.
int SpotCommands::RunGeoid(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("geoid", {"--from", "--crs", "--file", "--out"});
  const bool file = args.Option("--file").has_value();
  if (positionals.size() == 1 && positionals[0] == "max" && !args.Option("--from") && !args.Option("--crs") &&
      !file) {
    return GeoidMax(args);
  }
  // With --file the positionals are passed on unchanged, so it is RunFile that has to deal with
  // any that do not belong there.
  if (file) return RunFile("geoid", args, positionals, std::nullopt);

  const PointArgs point = ParsePoint(args, positionals, kUsage);
  const Spot spot = Locate(point.From, point.V1, point.V2, "");
  Json envelope = JsonOut::Envelope("geoid", 0);
  envelope["status"] = "ok";
  envelope["point"] = PointJson(spot);
  envelope["result"] = GeoidJson(spot);
  envelope["attribution"] = engine::GsiAttribution::WithApproval(engine::GsiAttribution::kGeoidCredit);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  // The lines are made from the JSON values and not from the spot's models again, so both outputs
  // tell the same result. diff is present but may be null, while note may be missing, hence the
  // two kinds of test below.
  const Json& result = envelope["result"];
  std::string text = "地点 " + CrsArg::Id(spot.From) + ": " + F(9, spot.V1) + " " + F(9, spot.V2) + "（JGD2011 " +
                     F(8, spot.Lat11) + " " + F(8, spot.Lon11) + "）\n";
  text += "ジオイド高 2011（日本のジオイド2011）: " + Gs(&result["geoid2011"], " m") + "\n";
  text += "ジオイド高 2024（ジオイド2024日本とその周辺）: " + Gs(&result["geoid2024"], " m") + "\n";
  if (!result["diff"].is_null()) text += "差（2024 − 2011）: " + F(4, result["diff"].get<double>()) + " m\n";
  if (result.contains("note")) text += "注意: " + result["note"].get<std::string>() + "\n";
  text += envelope["attribution"].get<std::string>() + "\n";
  PrintExpiry(envelope);
  TovcConsole::Out() << text;
  return 0;
}

// Reports where the 2024 minus 2011 difference is highest and lowest. The search itself is
// NationalMax's; without a result the command ends through MaxFailed.
int SpotCommands::GeoidMax(const TovcArgs& args) {
  const auto& found = NationalMax::GeoidDiff();
  if (!found) {
    return MaxFailed("geoid", args, kNoGeoid);
  }
  const NationalMax::GeoidDiffMax& max = *found;
  // The two extremes are compared by size, not sign: a maximum of 0.30 and a minimum of -0.45 give
  // "min". A tie goes to the maximum, and hintAtMax below follows the same rule, so the hint leads
  // to the extreme named here.
  const bool maxIsLarger = !(std::abs(max.MinDiff) > std::abs(max.MaxDiff));
  Json result = Json::object();
  result["max"] = Extreme(max.MaxLat, max.MaxLon, max.MaxDiff, max.MaxG11, max.MaxG24);
  result["min"] = Extreme(max.MinLat, max.MinLon, max.MinDiff, max.MinG11, max.MinG24);
  result["largestAbs"] = maxIsLarger ? "max" : "min";
  result["gridPoints"] = max.Points;
  // Either version may be unknown, so the array can hold none, one or both. The printed heading
  // names them only when both are there.
  Json versions = Json::array();
  if (max.V2011) versions.push_back(VersionJson(*max.V2011));
  if (max.V2024) versions.push_back(VersionJson(*max.V2024));
  result["dataVersions"] = std::move(versions);

  Json envelope = JsonOut::Envelope("geoid", 0);
  envelope["operation"] = "max";
  envelope["status"] = "ok";
  envelope["result"] = std::move(result);
  envelope["note"] = std::string(kMaxNote) + kMaxNoteLast;
  envelope["attribution"] = engine::GsiAttribution::WithApproval(engine::GsiAttribution::kGeoidCredit);
  // The hint's position is the maximum's unless the minimum is larger in size.
  const bool hintAtMax = !(std::abs(max.MaxDiff) < std::abs(max.MinDiff));
  // Four decimals do not hold every grid latitude exactly: 36 degrees 1 minute becomes 36.0167.
  // The hinted command therefore asks for a place just beside the grid point and may give a
  // slightly different value.
  envelope["hint"] = "その地点を詳しく調べるなら tovc geoid " + F(4, hintAtMax ? max.MaxLat : max.MinLat) + " " +
                     F(4, hintAtMax ? max.MaxLon : max.MinLon) + " --from jgd2011";
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text = "ジオイドの新旧差（2024 − 2011）の全国の最大・最小";
  if (max.V2011 && max.V2024) text += "（" + max.V2011->Name + "・" + max.V2024->Name + "）";
  text += "\n";
  text += ExtremeLine("  最大 ", max.MaxLat, max.MaxLon, max.MaxDiff, max.MaxG11, max.MaxG24);
  text += ExtremeLine("  最小 ", max.MinLat, max.MinLon, max.MinDiff, max.MinG11, max.MinG24);
  text += "  格子点 " + std::to_string(max.Points) + " 点の中で。" + kMaxNote + "\n";
  text += envelope["attribution"].get<std::string>() + "\n";
  PrintExpiry(envelope);
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace tovc
