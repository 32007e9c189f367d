// GeoTIFF georeference: tags of the first directory in classic TIFF and
// BigTIFF of either byte order, tie point and scale or transformation, raster
// type, EPSG GeoKeys, image size, and files that are no TIFF or carry no
// georeference.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/GeoTiffFormat.h"
#include "formats/support/Failure.h"
#include "formats/support/TiffFixture.h"

// Its own namespace: the unity build compiles several test files together.
namespace formats::geotiff_read_test {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileErrorKind;
using geodata::Zone;
using support::Bytes;
using testing::FailureOf;
using testing::TiffEntry;
using testing::TiffFile;

// The reference expected for projected EPSG code 6677: JGD2011 with plane zone 9.
const CoordRef kJp9{Datum::Jgd2011, Zone::Jp(9)};

// Joins the pixel column and row that a feature carries as attributes, "3999/0" for instance. Both
// lookups are dereferenced unchecked, so call it just on features that have px and py.
std::string Px(const geodata::GeoFeatureRecord& f) { return *f.Attributes.Find("px") + "/" + *f.Attributes.Find("py"); }

// The tie point is (36000, -12000) and a pixel is 0.5 wide. With PixelIsArea the tie point is the
// outer corner of the first pixel, so the centre lies half a pixel inside: 36000 + 0.25 and -12000
// - 0.25.
TEST(GeoTiffRead, TiePointAndScaleInZone9) {
  const auto set = GeoTiffFormat::Read(testing::ZoneNineTiff().Build());
  EXPECT_EQ(set.DeclaredRef, kJp9);
  EXPECT_EQ(set.DeclaredRefSource, "GeoKey EPSG:6677");
  EXPECT_EQ(GeoTiffFormat::LastReadNote, "");
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"px", "py"}));
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_EQ(set.Summary, "GeoTIFF 4000×3000 EPSG=6677 PixelIsArea A=0.5 E=-0.5 C=36000.25 F=-12000.25");

  // A fatal check, because the loop below indexes six features.
  ASSERT_EQ(set.Features.size(), 6u);
  const std::string names[] = {"原点(左上画素中心)", "+1000px x", "+1000px y", "右上", "右下", "左下"};
  // Corner pixels are counted from zero, so the last column of 4000 is 3999 and the last row of
  // 3000 is 2999.
  const std::string px[] = {"0/0", "1000/0", "0/1000", "3999/0", "3999/2999", "0/2999"};
  // East = 0.5·c + 36000.25, north = −0.5·r − 12000.25.
  const double east[] = {36000.25, 36500.25, 36000.25, 37999.75, 37999.75, 36000.25};
  // These numbers are multiples of 0.25 and exact in binary, which allows EXPECT_EQ. Last row:
  // -12000.25 - 0.5 · 2999 = -13499.75.
  const double north[] = {-12000.25, -12000.25, -12500.25, -12000.25, -13499.75, -13499.75};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(set.Features[i].Name, names[i]);
    EXPECT_EQ(Px(set.Features[i]), px[i]);
    const auto p = *set.Features[i].PointRecord();
    // Y holds the east value and X the north value, the survey axis order of the Japanese plane
    // systems.
    EXPECT_EQ(p.Y, east[i]) << i;
    EXPECT_EQ(p.X, north[i]) << i;
    EXPECT_FALSE(p.Lat || p.Lon);
  }
}

TEST(GeoTiffRead, PixelIsPointKeepsTheTiePoint) {
  TiffFile f = testing::ZoneNineTiff();
  // Key 1025 with value 2 means PixelIsPoint. The whole key directory is replaced, so the
  // projected code 3072 has to be given again. Without the half-pixel shift, C and F equal the tie
  // point.
  f.Set(TiffEntry::Shorts(34735, testing::GeoKeys({{1025, 2}, {3072, 6677}})));
  const auto set = GeoTiffFormat::Read(f.Build());
  EXPECT_EQ(set.Summary, "GeoTIFF 4000×3000 EPSG=6677 PixelIsPoint A=0.5 E=-0.5 C=36000.0 F=-12000.0");
  const auto origin = *set.Features[0].PointRecord();
  EXPECT_EQ(origin.Y, 36000);
  EXPECT_EQ(origin.X, -12000);
}

