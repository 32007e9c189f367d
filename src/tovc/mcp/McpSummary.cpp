// The readable summary of a tool result: a few lines for the assistant, read
// from the command's envelope. A member of an unexpected JSON kind counts as
// not given, so a summary never fails: a command that already wrote files
// must not look like a failed call.

#include <algorithm>

#include "support/FixedDecimal.h"
#include "tovc/TovcSandbox.h"
#include "tovc/mcp/McpServer.h"

namespace tovc::McpServer {
namespace {

// Turns the JSON envelope of a finished tool call into a few lines of Japanese text. Summary picks
// a line builder by the tool's name; the builders append to one shared list, which Summary joins
// and trims, falling back to the exit code when nothing is left. They read the envelope through
// tolerant readers that return references into it, or this null value, so a chain of lookups
// through absent members ends in null instead of throwing. Those references are valid only while
// the envelope lives. The three tools about a place go through SpotSummary.
const Json kNull = nullptr;

// The member, or null when the node is no object or lacks it.
const Json& M(const Json& node, std::string_view name) {
  // Answering null for a node that is itself null is what lets calls be nested, as in
  // M(M(envelope, "data"), "datasets"), without a test at each level.
  if (!node.is_object()) return kNull;
  const auto it = node.find(name);
  return it == node.end() ? kNull : *it;
}

// Presence only: a member of any kind but null counts, so false, 0 and "" are all present. Use
// IsTrue where the value of a flag matters.
bool Has(const Json& node, std::string_view name) { return !M(node, name).is_null(); }

// The member when it is an object (or array), else null.
const Json& Obj(const Json& node, std::string_view name) {
  const Json& member = M(node, name);
  // Only an object passes; an array gives null here and belongs to Arr. Both arms are const Json,
  // so the result is a reference and not a copy.
  return member.is_object() ? member : kNull;
}

// Gives an empty array instead of null, so callers can loop over the result without a check. The
// static keeps the returned reference valid after the call.
const Json& Arr(const Json& node, std::string_view name) {
  static const Json empty = Json::array();
  const Json& member = M(node, name);
  return member.is_array() ? member : empty;
}

bool IsTrue(const Json& node, std::string_view name) {
  const Json& member = M(node, name);
  // The kind is tested first because get<bool>() throws on other kinds; the text "true" or the
  // number 1 therefore counts as false.
  return member.is_boolean() && member.get<bool>();
}

// A value's text: a string raw, numbers and objects as JsonOut writes them.
std::string ValueText(const Json& value) {
  // Null becomes empty text, not the word null, so an absent member leaves just its label in the
  // line.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return JsonOut::Serialize(value);
}

// Gives no sign that a member is absent. Callers that must drop the label as well ask Has first.
std::string T(const Json& node, std::string_view name) { return ValueText(M(node, name)); }

// Stricter than T: only a JSON number is formatted. A number given as a string comes out empty
// here, while T would print it.
std::string Fm(const Json& node, std::string_view name, int digits) { return F(M(node, name), digits); }

std::string Angle(const Json& node, std::string_view name) {
  const Json& member = M(node, name);
  // An absent angle shows as a dash, not as empty text, so the forward and reverse values in one
  // line cannot be mistaken for each other.
  return member.is_number() ? F(member, 6) + "°" : "—";
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first: no parts give "", one part gives itself,
    // and "a", "b" with "・" give "a・b".
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

void AddOnce(std::vector<std::string>& list, std::string text) {
  // A linear search that keeps the order of first appearance: adding a, b, a leaves a, b. The text
  // is moved only after the search has finished with it.
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// "・データ <short>" style tail of a data version, empty without one.
std::string DataShort(const Json& node) {
  const Json& version = Obj(node, "dataVersion");
  // Callers test the result for empty and then leave out the whole data label.
  return Has(version, "short") ? T(version, "short") : "";
}

// Lines for convert and check: the totals, one line for each file, then one shared request when
// information is missing.
void FileLines(std::vector<std::string>& lines, const Json& envelope) {
  const Json& summary = Obj(envelope, "summary");
  if (!summary.is_null()) {
    // The std::string around the second literal is needed: the conditional yields a plain char
    // pointer, and two of those cannot be added.
    lines.push_back((IsTrue(envelope, "dryRun") ? "判定のみ（書き出していません）: " : "") + std::string("成功 ") +
                    T(summary, "ok") + "・不足 " + T(summary, "missing") + "・失敗 " + T(summary, "failed"));
  }
  bool anyMissing = false;
  for (const auto& f : Arr(envelope, "files")) {
    if (!f.is_object()) continue;
    const std::string status = T(f, "status");
    const std::string file = T(f, "file");
    if (status == "ok") {
      std::string line = "✓ " + file;
      // A path really written takes precedence over a planned one; with neither, the line names
      // just the input file.
      if (Has(f, "output")) {
        line += " → " + T(f, "output");
      } else if (Has(f, "plannedOutput")) {
        line += " → " + T(f, "plannedOutput");
      }
      if (Has(f, "inputCrs")) line += "（入力 " + T(f, "inputCrs") + "）";
      lines.push_back(std::move(line));
    } else if (status == "missing_parameters") {
      // Remembered so that the request to ask the user is added once after the loop, however many
      // files lack something.
      anyMissing = true;
      std::vector<std::string> labels;
      for (const auto& m : Arr(f, "missing")) {
        // Several missing items can carry the same label; each label is named once per file.
        if (Has(m, "label")) AddOnce(labels, T(m, "label"));
      }
      lines.push_back("△ " + file + " 足りない情報: " + Join(labels, "・"));
    } else {
      // Any status other than the two above lands here, an absent one included, so no file object
      // goes unreported.
      lines.push_back("✕ " + file + " " + T(f, "error"));
    }
  }
  if (anyMissing) {
    lines.emplace_back("足りない情報は推測せず、利用者に確認してから from（または in_acrs）で渡し直してください。");
  }
}

// One joined line for each target system, followed by indented notes that belong to it. The
// envelope's own note comes last because it concerns the whole call.
void PointLines(std::vector<std::string>& lines, const Json& envelope) {
  for (const auto& r : Arr(envelope, "results")) {
    if (!r.is_object()) continue;
    std::vector<std::string> parts{T(r, "crs") + ":"};
    // The presence of x decides for the pair, and northing does the same for easting below. A
    // result that has neither pair shows just latitude and longitude.
    if (Has(r, "x")) parts.push_back("X " + Fm(r, "x", 4) + " Y " + Fm(r, "y", 4));
    if (Has(r, "northing")) parts.push_back("N " + Fm(r, "northing", 4) + " E " + Fm(r, "easting", 4));
    parts.push_back("緯度 " + Fm(r, "lat", 9) + " 経度 " + Fm(r, "lon", 9));
    if (Has(r, "height")) {
      // The height member brings the ellipsoidal height with it, so the two height references are
      // named side by side.
      parts.push_back("標高 " + Fm(r, "height", 4) + " 楕円体高 " + Fm(r, "ellipsoidalHeight", 4));
    }
    const Json& movement = Obj(r, "movement");
    if (!movement.is_null()) {
      std::string part = "移動 " + Fm(movement, "horizontal", 3) + " m";
      // The direction is optional, so a movement without one prints its distance alone.
      if (Has(movement, "direction")) part += "（" + T(movement, "direction") + "向き）";
      parts.push_back(std::move(part));
    }
    if (const std::string data = DataShort(r); !data.empty()) parts.push_back("データ " + data);
    lines.push_back(Join(parts, " "));
    // The two leading spaces mark this as a remark on the result line just above; with several
    // target systems the order of these pushes is what ties them together.
    if (Has(r, "edgeNote")) lines.push_back("  注意: " + T(r, "edgeNote"));
    const Json& pos2jgd = Obj(r, "pos2jgd");
    if (!pos2jgd.is_null()) {
      lines.push_back("  定常時補正の版: " + T(pos2jgd, "name") + "（適用 " + T(pos2jgd, "validPeriod") + "・" +
                      T(pos2jgd, "source") + "から）");
      if (Has(pos2jgd, "note")) lines.push_back("  ⚠️ " + T(pos2jgd, "note"));
    }
    // Each gap gets a line of its own, so a point affected by two quakes shows two warnings.
    for (const auto& gap : Arr(r, "quakeGaps")) lines.push_back("  ⚠️ " + T(gap, "message"));
  }
  if (Has(envelope, "note")) lines.push_back("注意: " + T(envelope, "note"));
}

// Handles both shapes of result: the end point of a destination call, and the distances and angles
// between two points. Each distance is printed only if given.
void MeasureLines(std::vector<std::string>& lines, const Json& envelope) {
  const Json& r = Obj(envelope, "result");
  if (!r.is_null()) {
    const Json& d = Obj(r, "destination");
    if (!d.is_null()) {
      std::string line = "終点: ";
      if (Has(d, "x")) line += "X " + Fm(d, "x", 4) + " Y " + Fm(d, "y", 4) + " ";
      // The grid part ends in a space, so latitude follows directly, with or without X and Y in
      // front.
      lines.push_back(line + "緯度 " + Fm(d, "lat", 9) + " 経度 " + Fm(d, "lon", 9));
    }
    if (Has(r, "geodesicDistance")) lines.push_back("楕円体面上の距離 " + Fm(r, "geodesicDistance", 3) + " m");
    if (Has(r, "gridDistance")) lines.push_back("平面距離 " + Fm(r, "gridDistance", 3) + " m");
    if (Has(r, "slopeDistance")) lines.push_back("3 次元の距離 " + Fm(r, "slopeDistance", 3) + " m");
    // Left out when an end point was computed. Otherwise the line is always written, and an
    // azimuth that is absent shows as a dash.
    if (d.is_null()) lines.push_back("方位角 " + Angle(r, "azimuth12") + "（逆 " + Angle(r, "azimuth21") + "）");
    // The forward direction angle stands for the whole plane group: the reverse angle and both
    // scale factors are read only when it is there.
    if (Has(r, "directionAngle12")) {
      lines.push_back("方向角 " + Angle(r, "directionAngle12") + "（逆 " + Angle(r, "directionAngle21") + "）・縮尺係数 " +
                      Fm(r, "scaleFactor1", 9) + "／" + Fm(r, "scaleFactor2", 9));
    }
  }
  // Outside the result block, because this answer must appear even when the envelope has no
  // result. Comparing JSON null with a string is simply false, so an absent status is harmless.
  if (M(envelope, "status") == "missing_parameters") {
    lines.emplace_back("高さの基準が分かりません。推測せず、利用者に楕円体高か標高（TP）かを聞いてください。");
  }
}

void GeometryLines(std::vector<std::string>& lines, const Json& envelope) {
  // The operation is used twice: to choose the wording, and as the name of the member that holds
  // the value. With "perimeter" the figure is read from f["perimeter"]. Without an operation, area
  // is taken.
  const std::string operation = Has(envelope, "operation") ? T(envelope, "operation") : "area";
  const bool area = operation == "area";
  for (const auto& f : Arr(envelope, "files")) {
    if (!f.is_object()) continue;
    // Both are required, so a file without a usable value adds no value line. The three loops
    // below still run for it and give the reasons.
    if (M(f, "status") == "ok" && Has(f, operation)) {
      const std::string word = area ? "面積" : operation == "perimeter" ? "周長" : "長さ";
      std::string line = word + " " + Fm(f, operation, 3);
      // Only an area gets square metres and the hectare figure; the other operations are lengths
      // in metres.
      line += area ? " m²（" + Fm(f, "areaHa", 4) + " ha）" : std::string(" m");
      line += "・" + T(f, "count") + " 図形";
      line += M(f, "method") == "plane" ? "・座標面積（" + T(f, "zone") + "系）" : std::string("・楕円体面上");
      lines.push_back(std::move(line));
    }
    // Names each rejected shape by index and feature name, so the user can find it in the file.
    for (const auto& e : Arr(f, "invalid")) {
      lines.push_back("✕ 図形 " + T(e, "index") + "「" + T(e, "feature") + "」: " + T(e, "reason"));
    }
    for (const auto& e : Arr(f, "missing")) lines.push_back("△ " + T(e, "label"));
    for (const auto& e : Arr(f, "warnings")) lines.push_back("注意: " + ValueText(e));
  }
}

void DiffLines(std::vector<std::string>& lines, const Json& envelope) {
  const Json& r = Obj(envelope, "result");
  // Without a result nothing is added, and Summary falls back to the error text or the exit code.
  if (r.is_null()) return;
  std::string line = "比べた座標系 " + T(r, "crs") + ": 対応 " + T(r, "matched") + "・新だけ " + T(r, "added") +
                     "・旧だけ " + T(r, "removed") + "・最大の水平変位 " + Fm(r, "maxHorizontal", 4) + " m";
  // The count of exceeded points means something only next to its limit, so both appear together
  // or not at all.
  if (Has(r, "threshold")) line += "・" + T(r, "threshold") + " m 超え " + T(r, "exceeded");
  lines.push_back(std::move(line));
  for (const auto& e : Arr(r, "warnings")) lines.push_back("注意: " + ValueText(e));
}

// Shared by audit and apply, whose file entries use different status words; the branches below
// cover both sets.
void AcrsLines(std::vector<std::string>& lines, std::string_view tool, const Json& envelope) {
  const Json& summary = Obj(envelope, "summary");
  if (!summary.is_null()) {
    std::vector<std::string> parts;
    // Prints whatever members the summary holds under their own keys: ok 3 and failed 1 become "ok
    // 3・failed 1".
    for (const auto& member : summary.items()) parts.push_back(member.key() + " " + ValueText(member.value()));
    lines.push_back(Join(parts, "・"));
  }
  for (const auto& f : Arr(envelope, "files")) {
    if (!f.is_object()) continue;
    const std::string status = T(f, "status");
    const std::string file = T(f, "file");
    // Files in order get no line; they appear only in the totals above, which keeps a long audit
    // short.
    if (status == "ok") continue;
    // These statuses tell what happened to the .acrs file, so its path is preferred and the input
    // file is named only when that path is absent.
    if (status == "written" || status == "planned" || status == "unchanged") {
      lines.push_back("✓ " + (Has(f, "acrsPath") ? T(f, "acrsPath") : file) + "（" + status + "）");
    } else if (status == "missing_parameters") {
      std::vector<std::string> ids;
      for (const auto& m : Arr(f, "missing")) {
        // IDs instead of labels, unlike FileLines: they are the item names by which answers are
        // given back.
        if (Has(m, "id")) AddOnce(ids, T(m, "id"));
      }
      lines.push_back("△ " + file + " 足りない: " + Join(ids, "・"));
    } else if (status == "invalid_input") {
      // One file can have conflicts and wrong values together. Both kinds are collected, conflicts
      // first, and reported in a single line.
      std::vector<std::string> parts;
      for (const auto& c : Arr(f, "conflicts")) {
        parts.push_back("食い違い " + T(c, "id") + "（ファイル " + T(c, "file") + "／.acrs " + T(c, "acrs") + "）");
      }
      for (const auto& v : Arr(f, "invalid")) parts.push_back("値の誤り " + T(v, "id") + "=" + T(v, "value"));
      lines.push_back("✕ " + file + " " + Join(parts, "・"));
    } else {
      // When there is no error text the status word itself is shown, so an unfamiliar status stays
      // visible.
      lines.push_back("✕ " + file + " " + (Has(f, "error") ? T(f, "error") : status));
    }
  }
  if (Has(envelope, "truncated")) {
    lines.push_back("ほか " + T(envelope, "truncated") +
                    " 件（続きは nextCursor を tovc_next に。全件をファイルにするなら report）");
  }
  // Added to every audit, even one without suggestions, and never to an apply.
  if (tool == "tovc_acrs_audit") {
    lines.emplace_back(
        "候補（suggestions）は推測です。座標系は利用者に確かめてから tovc_acrs_set か tovc_acrs_apply で書いてください。");
  }
}

void InfoLines(std::vector<std::string>& lines, const Json& envelope) {
  // The folders come from the sandbox itself and not from the envelope, so this line is written
  // whatever the command returned.
  lines.push_back("許可フォルダ: " + Join(TovcSandbox::Roots(), "・"));
  // Read with M instead of Arr so that an absent list, which gets no line, differs from an empty
  // one, which gets the bare label.
  const Json& datasets = M(M(envelope, "data"), "datasets");
  if (datasets.is_array()) {
    std::vector<std::string> parts;
    for (const auto& d : datasets) parts.push_back(T(d, "id") + " " + T(d, "short"));
    lines.push_back("同梱データ: " + Join(parts, "・"));
  }
}

void ListLines(std::vector<std::string>& lines, const Json& envelope) {
  if (const Json& formats = M(envelope, "formats"); formats.is_array()) {
    lines.push_back("形式 " + std::to_string(formats.size()) + " 件。一覧は次の JSON の formats");
  } else if (const Json& crs = M(envelope, "crs"); crs.is_array()) {
    std::string line = "座標系 " + std::to_string(crs.size()) + " 件";
    if (Has(envelope, "format")) line += "（" + T(envelope, "format") + " で書けるもの）";
    lines.push_back(line + "。一覧は次の JSON の crs");
  } else {
    // An empty line adds nothing: Summary trims it away, leaving the error text before it or,
    // failing that, the exit code.
    lines.emplace_back();
  }
}

// --- The point tools ------------------------------------------------------------

std::string Shift(const Json& e) {
  return T(e, "id") + " " + T(e, "name") + ": 水平 " + Fm(e, "horizontal", 3) + " m（北 " + Fm(e, "north", 3) +
         "・東 " + Fm(e, "east", 3) + "・" + T(e, "direction") + "向き）";
}

void Quakes(const Json& q, std::vector<std::string>& lines) {
  // The argument is either the quake member of an inspect result or the whole result of an "at"
  // call; both carry events, excluded and current.
  const Json& events = Arr(q, "events");
  lines.push_back(events.empty() ? std::string("この地点にかかる地震時の補正はありません。")
                                 : "地震時の補正 " + std::to_string(events.size()) + " 件:");
  for (const auto& e : events) {
    std::string line = "  " + Shift(e);
    // A hole outranks an edge: an event that has both gets only the remark about the corners.
    if (Has(e, "hole")) {
      line += "（4 隅のうち " + T(e, "holeCorners") + " 隅が対象外の区域にかかる参考値）";
    } else if (Has(e, "edge")) {
      line += "（注意: " + T(e, "note") + "）";
    }
    lines.push_back(std::move(line));
  }
  // Excluded quakes are not in the count above and show their message without a figure, so they
  // cannot be read as a shift of zero.
  for (const auto& x : Arr(q, "excluded")) lines.push_back("  " + T(x, "message"));
  const Json& current = Obj(q, "current");
  if (current.is_null()) return;
  for (const std::string_view key : {"jgd2024c", "jgd2024d"}) {
    const Json& d = Obj(current, key);
    // Also skips a correction that is absent altogether, since a lookup in null gives null and so
    // not true.
    if (!IsTrue(d, "available")) continue;
    std::string line = "  " + std::string(key) + " " + T(d, "label") + ": 水平 " + Fm(d, "horizontal", 3) + " m";
    if (Has(d, "direction")) line += "（" + T(d, "direction") + "向き）";
    if (const std::string data = DataShort(d); !data.empty()) line += "・データ " + data;
    lines.push_back(std::move(line));
  }
  const Json& c = Obj(current, "jgd2024c");
  // The edge note is shown once: the one from jgd2024c if it has one, otherwise that of jgd2024d.
  const Json& edgeOf = Has(c, "edgeNote") ? c : Obj(current, "jgd2024d");
  if (Has(edgeOf, "edgeNote")) lines.push_back("  注意: " + T(edgeOf, "edgeNote"));
}

std::string GeoidLine(const Json& g) {
  // Gm writes each model's height with its unit or says that it is out of range, so one model can
  // have a value while the other has none.
  return "ジオイド高 2011: " + Gm(M(g, "geoid2011")) + "・2024: " + Gm(M(g, "geoid2024"));
}

// "max", or "map" without a result: the national extremes of a geoid or an
// event's or current-epoch correction's maximum.
void MaxLines(std::vector<std::string>& lines, std::string_view tool, const Json& envelope, const Json& r) {
  // A map call without a result arrives here too and adds nothing.
  if (r.is_null()) return;
  const Json& max = Obj(r, "max");
  const Json& min = Obj(r, "min");
  // The geoid answer needs both extremes in one sentence. It is handled first because its points
  // carry diff and not a horizontal shift.
  if (tool == "tovc_geoid" && !max.is_null() && !min.is_null()) {
    lines.push_back("ジオイドの新旧差（2024 − 2011）の全国の最大 " + Fm(max, "diff", 4) + " m（" + Fm(max, "lat", 4) +
                    ", " + Fm(max, "lon", 4) + "）・最小 " + Fm(min, "diff", 4) + " m（" + Fm(min, "lat", 4) + ", " +
                    Fm(min, "lon", 4) + "）。" + T(envelope, "note"));
    return;
  }
  if (max.is_null()) return;
  // The place and size of the shift, worded once for the two kinds of answer below.
  const std::string where = Fm(max, "lat", 4) + ", " + Fm(max, "lon", 4) + "・水平 " + Fm(max, "horizontal", 3) +
                            " m（" + T(max, "direction") + "向き）";
  const Json& vertical = Obj(r, "verticalMax");
  // A vertical maximum marks the national correction, labelled JGD2024 and given with its data
  // version; a result without one is a single quake, labelled JGD2011.
  if (!vertical.is_null()) {
    std::string line = T(r, "name") + "（" + T(r, "id") + "）の全国最大: JGD2024 " + where + "・上下の最大 " +
                       Fm(vertical, "up", 3) + " m";
    if (const std::string data = DataShort(r); !data.empty()) line += "・データ " + data;
    lines.push_back(line + "。" + T(envelope, "note"));
    if (Has(envelope, "notice")) lines.push_back(T(envelope, "notice"));
    return;
  }
  lines.push_back(T(r, "name") + "（" + T(r, "id") + "）の最大変動地点: JGD2011 " + where + "。" + T(envelope, "note"));
}

void CommonSpotLines(std::vector<std::string>& lines, std::string_view tool, const Json& envelope) {
  const Json& r = Obj(envelope, "result");
  // An envelope without an operation is told apart by its tool name, so operations and tool names
  // share the one chain of comparisons below.
  const std::string kase = Has(envelope, "operation") ? T(envelope, "operation") : std::string(tool);
  if (kase == "tovc_geoid") {
    if (!r.is_null()) lines.push_back(GeoidLine(r));
  } else if (kase == "tovc_inspect") {
    if (!r.is_null()) {
      const Json& plane = Obj(r, "planeRectangular");
      if (!plane.is_null()) {
        lines.push_back("平面直角 第" + T(plane, "zone") + "系（jp:auto）・UTM " + T(M(r, "utm"), "zone") + " 帯");
      }
      if (const Json& geoid = Obj(r, "geoid"); !geoid.is_null()) lines.push_back(GeoidLine(geoid));
      if (const Json& quake = Obj(r, "quake"); !quake.is_null()) Quakes(quake, lines);
    }
  } else if (kase == "list") {
    const Json& events = M(envelope, "events");
    lines.push_back("地震 " + (events.is_array() ? std::to_string(events.size()) : std::string()) +
                    " 件。event には ID を使ってください（同じ名前の地震があります）。");
  } else if (kase == "at") {
    if (!r.is_null()) {
      const Json& e = Obj(r, "event");
      // No event object means that all quakes at the place were asked for, and the result itself
      // is the list. With one event the answer is its shift, or the message when the place is out
      // of range.
      if (e.is_null()) {
        Quakes(r, lines);
      } else if (IsTrue(r, "inRange")) {
        lines.push_back(Shift(e) + (Has(e, "note") ? "。注意: " + T(e, "note") : std::string()));
      } else {
        lines.push_back(T(r, "message"));
      }
    }
  } else if (kase == "map" && !r.is_null()) {
    lines.push_back(Has(r, "image") ? T(r, "name") + "（" + T(r, "id") + "）のヒートマップ（同梱の画像）を添えます。"
                                      : T(r, "name") + " のヒートマップの画像はありません。");
  } else {
    MaxLines(lines, tool, envelope, r);
  }
  // Follows every kind of answer, since the source has to be passed on with the values.
  if (Has(envelope, "attribution")) lines.push_back(T(envelope, "attribution"));
}

}  // namespace

// Not in the unnamed namespace, so other sources can call it. Integers count as numbers and are
// converted to double; anything else gives empty text.
std::string F(const Json& number, int digits) {
  if (!number.is_number()) return "";
  return support::FormatFixed(number.get<double>(), digits);
}

// Unlike F, says "out of range" when there is no number, and adds the unit only to a real value.
std::string Gm(const Json& height) { return height.is_number() ? F(height, 4) + " m" : "範囲外"; }

// Tries three shapes in turn: totals of a file of points, a quake name that fits several, and
// everything else. The first two return early, so their text stands alone.
void SpotSummary(std::vector<std::string>& lines, std::string_view tool, const Json& envelope) {
  const Json& s = Obj(envelope, "summary");
  if (!s.is_null()) {
    std::string line = "点 " + T(s, "points");
    if (Has(s, "withQuake")) line += "・地震補正のある点 " + T(s, "withQuake");
    if (Has(s, "inRange")) line += "・範囲内 " + T(s, "inRange");
    // The rows themselves are not in the text; the line points to the CSV written or says that one
    // can be written.
    line += Has(envelope, "output") ? "。全件: " + T(envelope, "output") : std::string("。全件の値は out（CSV）に書けます");
    lines.push_back(std::move(line));
    return;
  }
  // Both conditions count: information missing for another reason has no candidates and goes on to
  // the general lines.
  if (M(envelope, "status") == "missing_parameters" && M(envelope, "candidates").is_array()) {
    std::vector<std::string> parts;
    for (const auto& c : M(envelope, "candidates")) {
      parts.push_back(T(c, "id") + " " + T(c, "name") + "（" + T(c, "period") + "）");
    }
    lines.push_back("地震が 1 つに決まりません。利用者にどれか聞いてください: " + Join(parts, "・"));
    return;
  }
  CommonSpotLines(lines, tool, envelope);
}

std::string Summary(std::string_view tool, const Json& envelope) {
  std::vector<std::string> lines;
  // With a files member the general error is left out, since the builders report on the files one
  // by one.
  if (Has(envelope, "error") && !Has(envelope, "files")) lines.push_back("エラー: " + T(envelope, "error"));
  // A tool name that matches no branch adds no lines and ends with the exit code text.
  if (tool == "tovc_convert" || tool == "tovc_check") {
    FileLines(lines, envelope);
  } else if (tool == "tovc_point") {
    PointLines(lines, envelope);
  } else if (tool == "tovc_measure") {
    MeasureLines(lines, envelope);
  } else if (tool == "tovc_geometry") {
    GeometryLines(lines, envelope);
  } else if (tool == "tovc_diff") {
    DiffLines(lines, envelope);
  } else if (tool == "tovc_acrs_show" || tool == "tovc_acrs_set") {
    if (Has(envelope, "path")) {
      lines.push_back(T(envelope, "path") + (Has(envelope, "crs") ? "（" + T(envelope, "crs") + "）" : ""));
    }
  } else if (tool == "tovc_acrs_audit" || tool == "tovc_acrs_apply") {
    AcrsLines(lines, tool, envelope);
  } else if (tool == "tovc_info") {
    InfoLines(lines, envelope);
  } else if (tool == "tovc_list") {
    ListLines(lines, envelope);
  } else if (tool == "tovc_open") {
    lines.push_back(IsTrue(envelope, "opened") ? T(envelope, "message") + "（利用者の画面に表示しました）"
                                               : "画面は開きませんでした: " + T(envelope, "error"));
  } else if (tool == "tovc_geoid" || tool == "tovc_inspect" || tool == "tovc_quake") {
    SpotSummary(lines, tool, envelope);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // Trimming must come before the empty test: a lone empty line has become "\n" by now and counts
  // as empty only once that is removed.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  // The text is thus never empty; with exit 3 and nothing else to say it reads "終了コード 3".
  if (text.empty()) text = "終了コード " + T(envelope, "exit");
  return text;
}

}  // namespace tovc::McpServer
