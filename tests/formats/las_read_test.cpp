// LAS reading: header fields, variable-length records and their reference,
// point records of the old and new formats, the point cap, truncated and
// refused files, and the real sample files.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/LasFormat.h"
#include "formats/support/ByteBuilder.h"
#include "formats/support/Failure.h"
#include "geodata/CrsWkt.h"

// Its own namespace: the unity build compiles several test files together.
namespace formats::las_read_test {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileErrorKind;
using geodata::Zone;
using support::Bytes;
using testing::ByteBuilder;
using testing::FailureOf;

const CoordRef kJp9{Datum::Jgd2011, Zone::Jp(9)};

// One point record: X, Y, Z, intensity, then bytes 14, 15 and 16, padded
// with zeros to the record length (or cut to it).
Bytes Record(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t intensity = 0, std::uint8_t b14 = 0,
             std::uint8_t b15 = 0, std::uint8_t b16 = 0, std::size_t length = 28) {
  ByteBuilder r;
  r.I32(x).I32(y).I32(z).U16(intensity).U8(b14).U8(b15).U8(b16);
  r.Data().resize(length);
  return r.Data();
}

struct Vlr {
  std::uint16_t Id;
  Bytes Payload;
};

// A LAS file described field by field.
struct LasFile {
  int Minor = 2;
  std::uint16_t HeaderSize = 227;
  std::uint8_t FormatByte = 1;
  std::uint16_t RecordLength = 28;
  std::uint32_t LegacyCount = 0;
  std::optional<std::uint64_t> Count64;  // 1.4 headers only
  double Scale[3] = {1e-7, 1e-7, 0.001};
  double Offset[3] = {139, 35, 0};
  std::vector<Vlr> Vlrs;
  std::optional<std::uint32_t> VlrCount;  // the header's number, when not the records'
  std::vector<Bytes> Records;

  Bytes Build() const {
    ByteBuilder b;
    b.Text("LASF");
    b.U8At(24, 1).U8At(25, static_cast<std::uint8_t>(Minor));
    b.U16At(94, HeaderSize);
    b.U32At(100, VlrCount.value_or(static_cast<std::uint32_t>(Vlrs.size())));
    b.U8At(104, FormatByte).U16At(105, RecordLength).U32At(107, LegacyCount);
    for (int i = 0; i < 3; ++i) b.F64At(131 + 8 * i, Scale[i]).F64At(155 + 8 * i, Offset[i]);
    if (Count64) b.U64At(247, *Count64);
    b.Data().resize(HeaderSize);
    for (const Vlr& v : Vlrs) {
      const std::size_t at = b.Size();
      b.Zeros(54);
      b.TextAt(at + 2, "LASF_Projection").U16At(at + 18, v.Id).U16At(at + 20, static_cast<std::uint16_t>(v.Payload.size()));
      b.Data().insert(b.Data().end(), v.Payload.begin(), v.Payload.end());
    }
    b.U32At(96, static_cast<std::uint32_t>(b.Size()));
    for (const Bytes& r : Records) b.Data().insert(b.Data().end(), r.begin(), r.end());
    return b.Data();
  }
};

Bytes WktPayload(std::string_view wkt) {
  Bytes p(wkt.begin(), wkt.end());
  p.push_back(0);
  return p;
}

// A GeoKey directory (version 1.1.0) of (key, value) entries stored in it.
Bytes GeoKeys(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& keys) {
  ByteBuilder b;
  b.U16(1).U16(1).U16(0).U16(static_cast<std::uint16_t>(keys.size()));
  for (const auto& [key, value] : keys) b.U16(key).U16(0).U16(1).U16(value);
  return b.Data();
}

// A 1.4 header of point format 6 (30-byte records).
LasFile Las14() {
  LasFile f;
  f.Minor = 4;
  f.HeaderSize = 375;
  f.FormatByte = 6;
  f.RecordLength = 30;
  return f;
}

std::string Attribute(const geodata::GeoFeatureRecord& f, const std::string& key) {
  const std::string* v = f.Attributes.Find(key);
  return v ? *v : "(none)";
}

TEST(LasRead, Version12ThreePointsAsDegreesWithoutReference) {
  LasFile f;
  f.LegacyCount = 3;
  f.Records = {Record(5000000, 2500000, 12345, 300, 0x12, 0x82), Record(-5000000, 0, 0, 7, 0x01, 0x02),
               Record(0, 10000000, -500, 0, 0x09, 0x3F)};
  const auto set = LasFormat::Read(f.Build());

  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"intensity", "classification", "return"}));
  EXPECT_EQ(set.EncodingLabel, "");
  EXPECT_FALSE(set.DeclaredRef);
  EXPECT_EQ(LasFormat::LastReadNote, "VLR に座標参照系（WKT／GeoKey）がありません。入力座標系を選んでください");
  EXPECT_EQ(set.Summary, "LAS 1.2 形式 1 点 3");
  EXPECT_EQ(set.SkippedCount, 0);

  const double lon[] = {139.5, 138.5, 139.0}, lat[] = {35.25, 35.0, 36.0}, h[] = {12.345, 0.0, -0.5};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& feature = set.Features[i];
    EXPECT_EQ(feature.Name, std::to_string(i + 1));
    EXPECT_EQ(feature.Geometry.Kind, geodata::GeometryKind::Point);
    EXPECT_FALSE(feature.Layer);
    EXPECT_TRUE(feature.SourceFields->empty());
    const auto p = *feature.PointRecord();
    EXPECT_NEAR(*p.Lon, lon[i], 1e-9);
    EXPECT_NEAR(*p.Lat, lat[i], 1e-9);
    EXPECT_NEAR(*p.Height, h[i], 1e-9);
    EXPECT_FALSE(p.X || p.Y);
    EXPECT_EQ(*p.Attributes, feature.Attributes);
  }
  // Byte 14 0x12: return 2 (low 3 bits); byte 15 0x82: class 2 (low 5 bits).
  EXPECT_EQ(Attribute(set.Features[0], "intensity"), "300");
  EXPECT_EQ(Attribute(set.Features[0], "return"), "2");
  EXPECT_EQ(Attribute(set.Features[0], "classification"), "2");
  EXPECT_EQ(Attribute(set.Features[2], "return"), "1");
  EXPECT_EQ(Attribute(set.Features[2], "classification"), "31");
}

