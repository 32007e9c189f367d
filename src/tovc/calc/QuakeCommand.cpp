// tovc quake: the earthquake-correction events of the pack ("list"), their
// shifts at one point ("at"), an event's largest shift or the nationwide
// largest current-epoch correction ("max"), and an event's heat-map image
// ("map").

#include <cmath>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "engine/GsiAttribution.h"
#include "engine/QuakeLookup.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/EmbeddedHeatmaps.h"
#include "tovc/calc/NationalMax.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace {

using SpotCommands::F;

constexpr char kUsage[] = "tovc quake list|at|max|map（tovc quake --help）";
constexpr char kAtUsage[] = "tovc quake at <値1> <値2> --from <座標系> [--event <地震>]（tovc quake --help）";
constexpr char kMaxUsage[] = "tovc quake max --event <地震>（今期座標の補正なら jgd2024c・jgd2024d）";
constexpr char kMapUsage[] = "tovc quake map --event <地震> [--out <file.png>]";
constexpr char kNoEvent[] = "--event がありません（地震の ID か名前。一覧は tovc quake list）";
const std::string kAttribution(engine::GsiAttribution::kQuakeCredit);
constexpr char kCurrentAttribution[] =
    "出典: 国土地理院のセミ・ダイナミック補正パラメータ・定常時地殻変動補正パラメータ（POS2JGD）を加工して作成";
constexpr char kListNote[] =
    "同じ名前の地震があります（能登半島地震 2007・2024、熊本地震 2016・2026）。--event には ID を使ってください";
constexpr char kListLast[] =
    "jgd2011:… は JGD2011 の地震時補正（PatchJGD）、jgd2024b:… は JGD2024 以後の地震時補正。--event には ID "
    "を使ってください";
constexpr char kMaxNote[] =
    "補正パラメータの格子点（3 次メッシュの南西の角）の中での最大です。同梱データを作るときに計算した値です。";
constexpr char kCurrentNote[] =
    "補正パラメータの格子点（3 次メッシュの南西の角）の中での最大です。同梱データの格子点を調べた値です（補間は"
    "していません）。";
constexpr char kCurrentNoteLast[] = "位置は JGD2024 の緯度経度です。";
constexpr char kNotice[] = "本ソフトウェアの変換結果は公共測量には使用できません。 変換結果の精度は保証されません。";
constexpr char kNoMax[] = "同梱データに最大変動地点の値がありません（古い同梱データ）";
constexpr char kNoImage[] = "この地震のヒートマップの画像はありません";

// Rounded to one decimal, halves away from zero.
double Round1(double value) { return std::round(value * 10) / 10; }

// Clockwise bearing from north, which is why east is the first argument of atan2. Adding 360
// before fmod lifts the negative half: north 0 and east -1 give -90, then 270. A zero shift has no
// bearing and is reported as 0.
double AzimuthOf(double north, double east, double horizontal) {
  if (horizontal == 0) return 0;
  return std::fmod(std::atan2(east, north) * 180 / std::numbers::pi + 360, 360);
}

// Null (an event without a period) prints as nothing.
std::string Str(const Json& node) { return node.is_null() ? std::string() : node.get<std::string>(); }

// Returns a reference to the static pointer itself, so an assignment through it changes the table
// that later lookups see. The first call points it at the embedded images.
const std::map<std::string, support::BytesView, std::less<>>*& HeatmapTable() {
  static const std::map<std::string, support::BytesView, std::less<>>* table = &EmbeddedHeatmaps();
  return table;
}

}  // namespace

