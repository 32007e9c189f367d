// LAS writing: the 1.4 header and WKT record byte by byte, offsets and
// scales, the one-reference rule, refusals, and the notes on heights that
// the file cannot tell apart.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/FormatNotes.h"
#include "formats/GeoFileIO.h"
#include "formats/LasFormat.h"
#include "formats/support/ByteBuilder.h"
#include "formats/support/ConvertedResults.h"
#include "formats/support/Failure.h"
#include "geodata/CrsWkt.h"
#include "geodata/FormatSettings.h"

// Its own namespace: the unity build compiles several test files together.
namespace formats::las_write_test {
namespace {

using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileErrorKind;
using geodata::Zone;
using support::Bytes;
using testing::ByteBuilder;
using testing::FailureOf;
using testing::Feature;
using testing::G;

// The three kinds of reference the writer has to tell apart: a fixed zone, a zone taken from the
// vertices, and degrees.
const CoordRef kJp9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kJpAuto{Datum::Jgd2011, Zone::JpAuto};
const CoordRef kGeographic{Datum::Jgd2011, Zone::Geographic};

// Both left empty stands for a vertex without a height, which the writer puts at Z=0.
struct Heights {
  std::optional<double> Orthometric;  // handed through
  std::optional<double> Ellipsoidal;
};

// A converted vertex with one value in ref: (north, east) when projected,
// (latitude, longitude) when geographic.
ConvertedPoint Vertex(const CoordRef& ref, double first, double second, Heights h = {}, std::int32_t zone = 9) {
  // The WGS84 position is the same for every vertex. The coordinates expected in these tests all
  // come from the value added below, so two vertices differ only by their arguments.
  ConvertedPoint p;
  p.Wgs84Latitude = 35;
  p.Wgs84Longitude = 139;
  geodata::CoordinateValue v(ref);
  if (ref.IsProjected()) {
    // X is the northing and Y the easting, while LAS puts the easting first. A swap in the writer
    // therefore shows up as exchanged axes in the records.
    v.X = first;
    v.Y = second;
    v.ZoneNumber = zone;
  } else {
    v.Latitude = first;
    v.Longitude = second;
  }
  v.PassedOrthometricHeight = h.Orthometric;
  v.EllipsoidalHeight = h.Ellipsoidal;
  // The single value matches the single entry that Results puts into OutputRefs, so index 0 is the
  // only one both lists have.
  p.Values.emplace_back(std::move(v));
  return p;
}

geodata::ConversionResultSet Results(const CoordRef& ref, std::vector<geodata::ConvertedFeature> features) {
  geodata::ConversionResultSet r;
  r.OutputRefs = {ref};
  r.Features = std::move(features);
  return r;
}

// The pairs keep the argument order of Vertex: northing or latitude first.
geodata::ConversionResultSet PointsAt(const CoordRef& ref, const std::vector<std::pair<double, double>>& at) {
  std::vector<geodata::ConvertedFeature> features;
  for (const auto& [a, b] : at) features.push_back(Feature("P", G::Point(Vertex(ref, a, b))));
  return Results(ref, std::move(features));
}

// The written file, read back field by field.
struct Written {
  // The bytes are copied, so a Written may be built from the temporary that Write returns.
  ByteBuilder b;
  explicit Written(const Bytes& bytes) { b.Data() = bytes; }
  std::uint64_t U(std::size_t at, int size) const { return b.UAt(at, size); }
  // The detour over the unsigned type keeps the 32 bits as they are: 0xFFF85EE0 becomes -500000.
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(U(at, 4))); }
  // The bits are taken over unchanged, so header doubles can be compared with EXPECT_EQ instead of
  // a tolerance.
  double F(std::size_t at) const { return std::bit_cast<double>(U(at, 8)); }
  std::string Text(std::size_t at, std::size_t n) const {
    return std::string(b.Data().begin() + static_cast<std::ptrdiff_t>(at),
                       b.Data().begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // Taken from the header's own offset field, because the length of the WKT record before the
  // points depends on the reference.
  std::size_t PointStart() const { return static_cast<std::size_t>(U(96, 4)); }
  // Record i: X, Y or Z (axis 0 to 2).
  std::int32_t Scaled(std::size_t i, int axis) const { return I32(PointStart() + 30 * i + 4 * static_cast<std::size_t>(axis)); }
};

// Fixed-width header texts are filled up with NUL bytes. A text longer than width would be cut.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, '\0');
  return text;
}

TEST(LasWrite, HeaderRecordAndPointsByteByByte) {
  const auto results = Results(kJp9, {Feature("A", G::Point(Vertex(kJp9, -12000, 36000, {12.5, std::nullopt}))),
                                      Feature("B", G::Point(Vertex(kJp9, -11000, 37000, {13.5, std::nullopt})))});
  const Bytes bytes = LasFormat::Write(results, {});
  const std::string wkt = *geodata::CrsWkt::Wkt(kJp9);
  // The record's payload is the WKT text plus one terminating NUL.
  const std::size_t payload = wkt.size() + 1;
  // 375 bytes of header, 54 of record header, the payload, and 30 for each of the two points. It
  // is an assertion because everything below reads at offsets that need this size.
  ASSERT_EQ(bytes.size(), 375 + 54 + payload + 30 * 2);
  const Written w(bytes);

  EXPECT_EQ(w.Text(0, 4), "LASF");
  EXPECT_EQ(w.U(4, 2), 0u);
  // Bit 4 of the global encoding announces a WKT reference, which point format 6 requires.
  EXPECT_EQ(w.U(6, 2), 16u);
  EXPECT_EQ(w.Text(8, 16), std::string(16, '\0'));
  EXPECT_EQ(w.U(24, 1), 1u);
  EXPECT_EQ(w.U(25, 1), 4u);
  EXPECT_EQ(w.Text(26, 32), Padded("Tovrel", 32));
  EXPECT_EQ(w.Text(58, 32), Padded("Tovrel", 32));
  // Day and year of creation are expected as constants, so the same input gives the same bytes
  // whenever the test runs.
  EXPECT_EQ(w.U(90, 2), 1u);
  EXPECT_EQ(w.U(92, 2), 2026u);
  EXPECT_EQ(w.U(94, 2), 375u);
  // 429 is 375 + 54: the points follow directly on the WKT payload.
  EXPECT_EQ(w.U(96, 4), 429 + payload);
  EXPECT_EQ(w.U(100, 4), 1u);
  EXPECT_EQ(w.U(104, 1), 6u);
  EXPECT_EQ(w.U(105, 2), 30u);
  // The old 32-bit point count, and the counts by return after it, must stay zero for point format
  // 6. The real count is the 64-bit one at byte 247.
  EXPECT_EQ(w.U(107, 4), 0u);
  EXPECT_EQ(w.Text(111, 20), std::string(20, '\0'));
  // Extents: max and min of east, north and height.
  const double extents[] = {37000, 36000, -11000, -12000, 13.5, 12.5};
  // LAS stores the maximum before the minimum for each axis, and these are real coordinates, not
  // scaled integers.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.F(179 + 8 * static_cast<std::size_t>(i)), extents[i]) << i;
  // No waveform data and no extended records: both their offsets and the number of extended
  // records are zero.
  EXPECT_EQ(w.U(227, 8), 0u);
  EXPECT_EQ(w.U(235, 8), 0u);
  EXPECT_EQ(w.U(243, 4), 0u);
  EXPECT_EQ(w.U(247, 8), 2u);
  EXPECT_EQ(w.Text(255, 120), std::string(120, '\0'));

  EXPECT_EQ(w.U(375, 2), 0u);
  EXPECT_EQ(w.Text(377, 16), Padded("LASF_Projection", 16));
  // Record id 2112 under the user id LASF_Projection is how LAS marks a coordinate system given as
  // WKT.
  EXPECT_EQ(w.U(393, 2), 2112u);
  EXPECT_EQ(w.U(395, 2), payload);
  EXPECT_EQ(w.Text(397, 32), Padded("OGC WKT", 32));
  EXPECT_EQ(w.Text(429, payload), wkt + std::string(1, '\0'));

  // Offsets 36500, -11500, 13; scale 0.001 everywhere.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(w.F(131 + 8 * static_cast<std::size_t>(axis)), 0.001) << axis;
  // Each offset is the middle of its extent, (36000 + 37000) / 2 = 36500 for the easting. The
  // first point then stores (36000 - 36500) / 0.001 = -500000.
  EXPECT_EQ(w.F(155), 36500);
  EXPECT_EQ(w.F(163), -11500);
  EXPECT_EQ(w.F(171), 13);
  const std::int32_t expected[2][3] = {{-500000, -500000, -500}, {500000, 500000, 500}};
  for (std::size_t i = 0; i < 2; ++i) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(w.Scaled(i, axis), expected[i][axis]) << i << " " << axis;
    const std::size_t at = w.PointStart() + 30 * i;
    EXPECT_EQ(w.U(at + 12, 2), 0u);
    // 17 is 0x11: return number 1 in the low four bits and one return in total in the high four.
    EXPECT_EQ(w.U(at + 14, 1), 17u);
    EXPECT_EQ(w.U(at + 15, 1), 0u);
    EXPECT_EQ(w.U(at + 16, 1), 1u);
    // The rest of the record, from user data to the eight bytes of GPS time, stays zero.
    EXPECT_EQ(w.Text(at + 17, 13), std::string(13, '\0'));
  }
}