// Compares the four combinations of byte order and container with the classic file. The layout
// must not show in features, summary or reference.
TEST(GeoTiffRead, ByteOrderAndBigTiffTwinsReadTheSame) {
  const auto classic = GeoTiffFormat::Read(testing::ZoneNineTiff().Build());
  for (const bool big : {false, true}) {
    for (const bool bigTiff : {false, true}) {
      TiffFile f = testing::ZoneNineTiff();
      f.BigEndian = big;
      f.BigTiff = bigTiff;
      if (bigTiff) f.Set(TiffEntry::Long8s(256, {4000}));  // LONG8 width, SHORT dropped below
      // Type 3 is SHORT. Set leaves an entry of the same tag but another type in place, and the
      // reader prefers SHORT, so the LONG8 width would go unused if this entry stayed.
      if (bigTiff) f.Remove(256, 3);
      const auto set = GeoTiffFormat::Read(f.Build());
      EXPECT_EQ(set.Features, classic.Features) << big << bigTiff;
      EXPECT_EQ(set.Summary, classic.Summary) << big << bigTiff;
      EXPECT_EQ(set.DeclaredRef, classic.DeclaredRef) << big << bigTiff;
    }
  }
}

TEST(GeoTiffRead, ModelTransformationWinsOverTiePoint) {
  TiffFile f = testing::ZoneNineTiff();
  // The 4×4 matrix is stored row by row: elements 0, 1 and 3 give A, B and C for east, elements 4,
  // 5 and 7 give D, E and F for north. The tie point and scale stay in the file, so the matrix has
  // to take precedence.
  f.Set(TiffEntry::Doubles(34264, {0.5, 0.1, 0, 36000, 0.2, -0.5, 0, -12000, 0, 0, 0, 0, 0, 0, 0, 1}));
  const auto set = GeoTiffFormat::Read(f.Build());
  // A 0.5, B 0.1, D 0.2, E −0.5; C = 36000 + 0.25 + 0.05, F = −12000 + 0.1 − 0.25.
  const auto origin = *set.Features[0].PointRecord();
  // Steps such as 0.1 have no exact binary form, hence a tolerance here instead of equality.
  EXPECT_NEAR(*origin.Y, 36000.3, 1e-9);
  EXPECT_NEAR(*origin.X, -12000.15, 1e-9);
  const auto x = *set.Features[1].PointRecord();
  // 1000 columns move the point by 1000·A = 500 east and 1000·D = 200 north. The rotation term D
  // shows up here.
  EXPECT_NEAR(*x.Y, 36000.3 + 500, 1e-9);
  EXPECT_NEAR(*x.X, -12000.15 + 200, 1e-9);
  const auto y = *set.Features[2].PointRecord();
  // 1000 rows move the point by 1000·B = 100 east and 1000·E = -500 north.
  EXPECT_NEAR(*y.Y, 36000.3 + 100, 1e-9);
  EXPECT_NEAR(*y.X, -12000.15 - 500, 1e-9);
}

// The GeoKeys choose between plane and degree axes; the size of the numbers does not. The same
// degree-like tie point is read as Y and X under a projected code, and as Lon and Lat when no
// plane system was recognised.
TEST(GeoTiffRead, GeoKeysDecideReferenceAndAxes) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> keys;
    std::optional<CoordRef> ref;
    std::string note;
    bool projected;
  };
  // 32767 is the GeoTIFF value for "user-defined", so it is reported like a missing code, while
  // 9999 is named in the note. When both keys are present, the projected key 3072 decides over the
  // geographic 2048.
  const Case cases[] = {
      {"zone 9 code with degree-like numbers", {{3072, 6677}}, kJp9, "", true},
      {"user-defined", {{3072, 32767}}, std::nullopt, "GeoKey の座標系（EPSG 無し）を判定できません。入力座標系を選んでください", false},
      {"no key", {}, std::nullopt, "GeoKey の座標系（EPSG 無し）を判定できません。入力座標系を選んでください", false},
      {"unknown code", {{3072, 9999}}, std::nullopt, "GeoKey の座標系（EPSG 9999）を判定できません。入力座標系を選んでください", false},
      {"geographic JGD2011", {{2048, 6668}}, CoordRef(Datum::Jgd2011), "", false},
      {"3072 after 2048", {{2048, 6668}, {3072, 6677}}, kJp9, "", true},
  };
  for (const Case& c : cases) {
    TiffFile f = testing::ZoneNineTiff();
    f.Set(TiffEntry::Doubles(33922, {0, 0, 0, 139.5, 35.8, 0}));
    f.Set(TiffEntry::Doubles(33550, {0.0001, 0.0001, 0}));
    f.Set(TiffEntry::Shorts(34735, testing::GeoKeys(c.keys)));
    const auto set = GeoTiffFormat::Read(f.Build());
    EXPECT_EQ(set.DeclaredRef, c.ref) << c.name;
    // The note is static and outlives a read. Cases that expect an empty note follow cases that
    // set one, so a note left over from the previous read would fail here.
    EXPECT_EQ(GeoTiffFormat::LastReadNote, c.note) << c.name;
    const auto origin = *set.Features[0].PointRecord();
    EXPECT_EQ(origin.Y.has_value(), c.projected) << c.name;
    EXPECT_EQ(origin.Lon.has_value(), !c.projected) << c.name;
    // Half a pixel of 0.0001 added to 139.5 gives 139.50005, whichever axis holds it.
    EXPECT_NEAR(c.projected ? *origin.Y : *origin.Lon, 139.50005, 1e-12) << c.name;
  }
}