// Has three outcomes without an exception: an event; nothing with answered 0, when the optional
// --event is absent; nothing with answered 3, when the name fits several events and the candidates
// have been printed. Callers must test answered first, or an ambiguous name would look like no
// filter.
std::optional<engine::QuakeEvent> SpotCommands::Event(const TovcArgs& args, bool required, int& answered) {
  answered = 0;
  const std::optional<std::string> text = args.Option("--event");
  if (!text) {
    if (required) throw UsageException(kNoEvent);
    return std::nullopt;
  }
  std::vector<engine::QuakeEvent> candidates;
  std::optional<engine::QuakeEvent> event = engine::QuakeLookup::Resolve(*text, candidates);
  if (event) return event;
  // No event and no candidates means an unknown name. Past this point there is no single event but
  // at least one candidate, so the name is ambiguous.
  if (candidates.empty()) throw UsageException("知らない地震です: " + *text + "（一覧は tovc quake list）");
  const std::string error = "「" + *text + "」に当たる地震が " + std::to_string(candidates.size()) +
                            " 件あります。ID で指定してください";
  // The same 3 is set in answered below and returned by the callers, so the code in the envelope
  // and the command's result agree. Change them together.
  Json envelope = JsonOut::Envelope("quake", 3);
  envelope["status"] = "missing_parameters";
  envelope["missing"] = Json::array({"event"});
  envelope["error"] = error;
  Json list = Json::array();
  for (const engine::QuakeEvent& c : candidates) {
    Json one = Json::object();
    one["id"] = c.Id;
    one["name"] = c.Name;
    one["period"] = c.Period;
    list.push_back(std::move(one));
  }
  envelope["candidates"] = std::move(list);
  // The JSON reply goes out through the normal printer, while the text form goes to the error
  // output, as no result was produced.
  if (args.Json()) {
    JsonOut::Print(envelope);
  } else {
    PrintExpiry(envelope);
    std::string text2 = "tovc: " + error + "\n";
    for (const engine::QuakeEvent& c : candidates) {
      text2 += "  " + c.Id + "  " + c.Name + "（" + c.Period + "）\n";
    }
    TovcConsole::Error(text2);
  }
  answered = 3;
  return std::nullopt;
}

// Dispatches on the first word and hands on the remaining ones, so each operation checks its own
// argument count and its own options.
int SpotCommands::RunQuake(const TovcArgs& args, const std::vector<std::string>& positionals) {
  if (positionals.empty()) throw UsageException(kUsage);
  const std::vector<std::string> rest(positionals.begin() + 1, positionals.end());
  const std::string& op = positionals[0];
  if (op == "list") return QuakeList(args, rest);
  if (op == "at") return QuakeAt(args, rest);
  if (op == "max") return QuakeMaxCmd(args, rest);
  if (op == "map") return QuakeMap(args, rest);
  throw UsageException("tovc quake の操作は list・at・max・map です（" + op + "）");
}

// The envelope is built in text mode too, because PrintExpiry reads it. The human list is then
// made from the events directly.
int SpotCommands::QuakeList(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("quake list", {});
  if (!positionals.empty()) throw UsageException("tovc quake list に引数はありません");
  Json envelope = JsonOut::Envelope("quake", 0);
  envelope["operation"] = "list";
  envelope["status"] = "ok";
  Json events = Json::array();
  for (const engine::QuakeEvent& event : engine::QuakeLookup::Events()) {
    Json one = EventJson(event);
    // Asks the same table that "map" reads, so an event listed with true has an image to show or
    // save.
    one["heatmap"] = HasHeatmap(event);
    events.push_back(std::move(one));
  }
  envelope["events"] = std::move(events);
  envelope["note"] = kListNote;
  // In text mode expiry messages come before the list. In JSON mode the printed document must stay
  // alone, so this call is skipped.
  if (!args.Json()) PrintExpiry(envelope);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text;
  for (const engine::QuakeEvent& event : engine::QuakeLookup::Events()) {
    std::string id = event.Id;
    // Pads to 11 columns so that the names line up; an id of 8 characters gets 3 spaces. Longer
    // ids are kept whole. The guard matters because 11 - size() is unsigned and would wrap to a
    // huge count.
    if (id.size() < 11) id.append(11 - id.size(), ' ');  // ids are ASCII
    text += id + " " + event.Name + "（" + event.Period;
    if (event.Date) text += "・" + *event.Date;
    text += "）";
    if (!event.IsEarthquake) text += "※地震ではない";
    text += "\n";
  }
  text += std::string(kListLast) + "\n";
  TovcConsole::Out() << text;
  return 0;
}

// The argument is const, so [] does not create missing keys: apart from "hole", the keys read here
// must exist. "holeCorners" is needed only when a hole is set.
std::string SpotCommands::HumanShift(const Json& shift) {
  std::string line = Str(shift["id"]) + "  " + Str(shift["name"]) + "（" + Str(shift["period"]) + "）: 水平 " +
                     F(3, shift["horizontal"].get<double>()) + " m・" + Str(shift["direction"]) + "向き（北 " +
                     F(3, shift["north"].get<double>()) + "・東 " + F(3, shift["east"].get<double>()) + "）";
  // A hole takes precedence over the plain corner count, because the shift is then only a
  // reference value. Without one, 3 corners out of 4 print as just 3 corners used.
  if (shift.contains("hole") && !shift["hole"].is_null()) {
    line += " ※4 隅のうち " + std::to_string(shift["holeCorners"].get<int>()) + " 隅が対象外の区域（参考値）";
  } else if (shift["corners"].get<int>() < 4) {
    line += " ※4 隅のうち " + std::to_string(shift["corners"].get<int>()) + " 隅だけ";
  }
  return line;
}

