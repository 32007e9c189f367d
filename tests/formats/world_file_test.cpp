// World files: the six numbers read as marker points (line ends, byte-order
// mark, comments, encodings), the summary's number text, and the six numbers
// written back from the converted markers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/WorldFileFormat.h"
#include "formats/support/ConvertedResults.h"
#include "formats/support/Failure.h"

// Its own namespace: the unity build compiles several test files together.
namespace formats::world_file_test {
namespace {

using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileErrorKind;
using geodata::Zone;
using support::AsBytes;
using support::Bytes;
using testing::FailureOf;
using testing::Feature;
using testing::G;

// Plane reference of the writer tests. Its values hold north in X and east in Y, and the expected
// texts have six decimals where those in kGeographic have twelve.
const CoordRef kJp9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kGeographic{Datum::Jgd2011, Zone::Geographic};

// The lines stand in the order A, D, B, E, C, F, so D comes before B. With B and D both zero a
// swap of the two would not show here; the corner and round-trip tests use different values for
// them.
constexpr std::string_view kPlain = "0.0001\n0\n0\n-0.0001\n139.5\n35.8\n";

// Both attributes must be present, since the results of Find are dereferenced unchecked.
std::string Px(const geodata::GeoFeatureRecord& f) { return *f.Attributes.Find("px") + "/" + *f.Attributes.Find("py"); }

TEST(WorldFileRead, GeographicMarkers) {
  const auto set = WorldFileFormat::Read(AsBytes(kPlain));
  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"px", "py"}));
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_FALSE(set.DeclaredRef);
  EXPECT_EQ(set.Summary,
            "ワールドファイル A=0.0001 D=0.0 B=0.0 E=-0.0001 C=139.5 F=35.8（画像サイズ不明＝原点と画素ベクトルだけ）");
  // The note is kept on the class and not in the set, so it is checked before another Read can
  // replace it.
  EXPECT_EQ(WorldFileFormat::LastReadNote, "ワールドファイルは測地系を持ちません。入力座標系を選んでください");

  const std::string names[] = {"原点(左上画素中心)", "+1000px x", "+1000px y"};
  const std::string px[] = {"0/0", "1000/0", "0/1000"};
  // A thousand pixels of 0.0001 degrees move the marker by 0.1: longitude 139.5 becomes 139.6
  // along x, and latitude 35.8 becomes 35.7 along y because E is negative.
  const double lon[] = {139.5, 139.6, 139.5}, lat[] = {35.8, 35.8, 35.7};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& f = set.Features[i];
    EXPECT_EQ(f.Name, names[i]);
    EXPECT_EQ(Px(f), px[i]);
    EXPECT_FALSE(f.Layer);
    const auto p = *f.PointRecord();
    EXPECT_EQ(p.Name, names[i]);
    EXPECT_EQ(*p.Attributes, f.Attributes);
    // The sums of decimal fractions are not exact in binary, hence the tolerance.
    EXPECT_NEAR(*p.Lon, lon[i], 1e-9) << i;
    EXPECT_NEAR(*p.Lat, lat[i], 1e-9) << i;
    EXPECT_FALSE(p.X || p.Y || p.Height);
  }
}

TEST(WorldFileRead, LineEndsMarksCommentsAndBlankLinesDoNotMatter) {
  // The literals are split after some escapes because a hex escape takes in every hex digit that
  // follows it: "\xBF" directly before "0.0001" would be read as one longer escape. The last
  // variant has bare carriage returns and no line end after the sixth number.
  const std::string variants[] = {
      "\xEF\xBB\xBF" "0.0001\r\n0\r\n0\r\n-0.0001\r\n139.5\r\n35.8\r\n\r\n\r\n",
      "0.0001\n0\n0\ncomment\n-0.0001\n139.5\n35.8\n",
      "0.0001\xE2\x80\xA8" "0\xE2\x80\xA8" "0\xE2\x80\xA9-0.0001\xC2\x85" "139.5\v35.8\f",
      "  0.0001\t\n\xE3\x80\x80" "0\n0\n-0.0001\n139.5\n35.8\n1\n2\n",  // blanks trimmed, numbers after six ignored
      "0.0001\r0\r0\r-0.0001\r139.5\r35.8",
  };
  const auto plain = WorldFileFormat::Read(AsBytes(kPlain));
  for (const std::string& v : variants) {
    const auto set = WorldFileFormat::Read(AsBytes(v));
    EXPECT_EQ(set.Features, plain.Features) << v;
    EXPECT_EQ(set.Summary, plain.Summary) << v;
  }
}

