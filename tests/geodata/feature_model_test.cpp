/*
 * Checks the data model from input to annotation: point records are wrapped into features and
 * sets, geometries are mapped to converted points, and a result set turns those into flat points,
 * complete features and display columns. Geometry is the shared container, and its Map and
 * AllVertices carry the vertices from one stage to the next. Much of what is checked concerns
 * precedence, such as which coordinate pair, name, height or CCQ wins when several are present.
 * The tests build their own records and share only two constant references.
 */
#include "geodata/ConversionResult.h"
#include "geodata/GeoFeature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace geodata;

namespace {

GeoPointRecord Named(std::string name) {
  GeoPointRecord p;
  p.Name = std::move(name);
  return p;
}

// Leaves the name empty and X and Y unset, so tests can add a plane pair to see which pair is
// chosen.
GeoPointRecord LatLon(double lat, double lon) {
  GeoPointRecord p;
  p.Lat = lat;
  p.Lon = lon;
  return p;
}

const CoordRef kJp9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kGeo{Datum::Jgd2011, Zone::Geographic};

TEST(GeoPointRecordTest, WithoutNonFiniteAndEquality) {
  GeoPointRecord p;
  p.Height = std::numeric_limits<double>::infinity();
  p.Lat = NAN;
  p.X = 12.5;
  // Infinity and NaN both become unset fields, while the finite X comes through unchanged.
  GeoPointRecord f = p.WithoutNonFinite();
  EXPECT_FALSE(f.Height);
  EXPECT_FALSE(f.Lat);
  EXPECT_EQ(f.X, 12.5);
  GeoPointRecord copy = p;
  EXPECT_EQ(copy, p);  // NaN equals NaN here
  GeoPointRecord other = p;
  // An unset latitude is not the same as a NaN latitude, so the records differ although
  // WithoutNonFinite would make them alike.
  other.Lat.reset();
  EXPECT_NE(other, p);
}

TEST(GeoPointRecordTest, InputPair) {
  using Pair = std::optional<std::pair<double, double>>;
  // A plane reference prefers X and Y, but falls back to latitude and longitude when those are the
  // only complete pair.
  EXPECT_EQ(LatLon(35, 139).InputPair(kJp9), Pair({35, 139}));
  GeoPointRecord xOnly;
  xOnly.X = 1;
  xOnly.Lon = 139;
  // X and Lon belong to different pairs. Half of one is never completed with half of the other,
  // whatever the reference.
  EXPECT_EQ(xOnly.InputPair(kJp9), std::nullopt);
  EXPECT_EQ(xOnly.InputPair(kGeo), std::nullopt);
  GeoPointRecord both = LatLon(35, 139);
  both.X = -100;
  both.Y = 200;
  // With both pairs complete the reference decides: geographic takes 35, 139 and plane takes -100,
  // 200.
  EXPECT_EQ(both.InputPair(kGeo), Pair({35, 139}));
  EXPECT_EQ(both.InputPair(kJp9), Pair({-100, 200}));
  GeoPointRecord planeOnly;
  planeOnly.X = 1;
  planeOnly.Y = 2;
  EXPECT_EQ(planeOnly.InputPair(kGeo), Pair({1, 2}));
}

TEST(GeoFeatureRecordTest, PointRecord) {
  GeoFeatureRecord line(Geometry<GeoPointRecord>::Line({Named("a"), Named("b")}), "L");
  EXPECT_FALSE(line.PointRecord());

  GeoFeatureRecord named(Geometry<GeoPointRecord>::Point(Named("B")), "A");
  // The point's own name goes before the feature's name. The feature's name "A" and its source
  // fields only fill in where the point has none, as the next case shows.
  EXPECT_EQ(named.PointRecord()->Name, "B");

  GeoFeatureRecord unnamed(Geometry<GeoPointRecord>::Point(GeoPointRecord{}), "A", {}, std::nullopt,
                           {"1", "2"});
  auto p = unnamed.PointRecord();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Name, "A");
  EXPECT_EQ(*p->SourceFields, (std::vector<std::string>{"1", "2"}));