// Expects the form without an event filter, where "events" is an array. The other parts are
// optional and are skipped when their keys are absent.
std::string SpotCommands::HumanQuakes(const Json& quakes) {
  std::string text;
  const Json& events = quakes["events"];
  const Json empty = Json::array();
  // Binds to the member or to the local empty array, so the code below needs no second test. The
  // local must stay in scope as long as this reference is used.
  const Json& excluded = quakes.contains("excluded") ? quakes["excluded"] : empty;
  text += events.empty() ? std::string("  地震時の補正: この地点にかかる補正はありません")
                         : "  地震時の補正: " + std::to_string(events.size()) + " 件";
  if (!excluded.empty()) text += "・対象外の区域 " + std::to_string(excluded.size()) + " 件";
  text += "\n";
  for (const Json& e : events) text += "    " + HumanShift(e) + "\n";
  // Events whose correction excludes this place are listed apart, with the statement that this
  // does not mean a shift of 0. Dropping them would let a reader take silence for no movement.
  for (const Json& x : excluded) {
    text += "    " + Str(x["id"]) + "  " + Str(x["name"]) + "（" + Str(x["period"]) + "）: 対象外の区域（" +
            Str(x["hole"]["reason"]) + "）。補正量 0 ではありません。地震後の座標は、改定された基準点からの測量で求めます\n";
  }
  const std::pair<const char*, const char*> totals[] = {{"jgd2011Total", "JGD2011"}, {"jgd2024bTotal", "jgd2024b"}};
  for (const auto& [key, label] : totals) {
    // Each total is printed when its key is present; the array fixes the order, with JGD2011
    // first.
    if (!quakes.contains(key)) continue;
    const Json& t = quakes[key];
    text += std::string("    ") + label + " の合計: 水平 " + F(3, t["horizontal"].get<double>()) + " m（北 " +
            F(3, t["north"].get<double>()) + "・東 " + F(3, t["east"].get<double>()) + "）\n";
  }
  if (quakes.contains("current")) {
    const Json& current = quakes["current"];
    for (const char* key : {"jgd2024c", "jgd2024d"}) {
      if (!current.contains(key)) continue;
      const Json& c = current[key];
      // A missing flag counts as unavailable. Such an entry is skipped before its numbers are
      // read, as they may not be there.
      if (!c.value("available", false)) continue;
      text += std::string("  ") + key + " " + Str(c["label"]) + ": 水平 " + F(3, c["horizontal"].get<double>()) + " m";
      if (c.contains("direction") && !c["direction"].is_null()) text += "・" + Str(c["direction"]) + "向き";
      text += "（北 " + F(3, c["north"].get<double>()) + "・東 " + F(3, c["east"].get<double>()) + "）";
      if (c.contains("dataVersion") && !c["dataVersion"].is_null()) text += "・データ " + Str(c["dataVersion"]["short"]);
      text += "\n";
    }
    // Both data sets can carry the edge note for the same place, so the loop stops after the first
    // one found and the text appears once.
    for (const char* key : {"jgd2024c", "jgd2024d"}) {
      if (current.contains(key) && current[key].contains("edgeNote")) {
        text += "  ※" + Str(current[key]["edgeNote"]) + "\n";
        break;
      }
    }
  }
  return text;
}