TEST(GeoTiffRead, ImageSize) {
  TiffFile f = testing::ZoneNineTiff();
  // Without a width the corner positions are unknown, so just the origin and the two +1000px
  // points remain.
  f.Remove(256, 3);
  auto set = GeoTiffFormat::Read(f.Build());
  EXPECT_EQ(set.Features.size(), 3u);
  EXPECT_TRUE(set.Summary.starts_with("GeoTIFF 0×3000 ")) << set.Summary;

  // SHORT before LONG, whatever their order.
  f.Set(TiffEntry::Longs(256, {5000}));
  // Appended behind the LONG entry, so taking the first width found would give 5000.
  f.Entries.push_back(TiffEntry::Shorts(256, {4000}));
  set = GeoTiffFormat::Read(f.Build());
  EXPECT_TRUE(set.Summary.starts_with("GeoTIFF 4000×3000 ")) << set.Summary;
  EXPECT_EQ(Px(set.Features[3]), "3999/0");
}

TEST(GeoTiffRead, NotATiff) {
  const Bytes good = testing::ZoneNineTiff().Build();
  // One byte short of the 8-byte classic TIFF header.
  Bytes seven(good.begin(), good.begin() + 7);
  Bytes xx = good;
  xx[0] = xx[1] = 'X';
  Bytes version44 = good;
  // The version field holds 42 for classic TIFF and 43 for BigTIFF; byte 2 is its low byte in this
  // little-endian file.
  version44[2] = 44;
  Bytes beyond = good;
  // The offset points at the last byte, but the directory starts with a two-byte count. The offset
  // is written low byte first; two bytes are enough as the fixture is smaller than 64 KiB.
  beyond[4] = static_cast<std::uint8_t>(good.size() - 1);  // the directory's count would end past the data
  beyond[5] = static_cast<std::uint8_t>((good.size() - 1) >> 8);
  beyond[6] = beyond[7] = 0;
  // Only the first 16 MiB are read: a directory at the end of 20 MiB is out of reach.
  TiffFile far = testing::ZoneNineTiff();
  far.DirectoryAt = 20u * 1024 * 1024 - 4096;
  Bytes farBytes = far.Build();
  farBytes.resize(20u * 1024 * 1024);
  TiffFile bigNegative = testing::ZoneNineTiff();
  bigNegative.BigTiff = true;
  Bytes negative = bigNegative.Build();
  // A BigTIFF header keeps its 64-bit directory offset in bytes 8 to 15, so in little-endian order
  // byte 15 carries the top bit.
  negative[15] = 0x80;  // the directory offset above 2^63 − 1

  for (const Bytes* b : {&seven, &xx, &version44, &beyond, &farBytes, &negative}) {
    const auto e = FailureOf([&] { GeoTiffFormat::Read(*b); });
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
    EXPECT_EQ(std::string(e.what()), "ファイルの解析に失敗しました: TIFF ではありません");
  }
}