  // Name and source fields are filled in separately: an empty name does not cause the point's own
  // fields to be replaced by the feature's.
  GeoPointRecord withFields = Named("");
  withFields.SourceFields = std::vector<std::string>{"own"};
  GeoFeatureRecord keeps(Geometry<GeoPointRecord>::Point(withFields), "A", {}, std::nullopt, {"feature"});
  EXPECT_EQ(*keeps.PointRecord()->SourceFields, std::vector<std::string>{"own"});
}

TEST(GeoFeatureRecordTest, FromPointCopiesAttributesAndFields) {
  GeoPointRecord p = Named("P1");
  p.Attributes = AttributeMap{{"k", "v"}};
  p.SourceFields = std::vector<std::string>{"P1", "1"};
  GeoFeatureRecord f(p);
  EXPECT_EQ(f.Name, "P1");
  EXPECT_EQ(f.Geometry.Kind, GeometryKind::Point);
  EXPECT_EQ(f.Geometry.Coordinates, std::vector<GeoPointRecord>{p});
  // The feature holds its own copy of the attributes, so editing them must leave the point's "v"
  // as it was.
  f.Attributes.Set("k", "changed");
  EXPECT_EQ(*p.Attributes->Find("k"), "v");
  EXPECT_EQ(f.SourceFields, (std::vector<std::string>{"P1", "1"}));
  EXPECT_FALSE(f.Layer);
}

TEST(GeoFeatureSetTest, SummaryAndPoints) {
  GeoFeatureSet set;
  set.Features.emplace_back(Geometry<GeoPointRecord>::MultiPoint({Named("a")}), "m");
  set.Features.emplace_back(Geometry<GeoPointRecord>::Polygon({Named("a"), Named("b"), Named("c")}), "p1");
  set.Features.emplace_back(Geometry<GeoPointRecord>::Polygon({Named("a")}), "p2");
  // The summary counts features, not vertices, and puts a multi-point under the same label as a
  // point. Kinds with no features are left out, so no line entry appears here.
  EXPECT_EQ(set.GeometrySummary(), "点 1・面 2");
  EXPECT_TRUE(set.HasNonPointFeatures());
  // Points() returns single-point features only; the multi-point is left out although it has just
  // one vertex.
  EXPECT_TRUE(set.Points().empty());
  // 1 vertex in the multi-point, 3 in the first polygon and 1 in the second.
  EXPECT_EQ(set.VertexCount(), 5u);

  std::vector<GeoPointRecord> pts;
  for (int i = 0; i < 12; ++i) pts.push_back(Named("p" + std::to_string(i)));
  // Each of the 12 records becomes a point feature of its own, and Points() gives them back in the
  // same order.
  GeoFeatureSet mixed(pts);
  for (int i = 0; i < 3; ++i) mixed.Features.emplace_back(Geometry<GeoPointRecord>::MultiLine({{Named("x")}}), "l");
  EXPECT_EQ(mixed.GeometrySummary(), "点 12・線 3");
  ASSERT_EQ(mixed.Points().size(), 12u);
  EXPECT_EQ(mixed.Points()[11].Name, "p11");

  GeoFeatureSet oneMultiPoint;
  oneMultiPoint.Features.emplace_back(Geometry<GeoPointRecord>::MultiPoint({Named("a")}), "m");
  EXPECT_TRUE(oneMultiPoint.HasNonPointFeatures());

  GeoFeatureSet only(pts);
  EXPECT_FALSE(only.HasNonPointFeatures());
  EXPECT_EQ(GeoFeatureSet().GeometrySummary(), "0件");
  EXPECT_EQ(GeoFeatureSet().SkippedCount, 0);
}