TEST(WorldFileRead, ProjectedWhenTheOriginIsNotDegrees) {
  // An origin of (36000, -12000) cannot be longitude and latitude, so the numbers are taken as
  // plane coordinates. C, the easting, goes to Y and F, the northing, to X; the y marker then lies
  // at -12000 - 0.5 · 1000 = -12500.
  const auto set = WorldFileFormat::Read(AsBytes("0.5\n0\n0\n-0.5\n36000.0\n-12000.0\n"));
  const auto origin = *set.Features[0].PointRecord();
  EXPECT_EQ(origin.Y, 36000);
  EXPECT_EQ(origin.X, -12000);
  EXPECT_FALSE(origin.Lat || origin.Lon);
  const auto y = *set.Features[2].PointRecord();
  EXPECT_EQ(y.Y, 36000);
  EXPECT_EQ(y.X, -12500);
}

TEST(WorldFileRead, EncodingsAndRefusals) {
  // 緯 in code page 932 on a comment line: not UTF-8, still read.
  const auto sjis = WorldFileFormat::Read(AsBytes("\x88\xDC\n0.0001\n0\n0\n-0.0001\n139.5\n35.8\n"));
  // The label is the same as for UTF-8 input, so it does not tell which decoding succeeded.
  EXPECT_EQ(sjis.EncodingLabel, "UTF-8");
  EXPECT_EQ(sjis.Features.size(), 3u);

  // 0x81 cannot start a UTF-8 character, and in code page 932 it needs a second byte that 0x20 is
  // not. Six numbers follow, so only the encoding can cause the refusal.
  const auto neither = FailureOf([] { WorldFileFormat::Read(AsBytes("\x81\x20\n0\n0\n0\n0\n0\n0\n")); });
  EXPECT_EQ(neither.Kind(), GeoFileErrorKind::EncodingUndetectable);
  EXPECT_EQ(std::string(neither.what()), "ファイルの文字コードを判別できませんでした（UTF-8 / Shift-JIS 以外）");

  const auto five = FailureOf([] { WorldFileFormat::Read(AsBytes("1\n0\n0\n-1\n100\n")); });
  EXPECT_EQ(five.Kind(), GeoFileErrorKind::ParseFailed);
  EXPECT_EQ(std::string(five.what()), "ファイルの解析に失敗しました: ワールドファイルは 6 行の数値です");
}