// Serves one typed point, or a whole file when --file is given. The options that only the file
// form needs are allowed here because the same args are passed on to RunFile.
int SpotCommands::QuakeAt(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("quake at", {"--from", "--crs", "--event", "--file", "--out"});
  int answered = 0;
  const std::optional<engine::QuakeEvent> event = Event(args, false, answered);
  // Placed before the file branch, so an ambiguous event name ends the command before a file is
  // processed. The candidates are already printed by then.
  if (answered != 0) return answered;
  if (args.Option("--file")) return RunFile("quake", args, positionals, event);
  const PointArgs point = ParsePoint(args, positionals, kAtUsage);
  const Spot spot = Locate(point.From, point.V1, point.V2, "");
  bool found = false;
  Json envelope = JsonOut::Envelope("quake", 0);
  envelope["operation"] = "at";
  envelope["status"] = "ok";
  envelope["point"] = PointJson(spot);
  envelope["result"] = QuakesJson(spot, event, found);
  envelope["attribution"] = kAttribution;
  envelope["hint"] = event ? "地図で見るなら tovc quake map --event " + event->Id + " -open"
                           : std::string("地震ごとの最大は tovc quake max --event <ID>");
  if (!args.Json()) PrintExpiry(envelope);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  // A reference into the envelope, so the envelope must not be moved or rebuilt while the text is
  // made.
  const Json& result = envelope["result"];
  std::string text = "地点 " + CrsArg::Id(spot.From) + ": " + F(9, spot.V1) + " " + F(9, spot.V2) + "（JGD2011 " +
                     F(8, spot.Lat11) + " " + F(8, spot.Lon11) + "）\n";
  // The result has one of two shapes. With an event it holds "inRange" and then "event" or
  // "message"; without one it is the list that HumanQuakes reads. A point outside the event's
  // range is an answer, not a failure, and still returns 0.
  if (event) {
    if (result["inRange"].get<bool>()) {
      text += HumanShift(result["event"]) + "\n";
      if (result["event"].contains("hole") && !result["event"]["hole"].is_null()) {
        text += "  ※" + Str(result["event"]["note"]) + "\n";
      }
    } else {
      text += Str(result["message"]) + "\n";
    }
  } else {
    text += HumanQuakes(result);
  }
  text += std::string(kAttribution) + "\n";
  TovcConsole::Out() << text;
  return 0;
}

// Maps the accepted names of the current-epoch corrections to their data set id, ignoring outer
// white space and case: " POS2JGD " gives jgd2024d. Anything else gives nothing, which tells
// QuakeMaxCmd to treat the text as an earthquake.
std::optional<std::string> SpotCommands::CurrentId(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string key = support::ToLowerInvariant(support::TrimWhiteSpace(*text));
  if (key == "jgd2024c" || key == "semidyna" || key == "セミダイナミック" || key == "セミ・ダイナミック") {
    return "jgd2024c";
  }
  if (key == "jgd2024d" || key == "pos2jgd" || key == "定常時") return "jgd2024d";
  return std::nullopt;
}

int SpotCommands::QuakeMaxCmd(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("quake max", {"--event"});
  if (!positionals.empty()) throw UsageException(kMaxUsage);
  // Must come before Event, since these names stand for data sets and are not looked up as
  // earthquakes. When --event is missing this gives nothing, and Event then reports the missing
  // option.
  if (const auto id = CurrentId(args.Option("--event"))) return CurrentMaxCmd(args, *id);
  int answered = 0;
  const std::optional<engine::QuakeEvent> event = Event(args, true, answered);
  if (answered != 0) return answered;
  const std::optional<engine::QuakeMax> max = engine::QuakeLookup::Max(*event);
  // Data without a stored maximum ends here with its own message, so max can be dereferenced
  // below.
  if (!max) return MaxFailed("quake", args, kNoMax);
  const double azimuth = AzimuthOf(max->North, max->East, max->Horizontal);
  // Taken from the full azimuth, not from the rounded one written below, so rounding cannot push a
  // bearing across the border between two directions.
  const std::string direction = engine::QuakeLookup::Direction16(azimuth);
  Json at = Json::object();
  at["mesh"] = max->Mesh;
  at["lat"] = max->Lat;
  at["lon"] = max->Lon;
  at["north"] = max->North;
  at["east"] = max->East;
  at["horizontal"] = max->Horizontal;
  at["azimuth"] = Round1(azimuth);
  at["direction"] = direction;
  at["gridPoints"] = max->Points;
  Json result = EventJson(*event);
  result["max"] = std::move(at);
  // States in the result that the data holds horizontal shifts only, so the absence of an "up"
  // value is not read as 0.
  result["vertical"] = "上下の補正量はこのパラメータにありません（水平だけ）";
  Json envelope = JsonOut::Envelope("quake", 0);
  envelope["operation"] = "max";
  envelope["status"] = "ok";
  envelope["result"] = std::move(result);
  envelope["note"] = kMaxNote;
  envelope["attribution"] = kAttribution;
  // The suggested command names JGD2011 because that is the datum of the stored position. The
  // figures are cut to 4 decimals, the same as in the text output.
  envelope["hint"] = "その地点を詳しく調べるなら tovc inspect " + F(4, max->Lat) + " " + F(4, max->Lon) + " --from jgd2011";
  if (!args.Json()) PrintExpiry(envelope);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text = event->Name + "（" + event->Id + "）の最大変動地点\n";
  text += "  位置 JGD2011 " + F(4, max->Lat) + " " + F(4, max->Lon) + "（メッシュ " + max->Mesh + "）\n";
  text += "  水平 " + F(3, max->Horizontal) + " m（北 " + F(3, max->North) + "・東 " + F(3, max->East) + "・" + direction +
          "向き）・格子点 " + std::to_string(max->Points) + " 点の中で\n";
  text += std::string("  ") + kMaxNote + "\n";
  text += std::string(kAttribution) + "\n";
  TovcConsole::Out() << text;
  return 0;
}

