/*
 * Measures the area, perimeter or length of the figures in each input, on the plane or on the
 * ellipsoid. Run settles the options before any input is loaded, then One sends each file through
 * the shared check and calls Measure while the check's session still holds the features. Measure
 * turns vertices into rings, hands SIMA holes to their owners and adds up the figures; a single
 * bad figure makes its file invalid. The outcome for a file is a JSON object with a status, from
 * which Run derives the exit code, the --out file and, last, the printed text.
 */
#include "tovc/calc/GeometryCommand.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>

#include "engine/EngineService.h"
#include "geodata/Datum.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoFileFormat.h"
#include "geodata/GeoMath.h"
#include "geodata/SurveyCalc.h"
#include "session/FileConversionSession.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FileInputs.h"
#include "tovc/FullPath.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/CalcNumbers.h"
#include "tovc/calc/SpotCommands.h"

namespace tovc {
namespace GeometryCommand {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeometryKind;
using geodata::PlanePoint;
using geodata::SurveyCalc;
using geodata::ZoneKind;

constexpr int kDefaultLimit = 20;
// Applies to the printed lines alone; --limit changes the JSON page but not this number.
constexpr int kHumanFigures = 20;
constexpr std::string_view kUnreadable = "座標を読めない頂点があります";

// UTM is projected too but does not count here, so its figures are moved into a Japanese plane
// zone before they are measured.
bool IsPlaneZone(const CoordRef& ref) { return ref.Zone.Kind == ZoneKind::Jp; }

std::string_view EllipsoidName(Datum datum) { return datum == Datum::Tokyo ? "Bessel" : "GRS80"; }

// Counts different points, stopping once enough are found. With enough at 3 the list searched
// stays that short, so long rings cost no more than one pass. A, B, A, B gives 2.
std::size_t DistinctCount(const std::vector<PlanePoint>& points, std::size_t enough) {
  std::vector<PlanePoint> seen;
  for (const PlanePoint& p : points) {
    if (std::find(seen.begin(), seen.end(), p) == seen.end()) {
      seen.push_back(p);
      if (seen.size() >= enough) break;
    }
  }
  return seen.size();
}

struct Invalid {
  std::string Feature;
  // Position in the file counted from 1, with point features included, so it can be used to find
  // the figure there.
  int Index = 0;
  std::string Reason;
};

// A SIMA figure whose name marks it as a hole, kept aside until all features are read, because its
// owner may come later in the file. It keeps its own name, layer and attributes in case no owner
// turns up.
struct PendingHole {
  std::string Base;
  Ring Outer;
  int Index = 0;
  std::string Name;
  std::string Layer;
  std::vector<std::pair<std::string, std::string>> Attributes;
};

// What the measurement reads of the file check's session.
struct Loaded {
  CoordRef Ref;
  bool Sima = false;
  // A reference, not a copy: the set must outlive the call to Measure. One sees to that by
  // measuring inside the session's callback.
  const geodata::GeoFeatureSet& Features;
};

// The measure of one figure and its object, or the reason it has none.
struct Measured {
  std::optional<std::string> Reason;
  std::optional<Json> Object;
  // Unrounded, for the file's total; the object holds the rounded figures.
  double Value = 0;
};

Json FigureBase(const Part& part) {
  Json object = Json::object();
  object["index"] = part.Index;
  object["name"] = part.Name;
  object["kind"] = part.Kind;
  if (!part.Layer.empty()) object["layer"] = part.Layer;
  return object;
}

Json AttributesObject(const Part& part) {
  Json attributes = Json::object();
  for (const auto& [key, value] : part.Attributes) attributes[key] = value;
  return attributes;
}

// Area and perimeter of a figure with polygons.
Measured AreaOrPerimeter(const Part& part, bool area, Method method, const geodata::Ellipsoid& ellipsoid) {
  Measured measured;
  double total = 0;
  double perimeter = 0;
  int holes = 0;
  for (const Polygon& polygon : part.Polygons) {
    // Rings are checked before they are measured, and the first failure becomes the reason for the
    // whole figure, even if its other polygons are sound.
    if (auto reason = CheckRing(polygon.Outer.Plane, "外周")) return {std::move(reason), std::nullopt, 0};
    for (std::size_t j = 0; j < polygon.Holes.size(); ++j) {
      const std::string label = "穴" + std::to_string(j + 1);
      const Ring& hole = polygon.Holes[j];
      if (auto reason = CheckRing(hole.Plane, label)) return {std::move(reason), std::nullopt, 0};
      for (const PlanePoint& p : hole.Plane) {
        // A hole may touch the outer ring. Inside can answer either way for a point exactly on an
        // edge, so OnBoundary is asked before the vertex is rejected.
        if (!Inside(polygon.Outer.Plane, p.X, p.Y) && !OnBoundary(polygon.Outer.Plane, p.X, p.Y)) {
          return {label + " が外周の外にあります", std::nullopt, 0};
        }
      }
    }
    // Holes reduce the area but lengthen the perimeter: a 100 m square with a 20 m square hole
    // gives 10000 - 400 = 9600 square metres and 400 + 80 = 480 m.
    double net = RingArea(polygon.Outer, method, ellipsoid);
    double around = RingPerimeter(polygon.Outer, method, ellipsoid, true);
    for (const Ring& hole : polygon.Holes) {
      net -= RingArea(hole, method, ellipsoid);
      around += RingPerimeter(hole, method, ellipsoid, true);
    }
    total += net;
    perimeter += around;
    holes += static_cast<int>(polygon.Holes.size());
  }
  // Also catches a NaN from the ellipsoid, so no NaN reaches a result.
  if (!(total > 0) || !std::isfinite(total) || !std::isfinite(perimeter)) {
    return {"穴を引いた面積が 0 以下です（外周と穴の関係が矛盾しています）", std::nullopt, 0};
  }
  Json object = FigureBase(part);
  if (area) {
    object["area"] = RoundAway(total, 3);
    // Seven decimals of a hectare are 0.001 square metres, the same resolution as the area above.
    object["areaHa"] = RoundAway(total / 10000.0, 7);
  }
  object["perimeter"] = RoundAway(perimeter, 3);
  object["holes"] = holes;
  object["attributes"] = AttributesObject(part);
  measured.Object = std::move(object);
  measured.Value = area ? total : perimeter;
  return measured;
}

// Length of a figure: its lines open, or in a SIMA file its polygons'
// rings closed.
Measured Length(const Part& part, Method method, const geodata::Ellipsoid& ellipsoid) {
  double total = 0;
  for (const Ring& line : part.Lines) {
    // One short line rejects the whole figure, so a multi-part line is not reported with part of
    // its length missing.
    if (line.Plane.size() < 2) return {"線の点が 2 つ未満です", std::nullopt, 0};
    total += RingPerimeter(line, method, ellipsoid, false);
  }
  for (const Polygon& polygon : part.Polygons) {
    if (auto reason = CheckRing(polygon.Outer.Plane, "外周")) return {std::move(reason), std::nullopt, 0};
    // The rings were stored without their closing vertex, so the last edge has to be asked for
    // with closed set to true; the open lines above must not get one.
    total += RingPerimeter(polygon.Outer, method, ellipsoid, true);
    for (const Ring& hole : polygon.Holes) total += RingPerimeter(hole, method, ellipsoid, true);
  }
  if (!std::isfinite(total)) return {std::string(kUnreadable), std::nullopt, 0};
  Json object = FigureBase(part);
  object["length"] = RoundAway(total, 3);
  object["attributes"] = AttributesObject(part);
  return {std::nullopt, std::move(object), total};
}

std::vector<std::pair<std::string, std::string>> AttributeList(const geodata::AttributeMap& map) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [key, value] : map) list.emplace_back(std::string(key), std::string(value));
  return list;
}