TEST(WorldFileFormat, ShortestDescription) {
  // The large values pin where the form changes: 2^53 - 1 still ends in ".0", 2^53 is written
  // without a fraction, and 1e20 has an exponent. Negative zero keeps its sign.
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {0.25, "0.25"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1000.0, "1000.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {9007199254740992.0, "9007199254740992"},
      {1e20, "1e+20"},
      {-12000.25, "-12000.25"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(WorldFileFormat::ShortestDescription(value), text) << text;
}

TEST(WorldFileFormat, LineBreaks) {
  for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
    // A char32_t cannot be streamed to a narrow stream in C++20, so the message shows its number.
    EXPECT_TRUE(WorldFileFormat::IsLineBreak(c)) << static_cast<std::uint32_t>(c);
  }
  // U+0009 and U+000E lie just outside the run U+000A to U+000D, which catches a range check that
  // is off by one. The no-break and ideographic spaces are blanks but end no line.
  for (char32_t c : {U'\t', U' ', U'\u00A0', U'\u3000', U'\u0009', U'\u000E'}) {
    EXPECT_FALSE(WorldFileFormat::IsLineBreak(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(WorldFileFormat, CornersOnlyWithAnImageOfTwoPixelsEachWay) {
  // Six points are the three base markers plus three corners. With a width of 1 the right-hand
  // corners would fall in column 0, and with no width they have no position, so three remain.
  EXPECT_EQ(WorldFileFormat::Points(4000, 3000, true, 0.5, 0, 0, -0.5, 0, 0).size(), 6u);
  EXPECT_EQ(WorldFileFormat::Points(2, 2, true, 0.5, 0, 0, -0.5, 0, 0).size(), 6u);
  EXPECT_EQ(WorldFileFormat::Points(1, 3000, true, 0.5, 0, 0, -0.5, 0, 0).size(), 3u);
  EXPECT_EQ(WorldFileFormat::Points(std::nullopt, 3000, true, 0.5, 0, 0, -0.5, 0, 0).size(), 3u);
  // A pixel (c, r) lies at (A·c + B·r + C, D·c + E·r + F).
  const auto corners = WorldFileFormat::Points(4000, 3000, true, 0.5, 0.25, 0.125, -0.5, 100, 200);
  const std::string names[] = {"右上", "右下", "左下"};
  const std::string px[] = {"3999/0", "3999/2999", "0/2999"};
  // For the lower-right pixel (3999, 2999), east is 0.5 · 3999 + 0.125 · 2999 + 100 = 2474.375 and
  // north is 0.25 · 3999 - 0.5 · 2999 + 200 = -299.75. The arguments come in file order, so 0.25
  // is D and 0.125 is B.
  const double east[] = {2099.5, 2474.375, 474.875}, north[] = {1199.75, -299.75, -1299.5};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(corners[3 + i].Name, names[i]);
    EXPECT_EQ(Px(corners[3 + i]), px[i]);
    const auto p = *corners[3 + i].PointRecord();
    // Exact comparison works because these inputs and sums are multiples of 1/8, which a double
    // holds exactly.
    EXPECT_EQ(*p.Y, east[i]) << i;
    EXPECT_EQ(*p.X, north[i]) << i;
  }
}

// A converted marker with its "px" and "py", at (north, east) or (latitude,
// longitude) in the output reference.
geodata::ConvertedFeature Marker(const CoordRef& ref, std::optional<std::string> px, std::optional<std::string> py,
                                 double first, double second) {
  ConvertedPoint p;
  geodata::AttributeMap attributes;
  // A nullopt leaves the attribute out altogether, which is not the same as an empty text.
  if (px) attributes.Set("px", *px);
  if (py) attributes.Set("py", *py);
  p.Source.Attributes = attributes;
  geodata::CoordinateValue v(ref);
  if (ref.IsProjected()) {
    v.X = first;
    v.Y = second;
  } else {
    v.Latitude = first;
    v.Longitude = second;
  }
  // The single value pairs with the single entry that Markers puts in OutputRefs, so a test passes
  // the same reference to both.
  p.Values.emplace_back(std::move(v));
  return Feature("m", G::Point(std::move(p)));
}

geodata::ConversionResultSet Markers(const CoordRef& ref, std::vector<geodata::ConvertedFeature> features) {
  geodata::ConversionResultSet r;
  r.OutputRefs = {ref};
  r.Features = std::move(features);
  return r;
}

std::string Written(const geodata::ConversionResultSet& results) {
  const Bytes b = WorldFileFormat::Write(results, {});
  return std::string(b.begin(), b.end());
}

TEST(WorldFileWrite, SixNumbersFromTheThreeMarkers) {
  // A is (36100.05 - 36000.05) / 1000 = 0.1 and E is (-12100.05 + 12000.05) / 1000 = -0.1. The
  // origin gives the last two lines, east before north, although Marker takes north first.
  const auto results = Markers(kJp9, {Marker(kJp9, "0", "0", -12000.05, 36000.05),
                                      Marker(kJp9, "1000", "0", -12000.05, 36100.05),
                                      Marker(kJp9, "0", "1000", -12100.05, 36000.05)});
  EXPECT_EQ(Written(results), "0.100000\n0.000000\n0.000000\n-0.100000\n36000.050000\n-12000.050000\n");
}

TEST(WorldFileWrite, NoiseAroundZeroIsWrittenWithoutSign) {
  // B and D a little below zero, as a datum round trip leaves them.
  const auto results = Markers(kJp9, {Marker(kJp9, "0", "0", -12000.05, 36000.05),
                                      Marker(kJp9, "1000", "0", -12000.05 - 3e-9, 36100.05),
                                      Marker(kJp9, "0", "1000", -12100.05, 36000.05 - 2e-9)});
  // D comes to about -3e-12 and B to about -2e-12, which plain rounding to six decimals would
  // print as "-0.000000".
  EXPECT_EQ(Written(results), "0.100000\n0.000000\n0.000000\n-0.100000\n36000.050000\n-12000.050000\n");
}

TEST(WorldFileWrite, DegreesWithTwelveDecimals) {
  const auto results = Markers(kGeographic, {Marker(kGeographic, "0", "0", 35.8, 139.5),
                                             Marker(kGeographic, "1000", "0", 35.8, 139.6),
                                             Marker(kGeographic, "0", "1000", 35.7, 139.5)});
  // (139.6 − 139.5) / 1000 is 0.0000999999999999 in binary: 1e-4 at 12 decimals.
  EXPECT_EQ(Written(results),
            "0.000100000000\n0.000000000000\n0.000000000000\n-0.000100000000\n139.500000000000\n35.800000000000\n");
}

TEST(WorldFileWrite, LastOriginWinsAndOtherPointsAreIgnored) {
  // Had the first origin been used, A would be (1000 - 5) / 1000 = 0.995. The origin that counts
  // comes after both other markers, so the differences can only be taken once all features have
  // been seen.
  const auto results = Markers(kJp9, {Marker(kJp9, "0", "0", 5, 5),
                                      Marker(kJp9, "1000", "0", 0, 1000),
                                      Marker(kJp9, "0", "1000", -1000, 0),
                                      Marker(kJp9, "3999", "0", 99, 99),        // a corner
                                      Marker(kJp9, std::nullopt, "0", 77, 77),  // no px
                                      Marker(kJp9, "0.0", "0", 66, 66),         // not the exact text
                                      Marker(kJp9, "0", "0", 0, 0)});
  EXPECT_EQ(Written(results), "1.000000\n0.000000\n0.000000\n-1.000000\n0.000000\n0.000000\n");
}

TEST(WorldFileWrite, Refusals) {
  // The corner at 3999/0 does not stand in for the absent 0/1000 marker.
  const auto missingY =
      Markers(kJp9, {Marker(kJp9, "0", "0", 0, 0), Marker(kJp9, "1000", "0", 0, 1000), Marker(kJp9, "3999", "0", 0, 3999)});
  EXPECT_EQ(std::string(FailureOf([&] { WorldFileFormat::Write(missingY, {}); }).what()),
            "ファイルの解析に失敗しました: ワールドファイルの出力には「原点」「+1000px x」「+1000px y」の 3 点が要ります"
            "（ワールドファイルか GeoTIFF を入力にしてください）");

  // This copy still lacks the y marker, yet the message expected is the one about the reference,
  // so that check must come first.
  auto noReference = missingY;
  noReference.OutputRefs.clear();
  EXPECT_EQ(std::string(FailureOf([&] { WorldFileFormat::Write(noReference, {}); }).what()),
            "ファイルの解析に失敗しました: 出力座標系が指定されていません");
}

TEST(WorldFileWrite, ReadThenWrittenInTheSameReferenceGivesTheSameNumbers) {
  // An easting of -35000.125 is no longitude, so the reader fills X and Y, which the loop
  // dereferences. D and B differ in size and sign, so exchanging them on either side would change
  // the text.
  const auto set = WorldFileFormat::Read(AsBytes("0.25\n0.01\n-0.02\n-0.25\n-35000.125\n12000.375\n"));
  std::vector<geodata::ConvertedFeature> features;
  for (const auto& f : set.Features) {
    const auto p = *f.PointRecord();
    // The px and py texts are handed on unchanged because the writer finds its markers by their
    // exact text.
    features.push_back(Marker(kJp9, *p.Attributes->Find("px"), *p.Attributes->Find("py"), *p.X, *p.Y));
  }
  EXPECT_EQ(Written(Markers(kJp9, std::move(features))),
            "0.250000\n0.010000\n-0.020000\n-0.250000\n-35000.125000\n12000.375000\n");
}

}  // namespace
}  // namespace formats::world_file_test