TEST(GeoTiffRead, NoGeoreference) {
  TiffFile f = testing::ZoneNineTiff();
  // Type 12 is DOUBLE. A pixel scale alone cannot place the image, so the read must fail without
  // the tie point.
  f.Remove(33922, 12);
  const auto e = FailureOf([&] { GeoTiffFormat::Read(f.Build()); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
  EXPECT_EQ(std::string(e.what()),
            "ファイルの解析に失敗しました: 位置情報（ModelTiepoint／ModelTransformation）の無い TIFF です");
}

TEST(GeoTiffRead, MalformedEntriesAreSkipped) {
  const auto expected = GeoTiffFormat::Read(testing::ZoneNineTiff().Build());
  for (const bool bigTiff : {false, true}) {
    // A transformation whose values would lie past the end of the data.
    TiffFile past = testing::ZoneNineTiff();
    past.BigTiff = bigTiff;
    TiffEntry matrix = TiffEntry::Doubles(34264, std::vector<double>(16, 1.0));
    matrix.OffsetOverride = 1u << 20;
    // Put first, and a matrix wins over the tie point, so accepting these values of 1.0 would
    // change the coordinates. Equal features prove that the entry was passed over.
    past.Entries.insert(past.Entries.begin(), matrix);
    EXPECT_EQ(GeoTiffFormat::Read(past.Build()).Features, expected.Features) << bigTiff;

    // A count whose byte length overflows 64 bits when multiplied.
    TiffFile huge = testing::ZoneNineTiff();
    huge.BigTiff = bigTiff;
    TiffEntry hugeMatrix = TiffEntry::Doubles(34264, std::vector<double>(16, 1.0));
    // For BigTIFF, 2^62 values of 8 bytes make 2^65, which wraps to 0 in 64 bits and would pass a
    // plain length check. The classic count field has 32 bits; 0xFFFFFFFF · 8 is about 34 GB, far
    // past the data.
    hugeMatrix.CountOverride = bigTiff ? (std::uint64_t{1} << 62) : 0xFFFFFFFFu;
    huge.Entries.insert(huge.Entries.begin(), hugeMatrix);
    EXPECT_EQ(GeoTiffFormat::Read(huge.Build()).Features, expected.Features) << bigTiff;

    // A count above 2^63 − 1 counts as negative.
    if (bigTiff) {
      TiffEntry negativeMatrix = TiffEntry::Doubles(34264, std::vector<double>(16, 1.0));
      negativeMatrix.CountOverride = std::uint64_t{1} << 63;
      huge.Entries.front() = negativeMatrix;
      EXPECT_EQ(GeoTiffFormat::Read(huge.Build()).Features, expected.Features);
    }
  }

  // An entry count beyond the data: reading stops at the first entry that
  // does not fit, the ones before it count.
  TiffFile cut = testing::ZoneNineTiff();
  cut.EntryCountOverride = 60000;
  EXPECT_EQ(GeoTiffFormat::Read(cut.Build()).Features, expected.Features);
}

TEST(GeoTiffRead, TagReaderChecksItsOffsets) {
  const Bytes b{1, 2, 3, 4, 5, 6, 7, 8};
  const GeoTiffFormat::TagReader little(b, false), big(b, true);
  EXPECT_EQ(little.U16(0), 0x0201);
  EXPECT_EQ(big.U16(0), 0x0102);
  EXPECT_EQ(little.U32(4), 0x08070605u);
  EXPECT_EQ(big.U64(0), 0x0102030405060708u);
  EXPECT_TRUE(little.Fits(8, 0));
  EXPECT_FALSE(little.Fits(7, 2));
  // Offset plus length would wrap around to 1, so the check must not rely on that sum.
  EXPECT_FALSE(little.Fits(UINT64_MAX, 2));
  // Four bytes from offset 6 would end at 10 in an 8-byte buffer. The reader throws and returns no
  // partial value.
  EXPECT_THROW((void)little.U32(6), std::out_of_range);
  EXPECT_THROW((void)little.F64(1), std::out_of_range);
}

support::Bytes Fixture(const std::string& name) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened yields empty bytes, and
  // the failure then appears in the read as a parse error.
  std::ifstream in(std::string(TOVC_TEST_DATA_DIR) + "/geotiff/" + name, std::ios::binary);
  return support::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Files written by GDAL (tests/data/geotiff/README.md gives how).
TEST(GeoTiffRead, FilesWrittenByGdal) {
  for (const std::string name : {"zone9.tif", "zone9-bigtiff-mm.tif"}) {
    const auto set = GeoTiffFormat::Read(Fixture(name));
    EXPECT_EQ(set.DeclaredRef, kJp9) << name;
    EXPECT_EQ(set.Summary, "GeoTIFF 40×30 EPSG=6677 PixelIsArea A=0.5 E=-0.5 C=36000.25 F=-12000.25") << name;
    ASSERT_EQ(set.Features.size(), 6u) << name;
    const auto lowerRight = *set.Features[4].PointRecord();
    // The last pixel of 40×30 is 39/29: 36000.25 + 19.5 = 36019.75 and -12000.25 - 14.5 =
    // -12014.75.
    EXPECT_EQ(lowerRight.Y, 36019.75) << name;
    EXPECT_EQ(lowerRight.X, -12014.75) << name;
  }
  const auto degrees = GeoTiffFormat::Read(Fixture("jgd2011-degrees.tif"));
  EXPECT_EQ(degrees.DeclaredRef, CoordRef(Datum::Jgd2011));
  EXPECT_EQ(degrees.DeclaredRefSource, "GeoKey EPSG:6668");
  ASSERT_EQ(degrees.Features.size(), 6u);
  const auto origin = *degrees.Features[0].PointRecord();
  EXPECT_NEAR(*origin.Lon, 139.50005, 1e-9);
  EXPECT_NEAR(*origin.Lat, 35.79995, 1e-9);
  const auto lowerRight = *degrees.Features[4].PointRecord();
  // 139.50005 + 19 · 0.0001 = 139.50195, and 35.79995 - 9 · 0.0001 = 35.79905 for the latitude
  // below.
  EXPECT_NEAR(*lowerRight.Lon, 139.50195, 1e-9);
  EXPECT_NEAR(*lowerRight.Lat, 35.79905, 1e-9);
}

}  // namespace
}  // namespace formats::geotiff_read_test