// The measurement of a loaded file whose check passed.
Json Measure(Json result, const Loaded& loaded, std::string_view operation, Method method) {
  // Works in stages whose order matters: choose one zone, collect the figures, attach the holes,
  // restore file order, measure. Anything that prevents a result is returned as a status in the
  // same object.
  const CoordRef& ref = loaded.Ref;
  const bool length = operation == "length";

  // The first readable vertex of a line or polygon does two jobs: its absence shows there is
  // nothing to measure, and its position picks the zone when the input is not in one.
  std::optional<std::pair<double, double>> first;
  loaded.Features.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    if (first) return false;
    const GeometryKind kind = feature.Geometry.Kind;
    if (kind == GeometryKind::Point || kind == GeometryKind::MultiPoint) return true;
    feature.Geometry.ForEachVertex([&](const geodata::GeoPointRecord& vertex) {
      if (!first) first = vertex.InputPair(ref);
    });
    return !first;
  });
  if (!first) {
    return Missing(std::move(result), length ? "線がありません（点だけのデータからは長さを出しません）"
                                             : "面の並びがありません（点だけのデータからは面積を出しません。"
                                               "点の並びを推測しません）");
  }

  std::vector<std::string> warnings;
  int zone = 0;
  if (IsPlaneZone(ref)) {
    zone = ref.Zone.Number;
  } else {
    // All figures of the file share the zone of this one vertex, so their plane coordinates belong
    // together. Should the vertex not convert, the 0.0 fallback does no harm: MakeRing rejects the
    // same vertex and the file ends as invalid.
    const auto geo = ToGeo(ref, first->first, first->second);
    zone = geodata::GaussKrugerProjection::AutoDetectZone(geo ? geo->Latitude : 0.0, geo ? geo->Longitude : 0.0);
    // The geodesic method also uses this zone, but only to check the rings' shape; its results do
    // not depend on it, so there is no warning.
    if (method == Method::Plane) {
      warnings.push_back("入力が平面直角座標でないため、" + std::to_string(zone) + "系（" +
                         std::string(geodata::DatumExtensions::DisplayName(ref.Datum)) +
                         "）に変換して座標面積・距離を出しました");
    }
  }

  std::vector<Part> figures;
  std::map<std::string, std::size_t> byName;
  std::vector<PendingHole> pending;
  std::vector<Invalid> invalid;
  int index = 0;
  loaded.Features.Features.ForEach([&](const geodata::GeoFeatureRecord& feature) {
    // Counted before points are skipped, so that numbers and "#n" names follow the file and not
    // the list of measured figures.
    ++index;
    const auto& geometry = feature.Geometry;
    if (geometry.Kind == GeometryKind::Point || geometry.Kind == GeometryKind::MultiPoint) return;
    const std::string name = feature.Name.empty() ? "#" + std::to_string(index) : feature.Name;
    const std::string layer = feature.Layer.value_or("");
    if (loaded.Sima && geometry.Kind == GeometryKind::Polygon && !geometry.Polygons.empty()) {
      if (auto base = HoleName(name)) {
        // If the ring cannot be read the hole is not set aside. It falls through to the ordinary
        // path, which fails on the same vertices and reports it as invalid.
        if (auto ring = MakeRing(geometry.Polygons.front().Outer, ref, zone, true)) {
          pending.push_back({std::move(*base), std::move(*ring), index, name, layer, AttributeList(feature.Attributes)});
          return;
        }
      }
    }
    Part part{index, name, layer, geometry.KindName(), {}, {}, AttributeList(feature.Attributes)};
    bool made = true;
    // Once one ring fails, made stays false and the remaining rings are not converted. The
    // half-filled part is thrown away after the branches.
    const auto add = [&](const std::vector<geodata::GeoPointRecord>& vertices, bool polygonRing) -> std::optional<Ring> {
      auto ring = made ? MakeRing(vertices, ref, zone, polygonRing) : std::nullopt;
      if (!ring) made = false;
      return ring;
    };
    if (geometry.Kind == GeometryKind::Line) {
      if (auto ring = add(geometry.Coordinates, false)) part.Lines.push_back(std::move(*ring));
    } else if (geometry.Kind == GeometryKind::MultiLine) {
      for (const auto& line : geometry.Lines) {
        if (auto ring = add(line, false)) part.Lines.push_back(std::move(*ring));
      }
    } else {
      for (const auto& rings : geometry.Polygons) {
        Polygon polygon;
        if (auto outer = add(rings.Outer, true)) polygon.Outer = std::move(*outer);
        for (const auto& hole : rings.Holes) {
          if (auto ring = add(hole, true)) polygon.Holes.push_back(std::move(*ring));
        }
        part.Polygons.push_back(std::move(polygon));
      }
    }
    if (!made) {
      invalid.push_back({name, index, std::string(kUnreadable)});
      return;
    }
    // The size before the push is the index the part is about to get. try_emplace keeps the first
    // figure of a name, so with duplicate names the holes go to the earliest one.
    byName.try_emplace(name, figures.size());
    figures.push_back(std::move(part));
  });

  // Runs after all figures are known and before the sort, since byName holds indexes into the
  // unsorted list. Appending to figures here leaves those indexes right.
  for (PendingHole& hole : pending) {
    const auto owner = byName.find(hole.Base);
    // The owner must have exactly one polygon, otherwise it would be unclear which one the hole
    // belongs to. "12(穴1)" joins figure "12"; without a fitting owner it is measured as a figure
    // of its own, with a warning.
    if (owner != byName.end() && figures[owner->second].Polygons.size() == 1) {
      figures[owner->second].Polygons.front().Holes.push_back(std::move(hole.Outer));
      continue;
    }
    warnings.push_back("「" + hole.Name + "」の持ち主の区画「" + hole.Base + "」が無いので、ふつうの区画として扱いました");
    Part part{hole.Index, hole.Name, hole.Layer, "面", {}, {}, std::move(hole.Attributes)};
    part.Polygons.push_back({std::move(hole.Outer), {}});
    figures.push_back(std::move(part));
  }
  const bool anyPolygons =
      std::any_of(figures.begin(), figures.end(), [](const Part& part) { return !part.Polygons.empty(); });
  if (!pending.empty() && !length) warnings.push_back("SIMA の「名前(穴n)」の区画は、同じ名前の区画の穴として引きました");
  if (loaded.Sima && !length && anyPolygons) {
    warnings.push_back("SIMA の区画（3 点以上）はすべて面として扱いました（線として書かれた区画も面積・周長に入ります）");
  }
  // Holes without an owner were appended at the end; this puts them back where they stood in the
  // file.
  std::stable_sort(figures.begin(), figures.end(), [](const Part& a, const Part& b) { return a.Index < b.Index; });

  const geodata::Ellipsoid ellipsoid = SurveyCalc::EllipsoidOf(ref.Datum);
  Json objects = Json::array();
  double total = 0;
  bool simaLengthWarned = false;
  for (Part& part : figures) {
    Measured measured;
    if (length) {
      // For length, lines come first and SIMA polygons count by their rings. Polygons of other
      // formats are skipped here and mentioned in a warning below.
      if (!part.Lines.empty()) {
        measured = Length(part, method, ellipsoid);
      } else if (loaded.Sima && !part.Polygons.empty()) {
        measured = Length(part, method, ellipsoid);
        if (!simaLengthWarned) {
          warnings.push_back("SIMA の区画は面として扱いました（length には区画の周長を返しています）");
          simaLengthWarned = true;
        }
      } else {
        continue;
      }
    } else {
      if (part.Polygons.empty()) continue;
      measured = AreaOrPerimeter(part, operation == "area", method, ellipsoid);
    }
    if (measured.Reason) {
      // The loop goes on after a bad figure, so that one run reports all of them.
      invalid.push_back({part.Name, part.Index, std::move(*measured.Reason)});
      continue;
    }
    // Adds unrounded values. Three lengths of 0.0004 give 0.0012, shown as 0.001, where adding
    // rounded ones would give 0.
    total += measured.Value;
    objects.push_back(std::move(*measured.Object));
  }
  if (length && !loaded.Sima && anyPolygons) {
    warnings.push_back("面は length に入れていません（面の周りの長さは perimeter で）");
  }

  // A total without the bad figures would look complete, so none is given: the object has neither
  // count nor features, and CsvText writes no rows for the file.
  if (!invalid.empty()) {
    result["status"] = "invalid_input";
    Json entries = Json::array();
    for (const Invalid& entry : invalid) {
      Json object = Json::object();
      object["feature"] = entry.Feature;
      object["index"] = entry.Index;
      object["reason"] = entry.Reason;
      entries.push_back(std::move(object));
    }
    result["invalid"] = std::move(entries);
    if (!warnings.empty()) result["warnings"] = Arr(warnings);
    return result;
  }
  // Reached when there were figures but none of the wanted kind, such as a length asked of a file
  // that has only polygons.
  if (objects.empty()) {
    return Missing(std::move(result), length ? "線がありません（面の周りの長さは perimeter で）"
                                             : "面の並びがありません（点・線だけのデータからは面積を出しません。"
                                               "点の並びを推測しません）");
  }
  result["method"] = method == Method::Plane ? "plane" : "geodesic";
  // Either zone or ellipsoid is present, never both, and PrintHuman tells the method by which one
  // it finds.
  if (method == Method::Plane) {
    result["zone"] = zone;
  } else {
    result["ellipsoid"] = EllipsoidName(ref.Datum);
  }
  result["count"] = objects.size();
  // The total is stored under the operation's own name, and Run and PrintHuman look it up by that
  // name.
  result[std::string(operation)] = RoundAway(total, 3);
  if (operation == "area") result["areaHa"] = RoundAway(total / 10000.0, 7);
  if (!warnings.empty()) result["warnings"] = Arr(warnings);
  result["features"] = std::move(objects);
  return result;
}