// Reports two maxima that may lie at different grid points: the largest horizontal shift, and the
// largest vertical one by absolute value. "up" inside "max" is the vertical value at the
// horizontal maximum, so it must not be taken for the vertical maximum.
int SpotCommands::CurrentMaxCmd(const TovcArgs& args, const std::string& id) {
  const std::optional<NationalMax::CurrentMax> found = NationalMax::Current(id);
  if (!found) return MaxFailed("quake", args, "同梱データに " + id + " の補正パラメータがありません");
  // Refers into found, which therefore has to live until the output is done.
  const NationalMax::CurrentMax& max = *found;
  const double azimuth = max.Azimuth();
  const std::string direction = engine::QuakeLookup::Direction16(azimuth);
  Json at = Json::object();
  at["mesh"] = max.Mesh;
  at["lat"] = max.Lat;
  at["lon"] = max.Lon;
  at["north"] = max.North;
  at["east"] = max.East;
  at["horizontal"] = max.Horizontal;
  at["azimuth"] = Round1(azimuth);
  at["direction"] = direction;
  at["up"] = max.Up;
  at["gridPoints"] = max.Points;
  Json vertical = Json::object();
  vertical["mesh"] = max.VMesh;
  vertical["lat"] = max.VLat;
  vertical["lon"] = max.VLon;
  vertical["up"] = max.VUp;
  vertical["note"] = "上下の補正量（dh）の絶対値が最大の格子点";
  Json result = Json::object();
  result["id"] = id;
  result["name"] = max.Label;
  result["dataset"] = id;
  // With "earthquake" false, this lets a JSON reader tell a current-epoch correction from an
  // event, since both are answered by the same operation.
  result["kind"] = "今期座標の補正（地震時の補正ではない）";
  result["earthquake"] = false;
  result["max"] = std::move(at);
  result["verticalMax"] = std::move(vertical);
  result["dataVersion"] = VersionJson(max.Version);
  Json envelope = JsonOut::Envelope("quake", 0);
  envelope["operation"] = "max";
  envelope["status"] = "ok";
  envelope["result"] = std::move(result);
  // The added sentence names the datum of the positions. The text output leaves it out because its
  // position lines already say JGD2024.
  envelope["note"] = std::string(kCurrentNote) + kCurrentNoteLast;
  envelope["attribution"] = engine::GsiAttribution::WithApproval(kCurrentAttribution);
  // Only the D data set carries this notice, in the JSON here and in the text under the same
  // condition below.
  if (id == "jgd2024d") envelope["notice"] = kNotice;
  // Says jgd2024 where the earthquake maximum says jgd2011, because these positions are in
  // JGD2024. Giving the wrong datum would send the user to a shifted point.
  envelope["hint"] = "その地点を詳しく調べるなら tovc inspect " + F(4, max.Lat) + " " + F(4, max.Lon) + " --from jgd2024";
  if (!args.Json()) PrintExpiry(envelope);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  std::string text = max.Label + "（" + id + "）の全国最大・データ " + engine::NationalMax::Short(max.Version) + "\n";
  text += "  水平の最大: 位置 JGD2024 " + F(4, max.Lat) + " " + F(4, max.Lon) + "（メッシュ " + max.Mesh + "）\n";
  text += "    水平 " + F(3, max.Horizontal) + " m（北 " + F(3, max.North) + "・東 " + F(3, max.East) + "・" + direction +
          "向き）・上下 " + F(3, max.Up) + " m・格子点 " + std::to_string(max.Points) + " 点の中で\n";
  text += "  上下の最大: 位置 JGD2024 " + F(4, max.VLat) + " " + F(4, max.VLon) + "（メッシュ " + max.VMesh + "）・上下 " +
          F(3, max.VUp) + " m\n";
  text += std::string("  ") + kCurrentNote + "\n";
  // Read back from the envelope, so that both outputs carry the same wording, with the approval
  // text already added.
  text += envelope["attribution"].get<std::string>() + "\n";
  if (id == "jgd2024d") text += std::string(kNotice) + "\n";
  TovcConsole::Out() << text;
  return 0;
}