TEST(LasRead, Format6TakesReturnFromFourBitsAndClassFromByte16) {
  LasFile f = Las14();
  f.LegacyCount = 1;
  f.Records = {Record(0, 0, 0, 65535, 0x23, 0x00, 6, 30)};
  const auto set = LasFormat::Read(f.Build());
  ASSERT_EQ(set.Features.size(), 1u);
  EXPECT_EQ(Attribute(set.Features[0], "return"), "3");
  EXPECT_EQ(Attribute(set.Features[0], "classification"), "6");
  EXPECT_EQ(Attribute(set.Features[0], "intensity"), "65535");
}

TEST(LasRead, Version14UsesThe64BitCount) {
  LasFile f = Las14();
  f.LegacyCount = 0;
  f.Count64 = 5;
  for (int i = 0; i < 5; ++i) f.Records.push_back(Record(i, i, i, 0, 0, 0, 0, 30));
  const auto set = LasFormat::Read(f.Build());
  EXPECT_EQ(set.Features.size(), 5u);
  EXPECT_EQ(set.Summary, "LAS 1.4 形式 6 点 5");
}

TEST(LasRead, CountAboveTheCapIsSkippedAndNamed) {
  LasFile f = Las14();
  f.Count64 = 2'500'000;
  f.Vlrs = {{2112, WktPayload(*geodata::CrsWkt::Wkt(kJp9))}};
  for (int i = 0; i < 3; ++i) f.Records.push_back(Record(i, i, i, 0, 0, 0, 0, 30));
  const auto set = LasFormat::Read(f.Build());
  EXPECT_EQ(set.Features.size(), 3u);
  EXPECT_EQ(set.SkippedCount, 1'500'000);
  EXPECT_EQ(set.Summary, "LAS 1.4 形式 6 点 2500000（先頭 1000000 点だけ読んだ） WKT あり");

  // 2^40 points would overflow the 32-bit skipped count: it stops at its top.
  f.Count64 = std::uint64_t{1} << 40;
  EXPECT_EQ(LasFormat::Read(f.Build()).SkippedCount, 2147483647);
}

TEST(LasRead, ShortRecordsGiveOnlyTheFieldsTheyHold) {
  // Records of 12 bytes hold X, Y and Z only: the bytes after them belong to
  // the next record.
  LasFile f;
  f.RecordLength = 12;
  f.LegacyCount = 3;
  f.Records = {Record(1, 1, 1, 0, 0, 0, 0, 12), Record(2, 2, 2, 0, 0, 0, 0, 12), Record(3, 3, 3, 0, 0, 0, 0, 12)};
  const auto set = LasFormat::Read(f.Build());
  ASSERT_EQ(set.Features.size(), 3u);
  for (const auto& feature : set.Features) EXPECT_TRUE(feature.Attributes.empty()) << feature.Name;
}