// The printed copy of a file object: figures removed or paged.
Json Reduced(Json file, bool perFeature, int offset, int limit) {
  // Takes the object by value, so the caller's full copy stays as it was. While TovcOpen::Running
  // is set, or for a file without figures, nothing is removed.
  if (TovcOpen::Running.load() || !file.contains("features")) return file;
  if (!perFeature) {
    file.erase("features");
    return file;
  }
  const std::size_t total = file["features"].size();
  if (total <= static_cast<std::size_t>(limit) && offset == 0) return file;
  // With 45 figures, offset 20 and limit 20, figures 20 to 39 counted from 0 are shown,
  // featuresTruncated is 5 and nextOffset is 40. An offset past the end gives an empty page
  // without those two keys.
  const std::size_t from = std::min(total, static_cast<std::size_t>(offset));
  const std::size_t shown = std::min(total - from, static_cast<std::size_t>(limit));
  Json page = Json::array();
  for (std::size_t i = from; i < from + shown; ++i) page.push_back(file["features"][i]);
  file["features"] = std::move(page);
  file["featuresTotal"] = total;
  file["featuresOffset"] = offset;
  if (from + shown < total) {
    file["featuresTruncated"] = total - from - shown;
    file["nextOffset"] = static_cast<std::size_t>(offset) + shown;
  }
  return file;
}