// The table key is the "heatmaps/" prefix followed by the event's image name; both must match an
// entry exactly. An event without an image gives an empty result, which QuakeMap treats as a
// normal answer.
std::optional<support::BytesView> SpotCommands::Heatmap(const engine::QuakeEvent& event) {
  const auto& table = *HeatmapTable();
  const auto it = table.find("heatmaps/" + event.HeatmapName());
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool SpotCommands::HasHeatmap(const engine::QuakeEvent& event) { return Heatmap(event).has_value(); }

// Replaces the image table, or puts back the earlier one when given null. The table is not owned
// here, so the caller must keep it alive until it is replaced.
void SpotCommands::testing::SetHeatmapTable(const std::map<std::string, support::BytesView, std::less<>>* table) {
  // Set once, on the first call and before the assignment below, so it keeps the pointer from
  // before any replacement made here. In the other order null would restore the replacement.
  static const std::map<std::string, support::BytesView, std::less<>>* const own = HeatmapTable();
  HeatmapTable() = table != nullptr ? table : own;
}

// Saves the image, if asked to, before anything is printed about it. A refused path or failed
// write that throws therefore leaves no message claiming success.
int SpotCommands::QuakeMap(const TovcArgs& args, const std::vector<std::string>& positionals) {
  args.Allow("quake map", {"--event", "--out"});
  if (!positionals.empty()) throw UsageException(kMapUsage);
  int answered = 0;
  const std::optional<engine::QuakeEvent> event = Event(args, true, answered);
  if (answered != 0) return answered;
  const std::optional<support::BytesView> image = Heatmap(*event);
  std::optional<std::string> written;
  const std::optional<std::string> out = args.Option("--out");
  // With no image there is nothing to save: --out is then ignored, its extension is not checked,
  // and the answer says that no image exists.
  if (image && out) {
    const std::string lower = support::ToLowerInvariant(*out);
    // Compared in lower case, so Map.PNG is accepted. The path itself is used as typed.
    if (!lower.ends_with(".png")) {
      throw UsageException("--out は .png のファイルです");
    }
    // The path is checked before the disk is touched, and the existing-file test comes before the
    // write.
    TovcSandbox::Check(*out, "出力");
    OutputFile::RefuseExisting(*out);
    // Exclusive create: a name taken in between is refused, never replaced.
    OutputFile::Write(*out, *image);
    // Set only after Write has returned, so the "output" key and the saved message below appear
    // only for a completed write.
    written = FullPath(*out);
  }
  Json result = EventJson(*event);
  if (image) {
    result["image"] = event->HeatmapName();
    result["bytes"] = image->size();
  } else {
    // An explicit null keeps the key present; "bytes" is left out in this case.
    result["image"] = nullptr;
  }
  Json envelope = JsonOut::Envelope("quake", 0);
  envelope["operation"] = "map";
  envelope["result"] = std::move(result);
  envelope["status"] = "ok";
  if (image) {
    // A saved image gives its path and an unsaved one a hint on how to see or save it, so the two
    // keys never appear together.
    if (written) {
      envelope["output"] = *written;
    } else {
      envelope["hint"] = "画面で見るなら -open、画像を保存するなら --out <file.png>";
    }
    envelope["attribution"] = kAttribution;
  } else {
    envelope["message"] = kNoImage;
  }
  if (!args.Json()) PrintExpiry(envelope);
  if (args.Json()) {
    JsonOut::Print(envelope);
    return 0;
  }
  // A missing image is a valid answer and returns 0. Returning here also protects the text below,
  // which reads the image size.
  if (!image) {
    TovcConsole::Out() << kNoImage << "\n";
    return 0;
  }
  std::string text = event->Name + "（" + event->Id + "）のヒートマップ: " + event->HeatmapName() + "（" +
                     std::to_string(image->size()) + " バイト）\n";
  text += written ? "保存しました: " + *written + "\n" : "画面で見るなら -open、保存するなら --out <file.png>\n";
  TovcConsole::Out() << text;
  return 0;
}

}  // namespace tovc
