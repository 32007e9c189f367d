/*
 * Flattens converted features into points and builds the labelled texts that accompany them.
 * Points walks the features and lets AppendVertices copy and name the vertices, leaving out
 * features whose vertices are already points. The feature form of Annotations takes its
 * coordinates from the first vertex through the point form, then adds the geometry row. Complete
 * features are selected by the header's ForEachCompleteFeature, which both the copying and the
 * counting method use.
 */
#include "geodata/ConversionResult.h"

#include <algorithm>
#include <cmath>

#include "support/FixedDecimal.h"

namespace geodata {
namespace {

// Two NaN values count as equal here, so a record holding NaN still equals its own copy; a plain
// comparison would deny that.
bool SameNumber(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

std::string F3(double v) { return support::FormatCoordinate(v, 3); }
std::string F9(double v) { return support::FormatCoordinate(v, 9); }
std::string F3OrDash(const std::optional<double>& v) { return v ? F3(*v) : "-"; }
std::string F9OrDash(const std::optional<double>& v) { return v ? F9(*v) : "-"; }

// The search resumes behind each match in the source, so inserted text is not searched again. The
// text to find must not be empty, or pos would never advance.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = s.find(from, pos);
    if (at == std::string::npos) break;
    out.append(s, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(s, pos);
  s = std::move(out);
}

}  // namespace

bool CoordinateValue::operator==(const CoordinateValue& o) const {
  return SameNumber(Latitude, o.Latitude) && SameNumber(Longitude, o.Longitude) && SameNumber(X, o.X) &&
         SameNumber(Y, o.Y) && SameNumber(EllipsoidalHeight, o.EllipsoidalHeight) &&
         SameNumber(GeoidHeight, o.GeoidHeight) && GeoidModel == o.GeoidModel && Ref == o.Ref &&
         ZoneNumber == o.ZoneNumber && SameNumber(PassedOrthometricHeight, o.PassedOrthometricHeight);
}

std::optional<double> CoordinateValue::OrthometricHeight() const {
  // The computed height wins over the passed one: 50.0 ellipsoidal and 36.5 geoid give 13.5. With
  // either missing, the passed height is returned, which may be none.
  if (EllipsoidalHeight && GeoidHeight) return *EllipsoidalHeight - *GeoidHeight;
  return PassedOrthometricHeight;
}

void ConvertedFeature::AppendVertices(std::vector<ConvertedPoint>& out) const {
  const bool nameAfterFeature = Geometry.Kind != GeometryKind::Point;
  std::size_t position = 0;
  Geometry.ForEachVertex([&](const ConvertedPoint& p) {
    // Named vertices are counted too, so an unnamed third vertex of "road" becomes "road#3" even
    // if the first two have names.
    ++position;
    out.push_back(p);
    if (nameAfterFeature && p.Source.Name.empty()) {
      std::string& name = out.back().Source.Name;
      // Room for "#" and the up to 20 digits of a 64-bit position.
      name.reserve(Source.Name.size() + 21);
      name.append(Source.Name).append("#").append(std::to_string(position));
    }
  });
}

std::vector<ConvertedPoint> ConvertedFeature::Vertices() const {
  std::vector<ConvertedPoint> all;
  all.reserve(Geometry.VertexCount());
  AppendVertices(all);
  return all;
}

std::optional<ConvertedPoint> ConvertedFeature::Representative() const {
  std::optional<ConvertedPoint> first;
  Geometry.ForEachVertex([&first](const ConvertedPoint& p) {
    if (!first) first = p;
  });
  return first;
}

// Counts first so that the vector is allocated once. Both walks must apply the same filter, or the
// reserved size no longer matches.
std::vector<ConvertedPoint> ConversionResultSet::Points() const {
  std::size_t count = 0;
  Features.ForEach([&count](const ConvertedFeature& f) {
    if (!f.Source.VerticesArePoints) count += f.Geometry.VertexCount();
  });
  std::vector<ConvertedPoint> points;
  points.reserve(count);
  Features.ForEach([&points](const ConvertedFeature& f) {
    if (!f.Source.VerticesArePoints) f.AppendVertices(points);
  });
  return points;
}

bool ConversionResultSet::HasNonPointFeaturesToFlatten() const {
  bool found = false;
  Features.ForEach([&found](const ConvertedFeature& f) {
    // Assigned, not accumulated: the walk has to stop at the first hit, or a later feature would
    // overwrite the result.
    found = f.Geometry.Kind != GeometryKind::Point && !f.Source.VerticesArePoints;
    return !found;
  });
  return found;
}

std::vector<ConvertedFeature> ConversionResultSet::CompleteFeatures() const {
  std::vector<ConvertedFeature> complete;
  ForEachCompleteFeature([&complete](const ConvertedFeature& f) { complete.push_back(f); });
  return complete;
}

std::size_t ConversionResultSet::CompleteFeatureCount() const {
  std::size_t n = 0;
  ForEachCompleteFeature([&n](const ConvertedFeature&) { ++n; });
  return n;
}

std::vector<Annotation> ConversionResultSet::Annotations(const ConvertedPoint& point,
                                                         std::optional<geodata::Ccq> ccq) const {
  std::vector<Annotation> out;
  out.reserve(OutputRefs.size() + 2);
  // Without an input pair for this reference the input row is left out.
  if (auto pair = point.Source.InputPair(InputRef)) {
    bool projected = InputRef.IsProjected();
    auto fmt = projected ? F3 : F9;
    out.emplace_back("入力（" + InputRef.DisplayName(std::nullopt) + "）",
                     fmt(pair->first) + ", " + fmt(pair->second));
  }
  for (std::size_t i = 0; i < OutputRefs.size(); ++i) {
    // A point may have fewer values than there are references, or an empty one; that reference
    // then gets no row.
    if (i >= point.Values.size() || !point.Values[i]) continue;
    const CoordinateValue& v = *point.Values[i];
    const CoordRef& r = OutputRefs[i];
    std::string text;
    if (r.IsProjected()) {
      text = "X=" + F3OrDash(v.X) + ", Y=" + F3OrDash(v.Y);
    } else {
      text = F9OrDash(v.Latitude) + ", " + F9OrDash(v.Longitude);
    }
    if (v.EllipsoidalHeight) text += " / ellH=" + F3(*v.EllipsoidalHeight);
    // Zone 0 means none, so an auto reference is labelled "系auto"; zone 9 gives "9系(auto)".
    std::optional<std::int32_t> zone;
    if (v.ZoneNumber > 0) zone = v.ZoneNumber;
    out.emplace_back(r.DisplayName(zone), std::move(text));
  }
  out.emplace_back("CCQ", CcqValue(ccq ? *ccq : point.Ccq));
  return out;
}

std::vector<Annotation> ConversionResultSet::Annotations(const ConvertedFeature& feature) const {
  const ConvertedPoint* first = nullptr;
  feature.Geometry.ForEachVertex([&first](const ConvertedPoint& p) {
    // The pointer is used after the walk, so it must refer to a vertex stored in Geometry, not to
    // a temporary.
    if (first == nullptr) first = &p;
  });
  if (first == nullptr) return {{"CCQ", CcqValue(feature.Ccq)}};
  // The feature's own quality replaces that of its first vertex, which supplies only the
  // coordinates.
  std::vector<Annotation> out = Annotations(*first, feature.Ccq);
  if (feature.Geometry.Kind != GeometryKind::Point) {
    out.insert(out.begin(), Annotation{"幾何", feature.Geometry.KindName() + " " +
                                                   std::to_string(feature.Geometry.VertexCount()) + "頂点"});
  }
  return out;
}

std::string ConversionResultSet::CcqValue(const geodata::Ccq& ccq) {
  std::string s = ccq.DisplayPlain();
  // The label already says CCQ. The word can follow the "[注意] " prefix, so it is cut out wherever
  // it stands.
  ReplaceAll(s, "CCQ ", "");
  return s;
}

// Opening brackets become separators and closing ones vanish: "WGS84 / UTM 54N(auto)" gives
// "WGS84_UTM_54N_auto".
std::string ConversionResultSet::GisFieldName(std::string_view text) {
  std::string s(text);
  ReplaceAll(s, " / ", "_");
  ReplaceAll(s, "（", "_");
  ReplaceAll(s, "）", "");
  ReplaceAll(s, "(", "_");
  ReplaceAll(s, ")", "");
  ReplaceAll(s, "/", "_");
  ReplaceAll(s, " ", "_");
  ReplaceAll(s, "\u3000", "_");
  // Collapses runs in one pass, the same as replacing "__" until none is left.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Comparing bytes is enough, since "_" never occurs inside a multibyte UTF-8 character.
    if (c == '_' && !out.empty() && out.back() == '_') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace geodata