std::string NumberCell(const Json& value) { return JsonOut::Serialize(value); }

std::string Cell(const Json& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  // Missing and null members both give an empty cell, which lets area, perimeter and length share
  // one set of columns.
  if (found == object.end() || found->is_null()) return "";
  if (found->is_string()) return SpotCommands::Csv(found->get<std::string>());
  return SpotCommands::Csv(NumberCell(*found));
}

}  // namespace

// Returns the owner's name if the name ends in "(穴n)". For "12(穴3)" the scan back over the digits
// stops behind 穴, the two characters before it match, and "12" is left. "(穴1)" has no owner's name
// and "12(穴)" no number, so both are ordinary names.
std::optional<std::string> HoleName(std::string_view name) {
  if (name.empty() || name.back() != ')') return std::nullopt;
  // The code points before the final ")", with where each begins.
  std::vector<std::pair<char32_t, std::size_t>> points;
  for (std::size_t pos = 0; pos < name.size() - 1;) {
    // NextCodePoint moves pos on, so the start is saved first; as two arguments of one call their
    // order would not be certain.
    const std::size_t at = pos;
    points.emplace_back(support::NextCodePoint(name.substr(0, name.size() - 1), pos), at);
  }
  std::size_t k = points.size();
  while (k > 0 && u_charType(static_cast<UChar32>(points[k - 1].first)) == U_DECIMAL_DIGIT_NUMBER) --k;
  // k counts the characters before the digits. If it equals the size there were no digits, and
  // below 3 there is no room for a base, "(" and 穴; these tests come first so that the indexes
  // stay in range.
  if (k == points.size() || k < 3 || points[k - 1].first != U'穴' || points[k - 2].first != U'(') return std::nullopt;
  const std::string_view base = name.substr(0, points[k - 2].second);
  if (base.empty() || base.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(base);
}

// Brings a pair in the input's system to latitude and longitude, or gives nothing. Jp and UTM
// values are unprojected; all others are taken as latitude and longitude in that order.
std::optional<geodata::GeodeticPoint> ToGeo(const CoordRef& ref, double first, double second) {
  std::optional<geodata::GeodeticPoint> geo;
  if (ref.Zone.Kind == ZoneKind::Jp || ref.Zone.Kind == ZoneKind::Utm) {
    if (!std::isfinite(first) || !std::isfinite(second)) return std::nullopt;
    geo = SurveyCalc::Unproject(ref.Datum, ref.Zone, first, second);
  } else {
    geo = geodata::GeodeticPoint{first, second};
  }
  // Values out of range end here, whether they came from the file or from unprojecting, so the
  // callers can use the result without a test of their own.
  if (!geo || !geodata::GeoMath::IsValidGeographic(geo->Latitude, geo->Longitude)) return std::nullopt;
  return geo;
}

// Fills Plane and Geo side by side, so that the same index means the same vertex in both. One
// unreadable vertex gives no ring at all, because leaving it out would change the shape.
std::optional<Ring> MakeRing(const std::vector<geodata::GeoPointRecord>& vertices, const CoordRef& ref, int zone,
                             bool polygonRing) {
  Ring ring;
  ring.Plane.reserve(vertices.size());
  ring.Geo.reserve(vertices.size());
  const geodata::Zone measuring = geodata::Zone::Jp(zone);
  for (const geodata::GeoPointRecord& vertex : vertices) {
    const auto pair = vertex.InputPair(ref);
    if (!pair) return std::nullopt;
    const auto geo = ToGeo(ref, pair->first, pair->second);
    if (!geo) return std::nullopt;
    std::optional<PlanePoint> plane;
    if (IsPlaneZone(ref)) {
      // Coordinates already in a plane zone are kept as written; going through latitude and
      // longitude and back could alter the last digits.
      plane = PlanePoint{pair->first, pair->second};
    } else {
      plane = SurveyCalc::Project(ref.Datum, measuring, geo->Latitude, geo->Longitude);
    }
    if (!plane || !std::isfinite(plane->X) || !std::isfinite(plane->Y)) return std::nullopt;
    ring.Geo.push_back(*geo);
    ring.Plane.push_back(*plane);
  }
  // A polygon's repeated first vertex is dropped from both lists, and the closing edge is added
  // when measuring. A line keeps it, since it is measured open and would otherwise lose its last
  // edge. The size test keeps a single point from being emptied.
  if (polygonRing && ring.Plane.size() > 1 && ring.Plane.back() == ring.Plane.front()) {
    ring.Plane.pop_back();
    ring.Geo.pop_back();
  }
  return ring;
}

// Gives the reason a ring cannot be measured, starting with the label, or nothing if it passes. It
// looks at plane coordinates whichever method is used.
std::optional<std::string> CheckRing(const std::vector<PlanePoint>& plane, std::string_view label) {
  // Counts different points, as the number of vertices proves little: A, B, A, B has four but
  // encloses nothing.
  if (DistinctCount(plane, 3) < 3) return std::string(label) + "の点が 3 つ未満です";
  // A vertex repeated in a row adds an edge of no length, which would touch
  // its neighbours' neighbours and read as a crossing; it changes neither
  // area nor perimeter, so the test runs without such repeats.
  std::vector<PlanePoint> compact;
  compact.reserve(plane.size());
  for (const PlanePoint& p : plane) {
    if (compact.empty() || !(compact.back() == p)) compact.push_back(p);
  }
  while (compact.size() > 1 && compact.back() == compact.front()) compact.pop_back();
  if (SurveyCalc::SelfIntersects(compact)) return std::string(label) + "が自己交差しています";
  return std::nullopt;
}

double RingArea(const Ring& ring, Method method, const geodata::Ellipsoid& ellipsoid) {
  // The signed area depends on the direction in which the ring runs; the absolute value lets outer
  // rings and holes be drawn either way round.
  if (method == Method::Plane) return std::fabs(SurveyCalc::PlaneSignedArea(ring.Plane));
  return SurveyCalc::GeodesicPolygon(ellipsoid, ring.Geo).Area;
}

// With closed set, the edge from the last vertex back to the first is added. Polygon rings need
// this because MakeRing took away their closing vertex.
double RingPerimeter(const Ring& ring, Method method, const geodata::Ellipsoid& ellipsoid, bool closed) {
  if (method == Method::Plane) return SurveyCalc::PlanePerimeter(ring.Plane, closed);
  double sum = 0;
  const auto& geo = ring.Geo;
  for (std::size_t i = 1; i < geo.size(); ++i) {
    sum += SurveyCalc::Inverse(ellipsoid, geo[i - 1].Latitude, geo[i - 1].Longitude, geo[i].Latitude,
                               geo[i].Longitude)
               .Distance;
  }
  // The loop covers the edges between neighbours, two for a triangle, and this adds the third.
  // With just two points it would measure the same edge twice.
  if (closed && geo.size() > 2) {
    sum += SurveyCalc::Inverse(ellipsoid, geo.back().Latitude, geo.back().Longitude, geo.front().Latitude,
                               geo.front().Longitude)
               .Distance;
  }
  return sum;
}

// Even-odd test: counts the edges met going from the point towards larger X and flips the answer
// at each. For (5, 5) in a square from 0 to 10, the edge at X = 10 counts and the one at X = 0
// does not, so it is inside.
bool Inside(const std::vector<PlanePoint>& ring, double x, double y) {
  bool inside = false;
  const std::size_t n = ring.size();
  // j trails i by one and starts at the last vertex, which brings in the closing edge. For an
  // empty ring n - 1 wraps round, but the loop does not run.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[j];
    // The first comparison holds only if the ends lie on different sides of y, so it also protects
    // the division from equal Y values. Counting a vertex at exactly y on one side only keeps two
    // edges that meet there from being counted wrongly.
    if ((y < a.Y) != (y < b.Y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
  }
  return inside;
}

bool OnBoundary(const std::vector<PlanePoint>& ring, double x, double y) {
  // In the unit of the plane coordinates, metres, so a thousandth of a millimetre.
  constexpr double kTolerance = 1e-6;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[j];
    const double dx = a.X - b.X;
    const double dy = a.Y - b.Y;
    const double length = std::hypot(dx, dy);
    // A repeated vertex makes an edge of no length, which would divide by zero below; its
    // neighbours cover the same point.
    if (!(length > 0)) continue;
    // This is the distance to the endless line through the edge, so the range tests below are
    // needed as well: (15, 0) lies on the line of the edge from (0, 0) to (10, 0) but beyond its
    // end.
    if (std::fabs(dx * (y - b.Y) - dy * (x - b.X)) / length >= kTolerance) continue;
    if (x < std::min(a.X, b.X) - kTolerance || x > std::max(a.X, b.X) + kTolerance) continue;
    if (y < std::min(a.Y, b.Y) - kTolerance || y > std::max(a.Y, b.Y) + kTolerance) continue;
    return true;
  }
  return false;
}

// Marks the file as lacking its geometry. PrintHuman shows the label as missing information, and
// Run counts the file apart from the failed ones.
Json Missing(Json result, std::string_view reason) {
  result["status"] = "missing_parameters";
  Json item = Json::object();
  item["id"] = "geometry";
  item["label"] = reason;
  item["type"] = "string";
  item["required"] = true;
  Json missing = Json::array();
  missing.push_back(std::move(item));
  result["missing"] = std::move(missing);
  return result;
}

std::string S(const Json& object) {
  // A missing status becomes an empty text instead of an error. One and Run then treat the file as
  // not ok.
  const auto found = object.find("status");
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Joins the outcome of the shared check with the measurement. A file that fails the check keeps
// the check's own status and messages.
Json One(const std::string& path, std::string_view operation, Method method, const std::optional<CoordRef>& from,
         const std::optional<geodata::CrsSidecar>& sidecar) {
  // Measured while the check's session lives, so that the figures are read
  // where they are loaded instead of from a copy of the whole file; kept
  // only when the check then passes.
  std::optional<Json> measured;
  const Json check = ConvertCommand::CheckFile(
      path,
      [&](session::FileConversionSession& session) {
        // Without a coordinate system the numbers have no meaning to measure; the check's answer
        // is returned alone.
        if (session.InputCRSIsUnset()) return;
        const bool csv = session.InputFormat == geodata::GeoFileFormat::Csv;
        // Declared before loaded, which may refer to it, so it lives until Measure returns. The
        // other formats are read straight from the session.
        const geodata::GeoFeatureSet resolved = csv ? session.InputFeatureSetForMap() : geodata::GeoFeatureSet{};
        const Loaded loaded{session.EffectiveInputRef(), session.InputFormat == geodata::GeoFileFormat::Sima,
                            csv ? resolved : session.InputFeatures};
        Json start = Json::object();
        start["status"] = "ok";
        measured = Measure(std::move(start), loaded, operation, method);
      },
      from, sidecar);
  Json result = Json::object();
  result["file"] = check.value("file", path);
  result["status"] = S(check);
  for (const char* key : {"format", "inputCrs", "missing", "hint", "error"}) {
    if (check.contains(key)) result[key] = check[key];
  }
  // The measurement was made before the check had finished, so it is dropped here if the check did
  // not pass.
  if (S(result) != "ok" || !measured) return result;
  // Measure's status replaces the check's "ok", which is how invalid_input and missing geometry
  // reach the caller.
  for (auto& [key, value] : measured->items()) result[key] = std::move(value);
  return result;
}

std::string Unit(std::string_view operation, double value) {
  if (operation == "area") return F(3, value) + " m²（" + F(4, value / 10000.0) + " ha）";
  return F(3, value) + " m";
}

Json Arr(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

void PrintHuman(std::string_view operation, const Json& files, const Json& summary, bool perFeature,
                const std::optional<std::string>& outPath) {
  std::ostream& out = TovcConsole::Out();
  const std::string key(operation);
  const std::string label = operation == "area" ? "面積" : operation == "perimeter" ? "周長" : "長さ";
  for (const Json& file : files) {
    const std::string name = file.value("file", "");
    const std::string status = S(file);
    if (status == "ok") {
      std::string method;
      if (file.contains("zone")) {
        method = std::string(operation == "area" ? "座標面積" : "平面") + "・" +
                 std::to_string(file["zone"].get<int>()) + "系";
      } else {
        method = "楕円体面上・" + file.value("ellipsoid", "");
      }
      out << "✓ " << name << ": " << label << " " << Unit(operation, file[key].get<double>()) << "（"
          << file["count"].get<std::size_t>() << " 図形・" << method << "）\n";
      if (perFeature && file.contains("features")) {
        const Json& features = file["features"];
        std::size_t shown = 0;
        for (const Json& figure : features) {
          // Ends after 20 figures; the line after the loop tells how many more there are.
          if (shown++ == kHumanFigures) break;
          out << "    " << figure["index"].get<int>() << " " << figure["name"].get<std::string>() << ": "
              << Unit(operation, figure[key].get<double>());
          if (figure.value("holes", 0) > 0) out << "（穴 " << figure["holes"].get<int>() << "）";
          out << "\n";
        }
        if (features.size() > kHumanFigures) {
          out << "    …ほか " << features.size() - kHumanFigures << " 図形（全件は --out <file>）\n";
        }
      }
    } else if (status == "missing_parameters") {
      std::vector<std::string> labels;
      for (const Json& item : file.value("missing", Json::array())) {
        const std::string text = item.value("label", "");
        if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(text);
      }
      out << "△ " << name << " 足りない情報: " << support::JoinTexts(labels, "・") << "\n";
      if (file.contains("hint") && file["hint"].is_string()) out << "    → " << file["hint"].get<std::string>() << "\n";
    } else if (status == "invalid_input") {
      for (const Json& entry : file["invalid"]) {
        out << "✕ " << name << " 図形 " << entry["index"].get<int>() << "「" << entry["feature"].get<std::string>()
            << "」: " << entry["reason"].get<std::string>() << "\n";
      }
    } else {
      out << "✕ " << name << " " << (file.contains("error") && file["error"].is_string() ? file["error"].get<std::string>() : "")
          << "\n";
    }
    // Outside the status branches, so that warnings are also shown for a file that was rejected.
    for (const Json& warning : file.value("warnings", Json::array())) {
      out << "    注意: " << warning.get<std::string>() << "\n";
    }
  }
  // For a single file the total would just repeat the line above.
  if (files.size() > 1) {
    out << "合計: " << Unit(operation, summary[key].get<double>()) << "（" << summary["ok"].get<int>() << " ファイル・"
        << summary["features"].get<std::int64_t>() << " 図形）\n";
  }
  if (outPath) out << "全件: " << *outPath << "\n";
}

// Writes one row per figure under a fixed heading of ten columns. Files that were not measured
// have no features and leave no row, so their failure shows only in the other outputs.
std::string CsvText(const Json& files) {
  std::string text = "\xEF\xBB\xBF";
  text += "ファイル,番号,名前,種類,レイヤ,面積(m2),面積(ha),周長(m),長さ(m),穴\n";
  for (const Json& file : files) {
    const auto features = file.find("features");
    if (features == file.end()) continue;
    const std::string fileCell = Cell(file, "file");
    for (const Json& figure : *features) {
      text += fileCell;
      for (const char* key : {"index", "name", "kind", "layer", "area", "areaHa", "perimeter", "length", "holes"}) {
        text += ',';
        text += Cell(figure, key);
      }
      text += '\n';
    }
  }
  return text;
}

void WriteOut(const std::string& path, const Json& envelope) {
  // Anything but .json becomes CSV; Run has already refused endings other than these two.
  if (support::ToLowerInvariant(path).ends_with(".json")) {
    OutputFile::Write(path, std::string_view(JsonOut::Serialize(envelope)));
  } else {
    OutputFile::Write(path, std::string_view(CsvText(envelope["files"])));
  }
}

}  // namespace GeometryCommand

// Runs in numbered steps so that mistakes in the options surface before the work is done and the
// result is written before it is printed.
int GeometryCommand::Run(const TovcArgs& args, const std::vector<std::string>& positionals) {
  // Step 1.
  args.Allow("geometry", {"--method", "--out", "--per-feature", "--from", "--in-acrs", "--offset", "--limit"});
  const int offset = Paging::Offset(args);
  const int limit = Paging::Limit(args, kDefaultLimit);
  // Steps 2 to 5: usage errors before any file is read.
  if (positionals.size() < 2) {
    throw UsageException(
        "tovc geometry area|perimeter|length \"<ファイル>\"… [--method plane|geodesic] [--per-feature] "
        "[--out <file.csv|json>]");
  }
  const std::string& operation = positionals[0];
  if (operation != "area" && operation != "perimeter" && operation != "length") {
    throw UsageException("知らない計算です: geometry " + operation + "（area・perimeter・length）");
  }
  const std::string methodText = support::ToLowerInvariant(args.Option("--method").value_or("plane"));
  if (methodText != "plane" && methodText != "geodesic") {
    throw UsageException("--method は plane（座標面積）か geodesic（楕円体面上）です");
  }
  const Method method = methodText == "plane" ? Method::Plane : Method::Geodesic;
  const std::optional<std::string> out = args.Option("--out");
  // The target is checked before anything is measured, so a long run does not end with a file that
  // may not be written. The sandbox test comes before the look at whether the file exists.
  if (out) {
    const std::string lower = support::ToLowerInvariant(*out);
    if (!lower.ends_with(".csv") && !lower.ends_with(".json")) {
      throw UsageException("--out は .csv か .json のファイルです");
    }
    TovcSandbox::Check(*out, "出力");
    OutputFile::RefuseExisting(*out);
  }
  // Step 6.
  std::optional<CoordRef> from;
  if (const auto text = args.Option("--from")) from = CrsArg::Parse(*text);
  std::optional<geodata::CrsSidecar> sidecar;
  if (const auto path = args.Option("--in-acrs")) sidecar = ConvertCommand::ReadAcrs(*path, "--in-acrs");
  // Step 7.
  const std::vector<std::string> patterns(positionals.begin() + 1, positionals.end());
  const auto inputs = ConvertCommand::ExpandInputs(patterns, args.Json(), "geometry");
  if (!inputs) return 2;
  // Step 8.
  (void)engine::EngineService::Initialize();
  Json files = Json::array();
  for (const std::string& input : *inputs) files.push_back(One(input, operation, method, from, sidecar));

  // Step 9.
  int ok = 0, missing = 0, invalid = 0, failed = 0;
  std::int64_t features = 0;
  double total = 0;
  for (const Json& file : files) {
    const std::string status = S(file);
    if (status == "ok") {
      ++ok;
      features += file["count"].get<std::int64_t>();
      total += file[operation].get<double>();
    } else if (status == "missing_parameters") {
      ++missing;
    } else if (status == "invalid_input") {
      ++invalid;
    } else if (status == "failed") {
      ++failed;
    }
  }
  // Derived by subtraction and not as invalid plus failed, so a file with any other status still
  // counts against the exit code.
  const int rest = static_cast<int>(files.size()) - ok - missing;
  // All files ok gives 0. Two ok and one missing give 3, two ok and one invalid give 5, and
  // nothing but invalid or failed files gives 1. A missing file next to a failed one also gives 5.
  const int exitCode = rest <= 0 ? (missing > 0 ? 3 : 0) : (ok + missing > 0 ? 5 : 1);

  // Step 10.
  Json summary = Json::object();
  summary["files"] = files.size();
  summary["ok"] = ok;
  summary["missing"] = missing;
  summary["invalid"] = invalid;
  summary["failed"] = failed;
  summary["features"] = features;
  summary[operation] = RoundAway(total, 3);
  if (operation == "area") summary["areaHa"] = RoundAway(total / 10000.0, 7);
  Json envelope = JsonOut::Envelope("geometry", exitCode);
  // A single file passes its own status on. Several files with a failure among them are "partial",
  // even when none of them succeeded; the exit code tells the two apart.
  envelope["status"] = exitCode == 0   ? std::string("ok")
                       : exitCode == 3 ? std::string("missing_parameters")
                       : files.size() == 1 ? S(files[0])
                                           : std::string("partial");
  envelope["operation"] = operation;
  envelope["method"] = methodText;
  envelope["summary"] = summary;
  envelope["files"] = files;

  // Step 11: the file first, so a failure to write it prints nothing.
  std::optional<std::string> outFull;
  if (out) {
    // Takes the envelope before it is reduced, so the file holds all figures even without
    // --per-feature or with a page chosen.
    WriteOut(*out, envelope);
    outFull = FullPath(*out);
  }
  // Step 12.
  const bool perFeature = args.HasFlag("--per-feature");
  if (args.Json()) {
    // Paging works on a copy and applies to each file separately: the same offset and limit are
    // used in all of them.
    Json printed = envelope;
    for (Json& file : printed["files"]) file = Reduced(std::move(file), perFeature, offset, limit);
    if (outFull) printed["out"] = *outFull;
    JsonOut::Print(printed);
  } else {
    PrintHuman(operation, files, summary, perFeature, outFull);
  }
  return exitCode;
}

}  // namespace tovc