TEST(LasWrite, OffsetIsTheRoundedMidpointAndScaleFitsThirtyTwoBits) {
  struct Case {
    std::string name;
    CoordRef ref;
    double from, to;  // easting or longitude
    double offset, scale;
    std::int32_t first, last;  // (coordinate - offset) / scale, rounded
  };
  const Case cases[] = {
      {"0 to 1000 m", kJp9, 0, 1000, 500, 0.001, -500000, 500000},
      // 5,000,000 / 0.001 is beyond 2,000,000,000; / 0.01 it is not.
      {"0 to 10,000,000 m", kJp9, 0, 10'000'000, 5'000'000, 0.01, -500'000'000, 500'000'000},
      // The midpoint 139.5 rounds away from zero.
      {"139 to 140 degrees", kGeographic, 139.0, 140.0, 140, 1e-9, -1'000'000'000, 0},
      {"-0.5 to 0.5 m", kJp9, -0.5, 0.5, 0, 0.001, -500, 500},
  };
  for (const Case& c : cases) {
    // A northing that does not vary, and that is a valid latitude in the degree case, leaves the
    // first axis as the one under test.
    const double north = c.ref.IsProjected() ? 100.0 : 35.0;
    // from and to go second in each pair, since the easting or longitude is the second argument of
    // Vertex and the first axis in LAS.
    const Written w(LasFormat::Write(PointsAt(c.ref, {{north, c.from}, {north, c.to}}), {}));
    EXPECT_EQ(w.F(155), c.offset) << c.name;
    EXPECT_EQ(w.F(131), c.scale) << c.name;
    EXPECT_EQ(w.Scaled(0, 0), c.first) << c.name;
    EXPECT_EQ(w.Scaled(1, 0), c.last) << c.name;
  }
}

// Three vertices from the line and three from the polygon. The vertex at (0, 0) is in both and
// counts twice, and no closing point is added to the ring.
TEST(LasWrite, EveryVertexOfLinesAndPolygonsIsAPoint) {
  using V = std::vector<ConvertedPoint>;
  const auto results =
      Results(kJp9, {Feature("L", G::Line(V{Vertex(kJp9, 0, 0), Vertex(kJp9, 0, 10), Vertex(kJp9, 10, 10)})),
                     Feature("A", G::Polygon(V{Vertex(kJp9, 0, 0), Vertex(kJp9, 0, 1), Vertex(kJp9, 1, 1)}))});
  const Written w(LasFormat::Write(results, {}));
  EXPECT_EQ(w.U(247, 8), 6u);
}

TEST(LasWrite, LeavesOutWhatCannotBeWritten) {
  using V = std::vector<ConvertedPoint>;
  ConvertedPoint noEast = Vertex(kJp9, 5, 5);
  // The value itself is still there, only its easting is gone, so the writer has to check the
  // coordinates and not just the value.
  noEast.Values[0]->Y.reset();
  geodata::ConvertedFeature failed = Feature("F", G::Point(Vertex(kJp9, 7, 7)));
  // The feature has one vertex, so this means that all of its vertices failed.
  failed.FailedVertexCount = 1;
  // A parcel whose vertices are point features of the set already.
  geodata::ConvertedFeature parcel = Feature("区画", G::Polygon(V{Vertex(kJp9, 0, 0), Vertex(kJp9, 0, 1), Vertex(kJp9, 1, 1)}));
  // Writing the parcel too would put the same points into the file twice.
  parcel.Source.VerticesArePoints = true;
  const auto results =
      Results(kJp9, {Feature("P", G::Point(Vertex(kJp9, 1, 2))), Feature("N", G::Point(noEast)), failed, parcel});
  const Written w(LasFormat::Write(results, {}));
  EXPECT_EQ(w.U(247, 8), 1u);
  // Nothing follows the single record, so the left-out features leave no gaps or empty records
  // behind.
  EXPECT_EQ(w.b.Size(), w.PointStart() + 30);
}

// With an automatic zone the reference comes from the vertices' ZoneNumber. Both are 9 here, so
// the file must carry the WKT of fixed zone 9.
TEST(LasWrite, AutomaticZoneNeedsOneZone) {
  auto results = PointsAt(kJpAuto, {{0, 0}, {10, 10}});
  const Written w(LasFormat::Write(results, {}));
  const std::string wkt = *geodata::CrsWkt::Wkt(kJp9);
  EXPECT_EQ(w.Text(429, wkt.size()), wkt);

  // One vertex in another zone is enough for a refusal: a northing and easting of zone 10 would be
  // misplaced under the WKT of zone 9.
  results.Features[1].Geometry.Coordinates[0].Values[0]->ZoneNumber = 10;
  const auto e = FailureOf([&] { LasFormat::Write(results, {}); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
  EXPECT_EQ(std::string(e.what()), "ファイルの解析に失敗しました: LAS は 1 ファイル 1 座標参照系です。系を固定してください");
}

TEST(LasWrite, Refusals) {
  auto noReference = PointsAt(kJp9, {{0, 0}});
  noReference.OutputRefs.clear();
  EXPECT_EQ(std::string(FailureOf([&] { LasFormat::Write(noReference, {}); }).what()),
            "ファイルの解析に失敗しました: 出力座標系が指定されていません");

  auto nothing = PointsAt(kJp9, {{0, 0}});
  nothing.Features[0].FailedVertexCount = 1;
  const auto e = FailureOf([&] { LasFormat::Write(nothing, {}); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::NothingWritable);
  EXPECT_EQ(std::string(e.what()),
            "書き出せる地物（点・線・面）が1件もありませんでした（全頂点の変換に失敗した地物は書き出しません）");
  // The summary is shared state. A refused write must leave it empty, or notes could be made from
  // the counts of an earlier write.
  EXPECT_FALSE(LasFormat::LastWriteSummary);
}

// One reference exists, so index 5 has to fall back to index 0 rather than read past the end of
// the lists.
TEST(LasWrite, TargetIndexIsClamped) {
  auto results = PointsAt(kJp9, {{0, 0}});
  geodata::FileWriteOptions options;
  options.TargetRefIndex = 5;
  const Written w(LasFormat::Write(results, options));
  EXPECT_EQ(w.U(247, 8), 1u);
}

TEST(LasWrite, MadeUpHeightsAreCountedAndNoted) {
  // The notes travel through hooks in FormatSettings, so they must be registered before takeNotes
  // can return any.
  FormatNotes::Register();
  auto takeNotes = [] { return geodata::FormatSettings::TakeWriteNotes(geodata::GeoFileFormat::Las, false, {kJp9}, 0, true); };
  ConvertedPoint withGeoid = Vertex(kJp9, 0, 0);
  withGeoid.Values[0]->EllipsoidalHeight = 50.0;
  // With a geoid height the ellipsoidal one can be converted, 50 - 37.5 = 12.5, so this point
  // belongs to neither count.
  withGeoid.Values[0]->GeoidHeight = 37.5;  // orthometric 12.5
  const auto results = Results(kJp9, {Feature("O", G::Point(withGeoid)),
                                      Feature("E1", G::Point(Vertex(kJp9, 0, 1, {std::nullopt, 50.25}))),
                                      Feature("E2", G::Point(Vertex(kJp9, 0, 2, {std::nullopt, 40.0}))),
                                      Feature("N", G::Point(Vertex(kJp9, 0, 3)))});
  const Written w(LasFormat::Write(results, {}));
  // Z offset round(25.125) = 25, scale 0.001: 12.5, 50.25, 40 and 0.
  const std::int32_t z[] = {-12500, 25250, 15000, -25000};
  // The zero of the point without a height takes part in the extent. Without it the midpoint would
  // be 31.375 and the offset 31.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(w.Scaled(i, 2), z[i]) << i;
  // Two points kept their ellipsoidal height for want of a geoid height, and one had no height at
  // all.
  EXPECT_EQ(LasFormat::LastWriteSummary, (LasWriteSummary{2, 1}));
  EXPECT_EQ(takeNotes(), (std::vector<std::string>{"⚠️ LAS: 標高に換算できない点 2件は楕円体高で書き出しました",
                                                   "⚠️ LAS: 高さの無い点 1件は Z=0 で書き出しました"}));

  (void)LasFormat::Write(Results(kJp9, {Feature("O", G::Point(withGeoid))}), {});
  // The second write replaced the counts of the first, and a height that converts needs no note.
  EXPECT_EQ(takeNotes(), std::vector<std::string>{});

  // Other tests of this program expect nothing registered.
  geodata::FormatSettings::SetReadNoteHook({});
  geodata::FormatSettings::SetWriteNoteHook({});
  GeoFileIO::Restore(geodata::GeoFileFormat::Gpkg, {});
}

// All coordinates are whole thousandths away from their rounded offsets, for example (-12000.25 +
// 11500) / 0.001 = -500250. Scaling loses nothing, and the tolerance of 1e-9 covers only
// floating-point error.
TEST(LasWrite, ReadsBackAsWritten) {
  const auto results = Results(kJp9, {Feature("A", G::Point(Vertex(kJp9, -12000.25, 36000.125, {3.5, std::nullopt}))),
                                      Feature("B", G::Point(Vertex(kJp9, -11000, 37000, {4.25, std::nullopt})))});
  const auto set = LasFormat::Read(LasFormat::Write(results, {}));
  EXPECT_EQ(set.DeclaredRef, kJp9);
  EXPECT_EQ(set.DeclaredRefSource, "WKT (VLR 2112)");
  ASSERT_EQ(set.Features.size(), 2u);
  const auto a = *set.Features[0].PointRecord();
  EXPECT_NEAR(*a.X, -12000.25, 1e-9);
  EXPECT_NEAR(*a.Y, 36000.125, 1e-9);
  EXPECT_NEAR(*a.Height, 3.5, 1e-9);
  // Read back from the fixed bytes of each record, the 17 and the 1 that the writer puts there.
  EXPECT_EQ(*a.Attributes->Find("return"), "1");
  EXPECT_EQ(*a.Attributes->Find("classification"), "1");
}

}  // namespace
}  // namespace formats::las_write_test