TEST(LasRead, TruncatedDataEndsTheReadingQuietly) {
  LasFile f;
  f.LegacyCount = 3;
  f.VlrCount = 4294967295u;  // none present
  f.Records = {Record(1, 1, 1, 9, 0x01, 0x02), Record(2, 2, 2, 9, 0x01, 0x02), Record(3, 3, 3, 9, 0x01, 0x02)};
  Bytes b = f.Build();

  b.resize(b.size() - 28 + 13);  // the last record cut after its Z and one byte
  auto set = LasFormat::Read(b);
  ASSERT_EQ(set.Features.size(), 3u);
  EXPECT_FALSE(set.Features[2].Attributes.Contains("intensity"));
  EXPECT_EQ(Attribute(set.Features[1], "intensity"), "9");

  b.resize(b.size() - 2);  // now within its Z
  set = LasFormat::Read(b);
  EXPECT_EQ(set.Features.size(), 2u);
}

TEST(LasRead, ReferenceFromWktBeforeGeoKeys) {
  struct Case {
    std::string name;
    std::vector<Vlr> vlrs;
    std::optional<CoordRef> ref;
    std::string source;
  };
  const std::string wkt = *geodata::CrsWkt::Wkt(kJp9);
  const Case cases[] = {
      {"WKT and GeoKeys of another reference", {{2112, WktPayload(wkt)}, {34735, GeoKeys({{2048, 4612}})}}, kJp9,
       "WKT (VLR 2112)"},
      {"WKT not understood", {{2112, WktPayload("xyz")}, {34735, GeoKeys({{2048, 6668}, {3072, 6677}})}}, kJp9,
       "WKT (VLR 2112)"},
      {"GeoKeys alone", {{34735, GeoKeys({{2048, 6668}, {3072, 6677}})}}, kJp9, "GeoKey"},
      {"user-defined and zero codes", {{34735, GeoKeys({{3072, 32767}, {2048, 0}})}}, std::nullopt, ""},
      {"a key stored elsewhere", {{34735, [] {
                                     Bytes b = GeoKeys({{3072, 6677}});
                                     b[10] = 0xB0;  // location 34736: the doubles tag
                                     b[11] = 0x87;
                                     return b;
                                   }()}},
       std::nullopt, ""},
      {"a key count past the directory", {{34735, [] {
                                             Bytes b = GeoKeys({{3072, 6677}});
                                             b[6] = 9;
                                             return b;
                                           }()}},
       kJp9, "GeoKey"},
  };
  for (const Case& c : cases) {
    LasFile f;
    f.LegacyCount = 1;
    f.Scale[0] = f.Scale[1] = 0.25;
    f.Offset[0] = f.Offset[1] = 0;
    f.Vlrs = c.vlrs;
    f.Records = {Record(-48002, 140001, 0)};
    const auto set = LasFormat::Read(f.Build());
    EXPECT_EQ(set.DeclaredRef, c.ref) << c.name;
    EXPECT_EQ(set.DeclaredRefSource, c.source) << c.name;
    EXPECT_EQ(LasFormat::LastReadNote.empty(), c.ref.has_value()) << c.name;
    if (!c.ref) continue;
    // Projected: the LAS X is the easting (Y), the LAS Y the northing (X).
    const auto p = *set.Features[0].PointRecord();
    EXPECT_EQ(p.X, 35000.25) << c.name;
    EXPECT_EQ(p.Y, -12000.5) << c.name;
    EXPECT_FALSE(p.Lat || p.Lon) << c.name;
  }
}

TEST(LasRead, WktPayloadIsUtf8UpToItsNul) {
  const std::string wkt = *geodata::CrsWkt::Wkt(kJp9);
  Bytes payload(wkt.begin(), wkt.end());
  payload.insert(payload.end(), {0, 0xFF, 'x'});  // after the NUL: ignored
  LasFile f;
  f.LegacyCount = 1;
  f.Vlrs = {{2112, payload}};
  f.Records = {Record(0, 0, 0)};
  EXPECT_EQ(LasFormat::Read(f.Build()).DeclaredRef, kJp9);

  // Invalid bytes are replaced, never a failure; a later record replaces the
  // first one.
  f.Vlrs = {{2112, WktPayload(wkt)}, {2112, Bytes{'x', 0xFF, 'y'}}};
  const auto set = LasFormat::Read(f.Build());
  EXPECT_FALSE(set.DeclaredRef);
  EXPECT_EQ(set.Summary, "LAS 1.2 形式 1 点 1 WKT あり");
}