TEST(GeometryTest, AllVerticesAndMap) {
  std::vector<GeoPointRecord> outer, hole;
  for (int i = 0; i < 5; ++i) outer.push_back(Named("o" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) hole.push_back(Named("h" + std::to_string(i)));
  auto g = Geometry<GeoPointRecord>::Polygon(outer, {hole});
  auto all = g.AllVertices();
  // The outer ring comes first and the holes follow: 5 + 4 = 9 vertices, so index 5 is the first
  // hole vertex.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front().Name, "o0");
  EXPECT_EQ(all[5].Name, "h0");

  // Map may change the vertex type, here from record to string, but it keeps the kind and the ring
  // structure. A polygon lives in Polygons alone, which is why Coordinates and Lines stay empty.
  auto mapped = g.Map([](const GeoPointRecord& p) { return p.Name + "!"; });
  EXPECT_EQ(mapped.Kind, GeometryKind::Polygon);
  ASSERT_EQ(mapped.Polygons.size(), 1u);
  EXPECT_EQ(mapped.Polygons[0].Outer.size(), 5u);
  ASSERT_EQ(mapped.Polygons[0].Holes.size(), 1u);
  EXPECT_EQ(mapped.Polygons[0].Holes[0].back(), "h3!");
  EXPECT_TRUE(mapped.Coordinates.empty());
  EXPECT_TRUE(mapped.Lines.empty());

  auto multi = Geometry<int>::MultiLine({{1, 2}, {3}});
  EXPECT_EQ(multi.AllVertices(), (std::vector<int>{1, 2, 3}));
  // Holes stay with their own polygon: the first gives 1, 2 and its hole 3, and only then comes
  // the 4 of the second.
  auto mp = Geometry<int>::MultiPolygon({PolygonRings<int>{{1, 2}, {{3}}}, PolygonRings<int>{{4}, {}}});
  EXPECT_EQ(mp.AllVertices(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(GeometryTest, KindName) {
  const char* names[] = {"点", "複数点", "線", "複数線", "面", "複数面"};
  // The enumeration values 0 to 5 serve as the index, so reordering GeometryKind breaks this
  // check. The value 6 lies outside it and must throw.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(KindName(static_cast<GeometryKind>(k)), names[k]);
  EXPECT_THROW(KindName(static_cast<GeometryKind>(6)), std::invalid_argument);
}

TEST(AttributeMapTest, KeepsInsertionOrder) {
  AttributeMap m;
  m.Set("z", "1");
  m.Set("a", "2");
  // Setting an existing key replaces the value but keeps its place, so "z" stays ahead of "a".
  // TryAdd leaves an existing key alone and returns false.
  m.Set("z", "3");
  EXPECT_FALSE(m.TryAdd("a", "x"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(*m.Find("z"), "3");
  EXPECT_EQ(m.Find("Z"), nullptr);  // ordinal keys
  EXPECT_TRUE(m.Remove("z"));
  // "a" moved up one place when "z" was removed, and a lookup must still find it.
  EXPECT_EQ(*m.Find("a"), "2");
  // A key that was removed and set again counts as new and goes to the end.
  m.Set("z", "4");
  EXPECT_EQ(m.begin()->first, "a");

  GeoFeatureRecord f;
  f.Attributes.Set("z", "");
  f.Attributes.Set("a", "");
  EXPECT_EQ(f.Attributes.begin()->first, "z");
}

// Gives the point a WGS84 latitude on top of its source, unlike the bare ConvertedPoint that
// stands for a failed vertex below.
ConvertedPoint Converted(std::string name) {
  ConvertedPoint p{Named(std::move(name))};
  p.Wgs84Latitude = 35;
  return p;
}

TEST(ConvertedFeatureTest, VerticesAreNamedAfterTheFeature) {
  GeoFeatureRecord src(Geometry<GeoPointRecord>::Line({Named(""), Named("P2"), Named("")}), "L");
  ConvertedFeature f(src, src.Geometry.Map([](const GeoPointRecord& p) { return ConvertedPoint(p); }));
  auto v = f.Vertices();
  ASSERT_EQ(v.size(), 3u);
  // Unnamed vertices get the feature's name and their position counted from 1. Named vertices use
  // up a number too, so the third one is L#3 and not L#2.
  EXPECT_EQ(v[0].Source.Name, "L#1");
  EXPECT_EQ(v[1].Source.Name, "P2");
  EXPECT_EQ(v[2].Source.Name, "L#3");
  // The feature's own points keep their names.
  EXPECT_EQ(f.Geometry.Coordinates[0].Source.Name, "");
  // Representative() gives the first point as stored, without the generated name.
  EXPECT_EQ(f.Representative()->Source.Name, "");

  GeoFeatureRecord pt(Geometry<GeoPointRecord>::Point(Named("")), "P");
  ConvertedFeature pf(pt, Geometry<ConvertedPoint>::Point(ConvertedPoint(Named(""))));
  // A single point is not numbered, so its name stays empty instead of becoming "P#1".
  EXPECT_EQ(pf.Vertices()[0].Source.Name, "");
  EXPECT_FALSE(ConvertedFeature().Representative());
}

TEST(ConversionResultSetTest, PointsAndCompleteFeatures) {
  ConversionResultSet set;
  GeoFeatureRecord line(Geometry<GeoPointRecord>::Line({Named("a"), Named("b")}), "L");
  ConvertedFeature failed(line, Geometry<ConvertedPoint>::Line({Converted("a"), ConvertedPoint(Named("b"))}));
  failed.FailedVertexCount = 1;
  GeoFeatureRecord parcel(Geometry<GeoPointRecord>::Polygon({Named("1"), Named("2"), Named("3")}), "parcel");
  // The flag says that the parcel's vertices also exist as point features, here point "1", so
  // flattening must not list them a second time.
  parcel.VerticesArePoints = true;
  ConvertedFeature parcelF(parcel, Geometry<ConvertedPoint>::Polygon({Converted("1"), Converted("2"), Converted("3")}));
  GeoFeatureRecord point(Geometry<GeoPointRecord>::Point(Named("1")), "1");
  ConvertedFeature pointF(point, Geometry<ConvertedPoint>::Point(Converted("1")));
  set.Features = {failed, parcelF, pointF};

  auto points = set.Points();
  // Two vertices of the line and the single point, with nothing from the parcel. The vertex that
  // failed to convert is still listed.
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].Source.Name, "a");
  EXPECT_FALSE(points[1].IsConverted());
  EXPECT_EQ(points[2].Source.Name, "1");
  auto complete = set.CompleteFeatures();
  // The line drops out because one of its vertices failed; the parcel and the point remain.
  ASSERT_EQ(complete.size(), 2u);
  EXPECT_EQ(complete[0].Source.Name, "parcel");
  EXPECT_TRUE(set.HasNonPointFeaturesToFlatten());
  // The parcel alone does not count as something to flatten, because its vertices are already
  // points.
  set.Features = {parcelF, pointF};
  EXPECT_FALSE(set.HasNonPointFeaturesToFlatten());
}

TEST(ConversionResultSetTest, GisFieldNameAndCcqValue) {
  // Spaces, slashes and brackets become underscores, and a run of them gives just one. A closing
  // bracket at the end leaves nothing behind, while an opening bracket at the start leaves a
  // leading underscore.
  EXPECT_EQ(ConversionResultSet::GisFieldName("JGD2011 / 9系（X）"), "JGD2011_9系_X");
  EXPECT_EQ(ConversionResultSet::GisFieldName("a  b"), "a_b");
  EXPECT_EQ(ConversionResultSet::GisFieldName("(a)/b\u3000c"), "_a_b_c");
  EXPECT_EQ(ConversionResultSet::GisFieldName("a___b"), "a_b");
  EXPECT_EQ(ConversionResultSet::GisFieldName(""), "");
  // The warning mark appears when the first number is below the second, as in 6/8. 0/0 shows
  // dashes and the "no correction" text.
  EXPECT_EQ(ConversionResultSet::CcqValue(Ccq{6, 8}), "[注意] 6/8");
  EXPECT_EQ(ConversionResultSet::CcqValue(Ccq{8, 8}), "8/8");
  EXPECT_EQ(ConversionResultSet::CcqValue(Ccq{0, 0}), "-/-（補正なし）");
}

TEST(ConversionResultSetTest, AnnotationsOfALine) {
  ConversionResultSet set;
  set.InputRef = kJp9;
  set.OutputRefs = {CoordRef{Datum::Wgs84, Zone::Geographic}, CoordRef{Datum::Jgd2024, Zone::UtmAuto}};
  GeoPointRecord first;
  first.X = -35367.23;
  first.Y = -5995.185;
  ConvertedPoint p0(first);
  CoordinateValue geo(set.OutputRefs[0]);
  geo.Latitude = 35.6812;
  geo.Longitude = 139.7671;
  geo.EllipsoidalHeight = 50;
  CoordinateValue utm(set.OutputRefs[1]);
  utm.X = 3949290.0134;
  utm.Y = 388433.3746;
  utm.ZoneNumber = 54;
  p0.Values = {geo, utm};
  p0.Ccq = Ccq{1, 4};
  GeoFeatureRecord src(Geometry<GeoPointRecord>::Line({first, Named(""), Named("")}), "L");
  ConvertedFeature f(src, Geometry<ConvertedPoint>::Line({p0, ConvertedPoint(Named("")), ConvertedPoint(Named(""))}));
  f.Ccq = Ccq{4, 4};

  // The geometry column comes first, then the input, one column per output reference and the CCQ.
  // Coordinates are those of the first vertex, while the CCQ is the feature's 4/4 and not that
  // vertex's 1/4. Plane values get 3 decimals and degrees 9, so 388433.3746 becomes 388433.375.
  // The automatic UTM zone is shown as 54N from the value's ZoneNumber.
  std::vector<Annotation> expected{
      {"幾何", "線 3頂点"},
      {"入力（JGD2011 / 9系）", "-35367.230, -5995.185"},
      {"WGS84", "35.681200000, 139.767100000 / ellH=50.000"},
      {"JGD2024 / UTM 54N(auto)", "X=3949290.013, Y=388433.375"},
      {"CCQ", "4/4"},
  };
  EXPECT_EQ(set.Annotations(f), expected);

  ConvertedFeature empty;
  empty.Ccq = Ccq{0, 0};
  // Without vertices there is neither a geometry nor a coordinate column, but the CCQ is still
  // written.
  EXPECT_EQ(set.Annotations(empty), (std::vector<Annotation>{{"CCQ", "-/-（補正なし）"}}));
}

TEST(ConversionResultSetTest, AnnotationsOfAPoint) {
  ConversionResultSet set;  // input WGS84 geographic
  set.OutputRefs = {CoordRef{Datum::Jgd2011, Zone::Jp(9)}, CoordRef{Datum::Tokyo, Zone::Geographic}};
  GeoPointRecord src = LatLon(35.5, 139.25);
  src.X = 1;  // ignored: the reference is geographic
  ConvertedPoint p(src);
  CoordinateValue plane(set.OutputRefs[0]);
  // Only X is set, so the missing Y is shown as a dash, and 0.0005 is rounded to 0.001.
  plane.X = 0.0005;
  // An output reference without a value gets no column at all.
  p.Values = {plane, std::nullopt};
  p.Ccq = Ccq{3, 4};
  std::vector<Annotation> expected{
      {"入力（WGS84）", "35.500000000, 139.250000000"},
      {"JGD2011 / 9系", "X=0.001, Y=-"},
      {"CCQ", "[注意] 3/4"},
  };
  EXPECT_EQ(set.Annotations(p), expected);
  // A CCQ passed by the caller takes the place of the point's own 3/4.
  EXPECT_EQ(set.Annotations(p, Ccq{0, 0}).back().second, "-/-（補正なし）");

  // A point feature gets no geometry column.
  ConvertedFeature pf(GeoFeatureRecord(src), Geometry<ConvertedPoint>::Point(p));
  EXPECT_EQ(set.Annotations(pf).front().first, "入力（WGS84）");
}

TEST(CoordinateValueTest, OrthometricHeight) {
  CoordinateValue v(CoordRef{Datum::Wgs84});
  v.PassedOrthometricHeight = 7;
  EXPECT_EQ(v.OrthometricHeight(), 7);
  v.EllipsoidalHeight = 50;
  EXPECT_EQ(v.OrthometricHeight(), 7);
  v.GeoidHeight = 36.5;
  // Once ellipsoidal and geoid height are both known, their difference 50 - 36.5 = 13.5 replaces
  // the passed height of 7. With one of them missing, the passed height stands.
  EXPECT_EQ(v.OrthometricHeight(), 13.5);
}

}  // namespace
