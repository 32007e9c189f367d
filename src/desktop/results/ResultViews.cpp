// The map views of results that `tovc -open` hands over: spot, quake
// maximum, measure and geometry results.

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "desktop/results/ResultTexts.h"
#include "desktop/results/ResultViews.h"
#include "formats/JsonDocument.h"
#include "support/FixedDecimal.h"
#include "support/Text.h"
#include "support/TypedNumber.h"

namespace desktop {

using formats::JsonNode;
using M = HandoverMembers;

namespace ResultTexts {

std::string Fixed(const JsonNode& node, int decimals, std::string_view fallback) {
  // A numeric string such as "12.5" is not a JSON number and takes the fallback too.
  const std::optional<double> value = M::Number(node);
  return value ? support::FormatFixed(*value, decimals) : std::string(fallback);
}

std::string Metres(const JsonNode& node) {
  const std::optional<double> value = M::Number(node);
  return value ? support::FormatFixed(*value, 4) + " m" : "範囲外";
}

}  // namespace ResultTexts

namespace {

using ResultTexts::Fixed;
using ResultTexts::Metres;

// Name（period・id）: 水平 … m・direction向き（北 … m・東 … m）
std::string ShiftLine(const JsonNode& shift) {
  return M::Text(shift.Member("name")) + "（" + M::Text(shift.Member("period")) + "・" + M::Text(shift.Member("id")) +
         "）: 水平 " + Metres(shift.Member("horizontal")) + "・" + M::Text(shift.Member("direction")) + "向き（北 " +
         Metres(shift.Member("north")) + "・東 " + Metres(shift.Member("east")) + "）";
}

// Appends one header, then a line per event, a line per excluded area and up to two lines for the
// current models. The header comes first because callers use the first line of a result as its
// summary. With two events and one excluded area the header states 2 件 and then 対象外の区域 1 件.
void AppendQuakeLines(const JsonNode& quake, std::vector<std::string>& lines) {
  const JsonNode events = quake.Member("events");
  const JsonNode excluded = quake.Member("excluded");
  // Anything other than an array counts as zero, which also keeps the loops below from indexing
  // it.
  const std::size_t n = events.IsArray() ? events.Size() : 0;
  const std::size_t m = excluded.IsArray() ? excluded.Size() : 0;
  std::string header = n > 0 ? "この地点の地震時の補正（" + std::to_string(n) + " 件）" : "この地点の地震時の補正: ありません";
  if (m > 0) header += "・対象外の区域 " + std::to_string(m) + " 件";
  lines.push_back(std::move(header));
  for (std::size_t i = 0; i < n; ++i) {
    const JsonNode event = events.At(i);
    std::string line = "  " + ShiftLine(event);
    // The note depends on "hole" being given, whatever its value; the corner count is read from a
    // separate member.
    if (M::Given(event.Member("hole"))) {
      line += " ※4 隅のうち " + M::Text(event.Member("holeCorners")) + " 隅が対象外の区域（参考値）";
    }
    lines.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < m; ++i) lines.push_back("  " + M::Text(excluded.At(i).Member("message")));
  const JsonNode current = quake.Member("current");
  for (const char* name : {"jgd2024c", "jgd2024d"}) {
    const JsonNode c = current.Member(name);
    // Comparing the optional with true rejects a missing or non-boolean "available" as well as
    // false.
    if (c.IsObject() && M::Bool(c.Member("available")) == true) {
      lines.push_back(std::string(name) + " " + M::Text(c.Member("label")) + ": 水平 " + Metres(c.Member("horizontal")));
    }
  }
}

// Picks the layout by command name first and by the shape of the result after that. For other
// commands, an "event" object means a single event, and without one the result itself is read as a
// list of events. The order of the lines matters, since the first becomes the summary.
std::vector<std::string> SpotResultLines(const JsonNode& result, const std::string& command) {
  std::vector<std::string> lines;
  if (command == "geoid") {
    lines.push_back("ジオイド高 2011 " + Metres(result.Member("geoid2011")));
    lines.push_back("ジオイド高 2024 " + Metres(result.Member("geoid2024")));
    if (M::Given(result.Member("diff"))) lines.push_back("差（2024 − 2011）" + Metres(result.Member("diff")));
  } else if (command == "inspect") {
    // Each section of an inspect result is optional and is skipped unless it is an object, so the
    // list can come out empty.
    if (const JsonNode plane = result.Member("planeRectangular"); plane.IsObject()) {
      lines.push_back("平面直角 第" + M::Text(plane.Member("zone")) + "系（jp:auto）X " + Metres(plane.Member("x")) +
                      "  Y " + Metres(plane.Member("y")) + "（JGD2024）");
    }
    if (const JsonNode utm = result.Member("utm"); utm.IsObject()) {
      lines.push_back("UTM " + M::Text(utm.Member("zone")) + " 帯");
    }
    if (const JsonNode geoid = result.Member("geoid"); geoid.IsObject()) {
      lines.push_back("ジオイド高 2011 " + Metres(geoid.Member("geoid2011")) + "・2024 " +
                      Metres(geoid.Member("geoid2024")));
    }
    if (const JsonNode quake = result.Member("quake"); quake.IsObject()) AppendQuakeLines(quake, lines);
  } else if (const JsonNode event = result.Member("event"); event.IsObject()) {
    // Shift figures are shown only when "inRange" is true. If it is false, missing or not a
    // boolean, the result's message takes their place.
    lines.push_back(M::Bool(result.Member("inRange")) == true ? ShiftLine(event) : M::Text(result.Member("message")));
  } else {
    AppendQuakeLines(result, lines);
  }
  return lines;
}

std::string FirstOrEmpty(const std::vector<std::string>& lines) { return lines.empty() ? std::string() : lines.front(); }

}  // namespace

// Needs a "jgd2011" point with numeric "lat" and "lon", which places both the pin and the frame.
// The result itself is not required for a view: its missing figures just read as fallback texts.
std::optional<ResultViews::MapResult> ResultViews::Spot(const JsonNode& handover, const std::string& command) {
  const std::optional<LatLon> point = M::LatLon(handover.Member("point").Member("jgd2011"));
  if (!point) return std::nullopt;
  std::vector<std::string> lines = SpotResultLines(handover.Member("result"), command);
  // The attribution goes last so that it does not displace the first result line as summary. If
  // there are no result lines, it becomes the summary itself.
  if (const JsonNode attribution = handover.Member("attribution"); M::Given(attribution)) {
    lines.push_back(M::Text(attribution));
  }
  std::string title = "tovc " + command;
  // Command names use underscores where the title shows blanks: "quake_at" becomes "tovc quake
  // at".
  std::replace(title.begin(), title.end(), '_', ' ');
  return ResultViews::SpotLines(title, lines, point->Lat, point->Lon);
}

// Rebuilds the point the request was made with, in its own reference and without converting it.
// Any doubt about the reference or the number of values gives none, so a partly read point is not
// returned.
std::optional<ExternalPoint> ResultViews::HandedPoint(const JsonNode& request) {
  const JsonNode options = request.Member("options");
  JsonNode refNode = options.Member("--from");
  // "--crs" is consulted only when "--from" is missing or null. A "--from" that is given but
  // cannot be parsed ends in nullopt without trying "--crs".
  if (!M::Given(refNode)) refNode = options.Member("--crs");
  if (!M::Given(refNode)) return std::nullopt;
  const std::optional<geodata::CoordRef> ref = M::ParseCrs(M::Text(refNode));
  if (!ref) return std::nullopt;
  std::vector<std::string> values;
  const JsonNode positionals = request.Member("positionals");
  for (std::size_t i = 0; positionals.IsArray() && i < positionals.Size(); ++i) {
    std::string text = M::Text(positionals.At(i));
    // The word "at" is part of the command, not a value. ["at", "35.1", "139.2"] leaves two
    // values. A null element becomes an empty text and still counts, so it makes the total wrong
    // rather than being passed over.
    if (text != "at") values.push_back(std::move(text));
  }
  if (values.size() != 2) return std::nullopt;
  const std::optional<double> first = support::ReadTypedNumber(values[0]);
  const std::optional<double> second = support::ReadTypedNumber(values[1]);
  if (!first || !second) return std::nullopt;
  ExternalPoint point;
  // First and Second keep the order of the request; which axis each one is follows from the
  // reference, so they are not named latitude and longitude here.
  point.InputRef = *ref;
  point.First = *first;
  point.Second = *second;
  return point;
}

ResultViews::MapResult ResultViews::SpotLines(const std::string& title, const std::vector<std::string>& lines, double lat,
                                              double lon) {
  // The corners run south, west, north, east. For latitude 35 and longitude 139 the box spans
  // 34.99 to 35.01 and 138.988 to 139.012. The box has a size even though the result is a single
  // point.
  const GeoBox box{lat - 0.01, lon - 0.012, lat + 0.01, lon + 0.012};
  TovcDisplay display;
  display.Title = title;
  display.Summary = FirstOrEmpty(lines);
  // Each row carries the same box, because all lines describe the one point.
  for (const std::string& line : lines) display.Items.push_back({line, box});
  display.ListOnly = true;
  display.ExtraPin = MapPin{lat, lon, MapInk::Red, support::JoinTexts(lines, "\n"), false, false, true};
  // The builder captures the box by value since it outlives this call. It ignores its argument,
  // the arrow scale, as no arrows are drawn.
  return {std::move(display), [box](double) {
            MapOverlay overlay;
            overlay.FitBox = box;
            return overlay;
          }};
}

// Lists the maximum with its position and source texts, and hands them to SpotLines for the pin
// and frame. The displacement figures are printed through Text, so they keep the digits of the
// hand-over instead of being rounded.
std::optional<ResultViews::MapResult> ResultViews::QuakeMax(const JsonNode& handover) {
  const JsonNode result = handover.Member("result");
  const JsonNode max = result.Member("max");
  const std::optional<LatLon> point = M::LatLon(max);
  if (!result.IsObject() || !max.IsObject() || !point) return std::nullopt;
  // Only an explicit false selects the national wording and the JGD2024 label. A missing
  // "earthquake" member compares unequal to false and is treated as an event, labelled JGD2011.
  const bool current = M::Bool(result.Member("earthquake")) == false;
  auto text = [&max](const char* name) { return M::Text(max.Member(name)); };
  const std::string id = M::Text(result.Member("id"));
  std::string horizontal = "水平 " + text("horizontal") + " m（北 " + text("north") + "・東 " + text("east") + "・" +
                           text("direction") + "向き）";
  // The vertical part is added only for the current model, and only when "up" is given.
  if (current && M::Given(max.Member("up"))) horizontal += "・上下 " + text("up") + " m";
  const JsonNode version = result.Member("dataVersion").Member("short");
  std::vector<std::string> lines{
      M::Text(result.Member("name")) + "（" + id + (current ? "）の全国最大" : "）の最大変動地点"),
      std::move(horizontal),
      "位置 " + std::string(current ? "JGD2024" : "JGD2011") + " " + text("lat") + ", " + text("lon") + "（メッシュ " +
          text("mesh") + "）",
      M::Given(version) ? "データ " + M::Text(version) : std::string(),
      M::Text(handover.Member("note")),
      M::Text(handover.Member("attribution")),
  };
  // Version, note and attribution are optional and leave empty strings behind when absent. The
  // first line contains fixed text, so it survives and stays the summary.
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  return SpotLines("tovc quake max（" + id + "）", lines, point->Lat, point->Lon);
}

// Draws both end points and the line between them, with the same figures in the list and in the
// labels. Both points must be readable, since the box, path and pins are built from them.
std::optional<ResultViews::MapResult> ResultViews::Measure(const JsonNode& handover) {
  const JsonNode result = handover.Member("result");
  if (!result.IsObject()) return std::nullopt;
  const JsonNode destination = result.Member("destination");
  // A given "destination" replaces "point2" and also changes the pin captions from 点1 and 点2 to 起点
  // and 終点. If it is given but unreadable, "point2" is not tried and there is no view.
  const bool destinationMode = M::Given(destination);
  const std::optional<LatLon> p1 = M::LatLon(result.Member("point1"));
  const std::optional<LatLon> p2 = M::LatLon(destinationMode ? destination : result.Member("point2"));
  if (!p1 || !p2) return std::nullopt;

  struct Quantity {
    const char* Label;
    const char* Member;
    int Decimals;
    const char* Unit;
  };
  // The table sets the order of the lines as well as their format. The first quantity present
  // becomes the summary, so moving a row can change what the summary shows.
  static constexpr Quantity kQuantities[] = {
      {"測地線長", "geodesicDistance", 3, " m"},      {"平面距離", "gridDistance", 3, " m"},
      {"3 次元の距離", "slopeDistance", 3, " m"},    {"距離", "distance", 3, " m"},
      {"方位角 1→2", "azimuth12", 6, "°"},           {"方位角 2→1", "azimuth21", 6, "°"},
      {"方向角 1→2", "directionAngle12", 6, "°"},    {"方向角 2→1", "directionAngle21", 6, "°"},
      {"縮尺係数 1", "scaleFactor1", 9, ""},          {"縮尺係数 2", "scaleFactor2", 9, ""},
      {"子午線収差角 1", "meridianConvergence1", 6, "°"}, {"子午線収差角 2", "meridianConvergence2", 6, "°"},
  };
  std::vector<std::string> lines;
  for (const Quantity& q : kQuantities) {
    const JsonNode member = result.Member(q.Member);
    // Quantities missing from the result are left out here, so the fallback of Fixed does not
    // appear. A scale factor of 0.9999 is listed as 0.999900000, with nine decimals and no unit.
    if (member.IsNumber()) lines.push_back(std::string(q.Label) + " " + Fixed(member, q.Decimals) + q.Unit);
  }
  const std::string label = support::JoinTexts(lines, "\n");
  // The points may come in either order, so each corner takes the smaller or larger coordinate of
  // the two.
  const GeoBox box{std::min(p1->Lat, p2->Lat), std::min(p1->Lon, p2->Lon), std::max(p1->Lat, p2->Lat),
                   std::max(p1->Lon, p2->Lon)};

  TovcDisplay display;
  display.Title = "tovc measure " + M::Text(result.Member("operation")) + "（" + M::Text(result.Member("crs")) + "）";
  display.Summary = FirstOrEmpty(lines);
  for (const std::string& line : lines) display.Items.push_back({line, box});
  display.ListOnly = true;

  MapOverlay overlay;
  // Only the overlay's frame is padded; the list rows keep the plain box.
  overlay.FitBox = HandoverFiles::Pad(box);
  overlay.Paths.push_back({ShareVertices({*p1, *p2}), MapInk::Gray, label, false});
  overlay.Pins.push_back({p1->Lat, p1->Lon, MapInk::Blue, (destinationMode ? "起点\n" : "点1\n") + label});
  overlay.Pins.push_back({p2->Lat, p2->Lon, MapInk::Red, (destinationMode ? "終点\n" : "点2\n") + label});
  // The overlay is moved into the builder, which returns a copy on each call, so it can be called
  // repeatedly with any scale.
  return MapResult{std::move(display), [overlay = std::move(overlay)](double) { return overlay; }};
}

// Joins the figures in the hand-over with shapes loaded from the files it names. The list takes
// each feature whose index is found in its file, while the overlay stops at cap. A file that
// cannot be loaded is skipped without ending the view, so a result with no usable file still
// yields a title and summary.
ResultViews::MapResult ResultViews::Geometry(const JsonNode& handover, const std::string& workingFolder,
                                             const JsonNode& request, std::size_t cap) {
  const JsonNode operationNode = handover.Member("operation");
  // The operation decides which members are read, and anything other than "area" or "perimeter" is
  // worded as a length.
  const std::string operation = M::Given(operationNode) ? M::Text(operationNode) : "area";
  const JsonNode from = request.Member("options").Member("--from");
  // Stays empty when "--from" is missing, null or not parseable; Load receives it either way.
  const std::optional<geodata::CoordRef> ref = M::Given(from) ? M::ParseCrs(M::Text(from)) : std::nullopt;

  std::vector<TovcListItem> items;
  // Thinned once, as the files are read: the map calls the builder again on
  // every row chosen, and a large file is never held whole as map shapes.
  constexpr std::size_t kDrawnVertices = 1000;
  MapOverlay overlay;
  std::optional<GeoBox> frame;
  std::size_t drawn = 0;
  std::size_t featureCount = 0;

  const JsonNode files = handover.Member("files");
  for (std::size_t f = 0; files.IsArray() && f < files.Size(); ++f) {
    const JsonNode entry = files.At(f);
    if (!entry.IsObject() || M::Text(entry.Member("status")) != "ok" || !entry.Member("file").IsString()) continue;
    std::optional<LoadedFeatures> loaded =
        HandoverFiles::Load(HandoverFiles::Resolve(M::Text(entry.Member("file")), workingFolder), ref);
    if (!loaded) continue;
    ConversionMapData data = ConversionMapData::FromFeatures(loaded->Features, loaded->Ref, kDrawnVertices);
    loaded.reset();  // the thinned shapes are all that is drawn
    // A record's rings are moved into shared lists the first time it is
    // drawn; an index listed twice draws from the same lists.
    struct SharedShape {
      std::vector<std::pair<SharedVertices, SharedRings>> Areas;
      std::vector<SharedVertices> Lines;
      bool Made = false;
    };
    // One slot for each record of this file, at the same position as in data.Records. The slots
    // are local to the file, since the indexes start again with the next one.
    std::vector<SharedShape> shared(data.Records.size());
    const JsonNode features = entry.Member("features");
    for (std::size_t k = 0; features.IsArray() && k < features.Size(); ++k) {
      const JsonNode feature = features.At(k);
      // An entry without an integer index is neither counted nor listed.
      const std::optional<std::int64_t> index = feature.Member("index").Int64();
      if (!index) continue;
      // Counted before the range check below, so the total includes features whose index has no
      // record.
      ++featureCount;
      // Indexes start at 1. With three records, 1 to 3 are accepted, while 0 and 4 are skipped.
      // The lower bound is tested first because a negative value would turn into a huge unsigned
      // one in the cast.
      if (*index < 1 || static_cast<std::uint64_t>(*index) > data.Records.size()) continue;
      const auto r = static_cast<std::size_t>(*index - 1);
      // Not const, because the vertices are moved out of the record when it is first drawn. Its
      // Box is left untouched and still serves later entries with the same index.
      MapShape& shape = data.Records[r].Input;
      std::string text = M::Text(feature.Member("name"));
      if (operation == "area") {
        text += ": 面積 " + Fixed(feature.Member("area"), 3) + " m²（" + Fixed(feature.Member("areaHa"), 4) +
                " ha）・周長 " + Fixed(feature.Member("perimeter"), 3) + " m";
      } else if (operation == "perimeter") {
        text += ": 周長 " + Fixed(feature.Member("perimeter"), 3) + " m";
      } else {
        text += ": 長さ " + Fixed(feature.Member("length"), 3) + " m";
      }
      items.push_back({text, shape.Box});
      // The row is already listed at this point, so the cap limits the drawing and not the list.
      if (drawn >= cap) continue;
      ++drawn;
      SharedShape& lists = shared[r];
      if (!lists.Made) {
        for (MapPolygon& polygon : shape.Polygons) {
          lists.Areas.emplace_back(ShareVertices(std::move(polygon.Outer)), ShareRings(std::move(polygon.Holes)));
        }
        for (auto& line : shape.Lines) lists.Lines.push_back(ShareVertices(std::move(line)));
        // Without this flag a repeated index would go through the emptied polygons and lines again
        // and append hollow shapes to the lists.
        lists.Made = true;
      }
      for (const auto& [outer, holes] : lists.Areas) overlay.Areas.push_back({outer, holes, MapInk::Red, text});
      for (const SharedVertices& line : lists.Lines) overlay.Paths.push_back({line, MapInk::Blue, text});
      // The frame grows only with drawn shapes that have a box, so features beyond the cap do not
      // widen the view. If none is drawn, it stays empty.
      if (shape.Box) frame = frame ? frame->Union(*shape.Box) : *shape.Box;
    }
  }
  overlay.FitBox = frame;

  const JsonNode summary = handover.Member("summary");
  auto s = [&summary](const char* member, int decimals) { return Fixed(summary.Member(member), decimals); };
  // This count comes from the result's own summary, not from featureCount, and can differ from the
  // number of rows when files were skipped.
  const std::string count = M::Text(summary.Member("features"));
  std::string summaryText =
      operation == "area"        ? "合計 " + s("area", 3) + " m²（" + s("areaHa", 4) + " ha）・" + count + " 図形"
      : operation == "perimeter" ? "周長の合計 " + s("perimeter", 3) + " m・" + count + " 図形"
                                 : "長さの合計 " + s("length", 3) + " m・" + count + " 図形";
  // With a cap of 100 and 250 countable features in the loaded files, the summary ends in （先頭 100
  // 件を表示）. Features whose index has no record also make the two numbers differ.
  if (drawn < featureCount) summaryText += "（先頭 " + std::to_string(drawn) + " 件を表示）";

  TovcDisplay display;
  display.Title = "tovc geometry " + operation + "（" + M::Text(handover.Member("method")) + "）";
  display.Summary = std::move(summaryText);
  display.Items = std::move(items);
  return {std::move(display), [overlay = std::move(overlay)](double) { return overlay; }};
}

}  // namespace desktop