TEST(LasRead, HeaderOffsetsChooseTheAxesWithoutReference) {
  LasFile f;
  f.LegacyCount = 1;
  f.Offset[0] = 36000;
  f.Offset[1] = -12000;
  f.Records = {Record(0, 0, 0)};
  const auto p = *LasFormat::Read(f.Build()).Features[0].PointRecord();
  EXPECT_EQ(p.Y, 36000);
  EXPECT_EQ(p.X, -12000);
  EXPECT_FALSE(p.Lat || p.Lon);
}

TEST(LasRead, RefusesWhatIsNotLas) {
  const std::string notLas = "ファイルの解析に失敗しました: LAS ではありません（署名 LASF が無い）。LAZ（圧縮）は対象外です";
  LasFile f;
  f.LegacyCount = 1;
  f.Records = {Record(0, 0, 0)};
  const Bytes good = f.Build();

  Bytes shortFile(good.begin(), good.begin() + 226);
  Bytes wrongSignature = good;
  wrongSignature[3] = 'X';
  Bytes laz = good;
  laz[104] = 0x86;  // format 6 with the compression bit
  Bytes lazLow = good;
  lazLow[104] = 0x41;
  for (const Bytes* b : {&shortFile, &wrongSignature, &laz, &lazLow}) {
    const auto e = FailureOf([&] { LasFormat::Read(*b); });
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
    EXPECT_EQ(std::string(e.what()), notLas);
  }

  f.LegacyCount = 0;
  const auto e = FailureOf([&] { LasFormat::Read(f.Build()); });
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::NoPoints);
  EXPECT_EQ(std::string(e.what()), "点データが1件も見つかりませんでした");
}

TEST(LasRead, NonFiniteNumbersAreLeftAbsent) {
  LasFile f;
  f.LegacyCount = 1;
  f.Scale[2] = std::numeric_limits<double>::quiet_NaN();
  f.Records = {Record(1, 1, 1)};
  const auto p = *LasFormat::Read(f.Build()).Features[0].PointRecord();
  EXPECT_TRUE(p.Lat && p.Lon);
  EXPECT_FALSE(p.Height);
}

Bytes Sample(const std::string& name) {
  std::ifstream in(std::string(TOVC_TEST_DATA_DIR) + "/las/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Values from the sample's published description (tests/data/las/README.md),
// rounded there to the decimals given.
TEST(LasRead, RealSampleFiles) {
  struct Case {
    std::string file;
    std::size_t points;
    double x, y, z, tolerance;
  };
  const Case cases[] = {
      {"simple.las", 1065, 637012.24, 849028.31, 431.66, 0.005},
      {"test1_4.las", 1000, 1694510.3869, 1816497.9663, 5598.3596, 0.00005},
      {"autzen_geo_proj.las", 106, 636083.30, 849398.65, 407.35, 0.005},
  };
  for (const Case& c : cases) {
    const Bytes b = Sample(c.file);
    ASSERT_FALSE(b.empty()) << c.file;
    const auto set = LasFormat::Read(b);
    EXPECT_EQ(set.Features.size(), c.points) << c.file;
    // None of them is in a Japanese reference: the user is asked.
    EXPECT_FALSE(set.DeclaredRef) << c.file;
    EXPECT_FALSE(LasFormat::LastReadNote.empty()) << c.file;
    // Without a reference the header offsets choose the slots (offsets of 0
    // look like degrees); the LAS X is the east or longitude either way.
    const auto p = *set.Features[0].PointRecord();
    ASSERT_TRUE((p.X && p.Y) || (p.Lat && p.Lon)) << c.file;
    EXPECT_NEAR(p.Y ? *p.Y : *p.Lon, c.x, c.tolerance) << c.file;
    EXPECT_NEAR(p.X ? *p.X : *p.Lat, c.y, c.tolerance) << c.file;
    EXPECT_NEAR(*p.Height, c.z, c.tolerance) << c.file;
  }
}

}  // namespace
}  // namespace formats::las_read_test
