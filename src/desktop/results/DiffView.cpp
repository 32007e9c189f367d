// The map view of a handed-over `tovc diff` result: the old points with
// arrows towards their displacement, the points found in one file only, and
// the rows with the largest displacement first.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "desktop/results/HandoverFiles.h"
#include "desktop/results/HandoverMembers.h"
#include "desktop/results/ResultTexts.h"
#include "desktop/results/ResultViews.h"
#include "formats/JsonDocument.h"
#include "support/FixedDecimal.h"

namespace desktop {

using formats::JsonNode;
using M = HandoverMembers;

namespace {

// Other stands for any unrecognised status. Such a row is drawn with an arrow like a matched one,
// but listed after the matched rows.
enum class DiffStatus { Matched, Added, Removed, Other };

// What the arrows need of one row; the document is gone when the map calls
// the builder again.
struct DiffRow {
  std::string Key;
  DiffStatus Status = DiffStatus::Other;
  double DX = 0;
  double DY = 0;
  bool Exceeded = false;
  std::string Label;  // of the arrow; made once, since scales change often
};

// All that DrawDiff reads, kept apart from the JSON. Rows stay in document order, not in the order
// of the displayed list, and Cap limits how many of them are drawn.
struct DiffDrawing {
  std::vector<DiffRow> Rows;
  std::map<std::string, LatLon> OldPoints;
  std::map<std::string, LatLon> NewPoints;
  std::size_t Cap = 0;
};

// ±153° from the arrow's direction.
constexpr double kHeadAngle = 2.670353755551324;

// A missing path becomes an empty one, which Resolve turns into the working folder. Load accepts
// only regular files, so the result is an empty map and the rows simply find no position.
std::map<std::string, LatLon> LoadPoints(const std::optional<std::string>& path, const std::string& workingFolder,
                                         const std::optional<geodata::CoordRef>& ref, const std::string& key) {
  const std::optional<LoadedFeatures> loaded = HandoverFiles::Load(HandoverFiles::Resolve(path.value_or(""), workingFolder), ref);
  return loaded ? HandoverFiles::PointsByKey(*loaded, key) : std::map<std::string, LatLon>{};
}

// The pointer refers into the map and holds only as long as the map is left unchanged.
const LatLon* FindPoint(const std::map<std::string, LatLon>& points, const std::string& key) {
  const auto found = points.find(key);
  return found == points.end() ? nullptr : &found->second;
}

// Builds the whole overlay anew for one arrow scale. Only the points themselves enter the frame,
// not the arrow tips, so the fitted box is the same at every scale.
MapOverlay DrawDiff(const DiffDrawing& drawing, double scale) {
  MapOverlay overlay;
  overlay.ShowLabels = false;
  std::optional<GeoBox> frame;
  // The first point makes a box of zero size; Pad later gives it a minimum margin, so a single
  // point still yields a usable box.
  auto join = [&frame](const LatLon& p) { frame = frame ? frame->Include(p.Lat, p.Lon) : GeoBox{p.Lat, p.Lon, p.Lat, p.Lon}; };
  // The cap counts rows, not pins: a row whose position is not found still uses up one place.
  const std::size_t taken = std::min(drawing.Cap, drawing.Rows.size());
  for (std::size_t i = 0; i < taken; ++i) {
    const DiffRow& row = drawing.Rows[i];
    if (row.Status == DiffStatus::Added) {
      if (const LatLon* p = FindPoint(drawing.NewPoints, row.Key)) {
        overlay.Pins.push_back({p->Lat, p->Lon, MapInk::Green, row.Key + ": 新だけ", false, true, false});
        join(*p);
      }
      // An added row has no old point to start an arrow from, so it must not reach the lookup
      // below.
      continue;
    }
    const LatLon* old = FindPoint(drawing.OldPoints, row.Key);
    if (!old) continue;
    join(*old);
    if (row.Status == DiffStatus::Removed) {
      overlay.Pins.push_back({old->Lat, old->Lon, MapInk::Gray, row.Key + ": 旧だけ", true, false, false});
      continue;
    }
    const MapInk ink = row.Exceeded ? MapInk::Red : MapInk::Blue;
    const std::string& label = row.Label;
    // DX counts as metres north and DY as metres east, both enlarged by the scale. With DX 0.02
    // and scale 1000 the tip lies 20 m north of the old point.
    const LatLon tip = HandoverFiles::Offset(old->Lat, old->Lon, row.DX * scale, row.DY * scale);
    overlay.Pins.push_back({old->Lat, old->Lon, ink, label, false, true, false});
    overlay.Paths.push_back({ShareVertices({*old, tip}), ink, label, false});
    const double length = std::hypot(row.DX, row.DY) * scale;
    // A zero displacement has no direction, so it gets its pin and a path of no length, but no
    // head.
    if (length > 0) {
      // The angle runs from north towards east, so the cosine gives the north part and the sine
      // the east part. For DX 0, DY 1 and scale 1000, theta is 90° and each stroke is 250 m long,
      // ending about 223 m west of the tip and 113 m north or south of it.
      const double theta = std::atan2(row.DY, row.DX);
      for (const double angle : {theta + kHeadAngle, theta - kHeadAngle}) {
        const LatLon end =
            HandoverFiles::Offset(tip.Lat, tip.Lon, std::cos(angle) * length * 0.25, std::sin(angle) * length * 0.25);
        overlay.Paths.push_back({ShareVertices({tip, end}), ink, label, false});
      }
    }
  }
  // With no point found, FitBox stays unset.
  if (frame) overlay.FitBox = HandoverFiles::Pad(*frame);
  return overlay;
}

DiffStatus StatusOf(const JsonNode& row) {
  const std::string status = M::Text(row.Member("status"));
  if (status == "matched") return DiffStatus::Matched;
  if (status == "added") return DiffStatus::Added;
  if (status == "removed") return DiffStatus::Removed;
  return DiffStatus::Other;
}

// The list line of a row. Other rows share the full form with matched ones, as they do on the map.
std::string RowText(const JsonNode& row, const std::string& key, DiffStatus status) {
  if (status == DiffStatus::Added) return key + ": 新だけ";
  if (status == DiffStatus::Removed) return key + ": 旧だけ";
  using ResultTexts::Fixed;
  std::string text = key + ": ΔX " + Fixed(row.Member("dX"), 4) + " ΔY " + Fixed(row.Member("dY"), 4) + " ΔH " +
                     Fixed(row.Member("dH"), 4) + " 変位 " + Fixed(row.Member("horizontal"), 4) + " m";
  if (M::Given(row.Member("exceeded"))) text += " ⚠";
  return text;
}

}  // namespace

std::optional<ResultViews::MapResult> ResultViews::Diff(const JsonNode& handover, const std::string& workingFolder,
                                                        const JsonNode& request, std::size_t cap) {
  const JsonNode result = handover.Member("result");
  // Without a result object there is nothing to show, and the caller gets no map result.
  if (!result.IsObject()) return std::nullopt;
  const JsonNode keyNode = result.Member("key");
  // The fallback "name" is the key that PointsByKey reads as the point's own name rather than as
  // an attribute.
  const std::string key = M::Given(keyNode) ? M::Text(keyNode) : "name";
  const JsonNode from = request.Member("options").Member("--from");
  // Without a --from option no reference is laid over the files, and each keeps the one it states
  // itself.
  const std::optional<geodata::CoordRef> ref = M::Given(from) ? M::ParseCrs(M::Text(from)) : std::nullopt;

  // Shared because the returned builder holds it too and draws from it after this function has
  // ended.
  auto drawing = std::make_shared<DiffDrawing>();
  drawing->OldPoints = LoadPoints(M::Positional(request, 0), workingFolder, ref, key);
  drawing->NewPoints = LoadPoints(M::Positional(request, 1), workingFolder, ref, key);
  drawing->Cap = cap;

  std::vector<JsonNode> rows;
  const JsonNode points = result.Member("points");
  for (std::size_t i = 0; points.IsArray() && i < points.Size(); ++i) {
    // Entries that are not objects are dropped here, before the second loop, so that rows[i] and
    // drawing->Rows[i] always describe the same row. The sorting and the list below rely on this.
    if (points.At(i).IsObject()) rows.push_back(points.At(i));
  }
  drawing->Rows.reserve(rows.size());
  for (const JsonNode& row : rows) {
    DiffRow& made = drawing->Rows.emplace_back();
    made.Key = M::Text(row.Member("key"));
    made.Status = StatusOf(row);
    // An unreadable or missing component counts as 0, which leaves the arrow without that part.
    made.DX = M::Number(row.Member("dX")).value_or(0);
    made.DY = M::Number(row.Member("dY")).value_or(0);
    made.Exceeded = M::Given(row.Member("exceeded"));
    // Added and removed rows get their pin text in DrawDiff and need no label.
    if (made.Status != DiffStatus::Added && made.Status != DiffStatus::Removed) {
      made.Label = made.Key + "\nΔX " + support::FormatFixed(made.DX, 4) + "  ΔY " + support::FormatFixed(made.DY, 4) +
                   "  変位 " + M::Text(row.Member("horizontal")) + " m";
    }
  }

  // Matched rows by displacement, largest first and stable; then the rest.
  std::vector<std::size_t> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (drawing->Rows[i].Status == DiffStatus::Matched) order.push_back(i);
  }
  std::vector<double> horizontal(rows.size());
  // The sort values are read once here rather than in every comparison. Displacements 0.01, 0.05,
  // 0.05 in rows 0, 1, 2 give the order 1, 2, 0.
  for (const std::size_t i : order) horizontal[i] = M::Number(rows[i].Member("horizontal")).value_or(0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return horizontal[a] > horizontal[b]; });
  // The remaining rows follow in document order, so each row is listed exactly once.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (drawing->Rows[i].Status != DiffStatus::Matched) order.push_back(i);
  }

  TovcDisplay display;
  display.Items.reserve(rows.size());
  for (const std::size_t i : order) {
    const DiffRow& row = drawing->Rows[i];
    const LatLon* at = FindPoint(drawing->OldPoints, row.Key);
    // The old position is preferred; a point found only in the new file falls back to that one.
    if (!at) at = FindPoint(drawing->NewPoints, row.Key);
    std::optional<GeoBox> box;
    // A box of 0.001° each way, about 111 m in latitude, around the point. A row without a
    // position is still listed, but has no box.
    if (at) box = GeoBox{at->Lat - 0.0005, at->Lon - 0.0005, at->Lat + 0.0005, at->Lon + 0.0005};
    display.Items.push_back({RowText(rows[i], row.Key, row.Status), box});
  }

  auto t = [&result](const char* member) { return M::Text(result.Member(member)); };
  display.Summary = "対応 " + t("matched") + "・新だけ " + t("added") + "・旧だけ " + t("removed") + "・最大の水平変位 " +
                    t("maxHorizontal") + " m";
  if (M::Given(result.Member("threshold"))) display.Summary += "・" + t("threshold") + " m 超え " + t("exceeded");
  // The cap shortens the drawing only; the list keeps every row. With 600 rows and a cap of 512
  // the note names the first 512 points.
  if (drawing->Cap < rows.size()) display.Summary += "（先頭 " + std::to_string(drawing->Cap) + " 点を表示）";
  const JsonNode warnings = result.Member("warnings");
  for (std::size_t i = 0; warnings.IsArray() && i < warnings.Size(); ++i) {
    display.Summary += "\n注意: " + M::Text(warnings.At(i));
  }
  display.Title = "tovc diff（" + t("crs") + "・キー " + key + "）";
  display.Arrows = true;
  // The builder owns a share of the drawing, so the map can call it again with another scale
  // without reading the files or the JSON once more.
  return MapResult{std::move(display), [drawing](double scale) { return DrawDiff(*drawing, scale); }};
}

}  // namespace desktop
