// tovc inspect: one point summed up — its WGS84 position, plane rectangular
// and UTM coordinates, both geoid heights, and every earthquake and
// current-epoch correction there; or the same for every point of a file.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GsiAttribution.h"
#include "tovc/CrsArg.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace {

using SpotCommands::F;
using SpotCommands::Gs;

constexpr char kUsage[] = "tovc inspect <値1> <値2> --from <座標系>（tovc inspect --help）";
constexpr std::string_view kCreditHead = "出典: ";

// Both sources in one credit: the geoid credit (with its approval citation)
// continues the earthquake one without repeating its head.
std::string Attribution() {
  const std::string geoid = engine::GsiAttribution::WithApproval(engine::GsiAttribution::kGeoidCredit);
  const std::string_view rest =
      std::string_view(geoid).starts_with(kCreditHead) ? std::string_view(geoid).substr(kCreditHead.size()) : geoid;
  return std::string(engine::GsiAttribution::kQuakeCredit) + "。" + std::string(rest);
}

// The member of an object, or nullptr when it has none.
const Json* Member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

int SpotCommands::RunInspect(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("inspect", {"--from", "--crs", "--file", "--out"});
  if (args.Option("--file")) return RunFile("inspect", args, positionals, std::nullopt);

  const PointArgs point = ParsePoint(args, positionals, kUsage);
  const Spot spot = Locate(point.From, point.V1, point.V2, "");
  bool found = false;
  Json result = PlaceJson(spot);
  result["geoid"] = GeoidJson(spot);
  result["quake"] = QuakesJson(spot, std::nullopt, found);
  Json envelope = JsonOut::Envelope("inspect", 0);
  envelope["status"] = "ok";
  envelope["point"] = PointJson(spot);
  envelope["result"] = std::move(result);
  envelope["attribution"] = Attribution();
  envelope["hint"] = "地震ごとの詳細は tovc quake at、地図で見るなら -open を付ける";
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  PrintExpiry(envelope);

  const Json& place = envelope["result"];
  std::string text = "地点 " + CrsArg::Id(spot.From) + ": " + F(9, spot.V1) + " " + F(9, spot.V2) + "\n";
  text += "  JGD2011 " + F(8, spot.Lat11) + " " + F(8, spot.Lon11) + "・JGD2024 " + F(8, spot.Lat24) + " " +
          F(8, spot.Lon24) + "\n";
  if (const Json* rect = Member(place, "planeRectangular")) {
    text += "  平面直角 第" + (*rect)["zone"].dump() + "系（jp:auto）: X " + Gs(Member(*rect, "x"), "") + " Y " +
            Gs(Member(*rect, "y"), "") + "（JGD2024）\n";
  }
  const Json& utm = place["utm"];
  text += "  UTM " + utm["zone"].dump() + " 帯: 北 " + Gs(Member(utm, "northing"), "") + " 東 " +
          Gs(Member(utm, "easting"), "") + "\n";
  const Json& geoid = place["geoid"];
  text += "  ジオイド高 2011 " + Gs(Member(geoid, "geoid2011"), " m") + "・2024 " + Gs(Member(geoid, "geoid2024"), " m") +
          "\n";
  text += HumanQuakes(place["quake"]);
  text += envelope["attribution"].get<std::string>() + "\n";
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace tovc
