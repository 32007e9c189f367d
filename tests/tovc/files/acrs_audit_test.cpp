/*
 * Tests the functions that propose a coordinate system for a data file. RawValues reads number
 * pairs from the file, Plausible judges whether such pairs can belong to a given system, and
 * Suggestions collects systems from neighbouring .acrs and .prj files and drops those that the
 * pairs rule out. The tests that need files write them into a scratch folder of their own. Input
 * that cannot be read gives an empty result, not an exception.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "geodata/CrsSidecar.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/CrsWkt.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/AcrsAudit.h"

namespace tovc {
namespace {

using AcrsAudit::CoordinatePair;
using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;
using testing::ScratchFolder;
using testing::WriteBytes;
using Pairs = std::vector<CoordinatePair>;

// The suffix of the name selects how the bytes are read, so the same text can give pairs under one
// name and none under another.
Pairs RawOf(const ScratchFolder& folder, const std::string& name, const std::string& bytes) {
  WriteBytes(folder / name, bytes);
  return AcrsAudit::RawValues(folder / name);
}

// Uses the library's encoder, so the tests depend on the coordinate system and not on the text
// layout. CrsFields returns two parts, and both are stored.
void WriteSidecar(const std::string& path, const CoordRef& ref) {
  geodata::CrsSidecar sidecar;
  auto [crs, note] = geodata::CrsSidecar::CrsFields(ref, std::nullopt);
  sidecar.Crs = crs;
  sidecar.Note = note;
  const support::Bytes bytes = geodata::CrsSidecarIO::Encode(sidecar);
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

Json Suggestion(const std::string& crs, const std::string& source, const std::string& from) {
  Json item = Json::object();
  item["crs"] = crs;
  item["source"] = source;
  item["from"] = from;
  return item;
}

// The pair comes from the fourth and fifth fields of A01 records; the 1 in the second field is no
// coordinate. Blanks around the tag are dropped, and A02 is passed over. An A01 line whose values
// are missing or not numeric gives no pair.
TEST(RawValuesTest, SimaRecords) {
  ScratchFolder folder;
  EXPECT_EQ(RawOf(folder, "a.sim", " A01 ,1,P1,1,2\r\n"), (Pairs{{1, 2}}));
  EXPECT_EQ(RawOf(folder, "b.sima", "G00,01,x,\nZ00,座標\nA01,1,P1,-12345.678,23456.789,0.0,\nA02,1,P1,3,4\n"
                                    "A01,2,P2,5\nA01,3,P3,x,6\nA01,4,P4,7,8"),
            (Pairs{{-12345.678, 23456.789}, {7, 8}}));
  EXPECT_EQ(RawOf(folder, "C.SIM", "A01,1,P1,1,2\n"), (Pairs{{1, 2}}));
  EXPECT_EQ(RawOf(folder, "d.dat", "A01,1,P1,1,2\n"), Pairs{});
  EXPECT_EQ(RawOf(folder, "noextension", "1,2\n"), Pairs{});
  // SIMA splits at commas only.
  EXPECT_EQ(RawOf(folder, "e.sim", "A01;1;P1;1;2\n"), Pairs{});
}

TEST(RawValuesTest, DelimitedLines) {
  ScratchFolder folder;
  // The first two fields of a line that are numbers form its pair: "1,234,567.5,8" gives (1, 234).
  // NaN, infinities, the overflowing 1e999 and hexadecimal do not count as numbers. Commas,
  // semicolons and tabs separate fields, quotes and blanks around a value are removed, and CR, LF
  // and CRLF all end a line. "\xA0" is split from the following 9, which would otherwise join the
  // hex escape.
  const struct {
    std::string text;
    Pairs pairs;
  } cases[] = {
      {"name,X,Y\n", {}},
      {"P1,\"35.1\",\"139.2\"\n", {{35.1, 139.2}}},
      {"P2,1,234.5,6\n", {{1, 234.5}}},
      {"x;1e3;-2\n", {{1000, -2}}},
      {"x\t1e3\t-2\n", {{1000, -2}}},
      {"P3,NaN,1,2\n", {{1, 2}}},
      {"P4,Infinity,-infinity,1e999,3,+4\n", {{3, 4}}},
      {"P5, \" 7 \" ,\"\"8\"\"\n", {{7, 8}}},
      {"P6,1,x\n", {}},
      {"P7,0x10,1,.5\n", {{1, 0.5}}},
      {"P8,\xA0" "9\xA0,10\n", {{9, 10}}},
      {"1,2\r3,4\r\n5,6\n7,8", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {"\xEF\xBB\xBF" "1,2\n", {{1, 2}}},
      {"1,234,567.5,8\n", {{1, 234}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawOf(folder, "a.csv", c.text), c.pairs) << c.text;
  }
  EXPECT_EQ(RawOf(folder, "b.TSV", "a\t1\t2\n"), (Pairs{{1, 2}}));
  // A blank is no separator, so "1 2" is one field that is not a number.
  EXPECT_EQ(RawOf(folder, "c.txt", "1 2\n3;4\n"), (Pairs{{3, 4}}));
  EXPECT_EQ(RawOf(folder, "d.csv", ""), Pairs{});
  EXPECT_EQ(RawOf(folder, "e.csv", "1"), Pairs{});
}

TEST(RawValuesTest, Utf16ByteOrderMarks) {
  ScratchFolder folder;
  // Widens ASCII to two bytes per character; the zero byte goes first in big-endian order and
  // second in little-endian.
  const auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
      if (bigEndian) bytes.push_back('\0');
      bytes.push_back(c);
      if (!bigEndian) bytes.push_back('\0');
    }
    return bytes;
  };
  EXPECT_EQ(RawOf(folder, "le.csv", utf16("P,1.5,2\r\nQ,3,4", false)), (Pairs{{1.5, 2}, {3, 4}}));
  EXPECT_EQ(RawOf(folder, "be.csv", utf16("P,1.5,2\nQ,3,4\n", true)), (Pairs{{1.5, 2}, {3, 4}}));
  // A character outside ISO-8859-1 (U+3000, a full-width blank) is no blank here.
  EXPECT_EQ(RawOf(folder, "wide.csv", std::string("\xFF\xFE", 2) + std::string("1\0,\0\x00\x30" "2\0,\0" "3\0", 12)),
            (Pairs{{1, 3}}));
}

TEST(RawValuesTest, Limits) {
  ScratchFolder folder;
  std::string many;
  for (int i = 0; i < 2500; ++i) many += std::to_string(i) + ",1\n";
  const Pairs pairs = RawOf(folder, "many.csv", many);
  ASSERT_EQ(pairs.size(), 2000u);
  EXPECT_EQ(pairs.back(), (CoordinatePair{1999, 1}));

  std::string late(20000, '\n');
  late += "1,2\n";
  EXPECT_EQ(RawOf(folder, "late.csv", late), Pairs{});
  late.erase(0, 1);
  EXPECT_EQ(RawOf(folder, "line20000.csv", late), (Pairs{{1, 2}}));

  // A line longer than 64 KiB is skipped whole, not split.
  std::string longLine = "1,2," + std::string(70000, 'x') + ",3,4\n5,6\n";
  EXPECT_EQ(RawOf(folder, "long.csv", longLine), (Pairs{{5, 6}}));
  std::string exact = "1,2" + std::string(65536 - 3, ' ') + "\n";
  EXPECT_EQ(RawOf(folder, "exact.csv", exact), (Pairs{{1, 2}}));
}

TEST(RawValuesTest, ReadingStopsAfterSixteenMebibytes) {
  ScratchFolder folder;
  // One huge line, then a pair past the limit: nothing is read.
  std::string text(AcrsAudit::kMaxBytes, 'x');
  text += "\n1,2\n";
  EXPECT_EQ(RawOf(folder, "big.csv", text), Pairs{});
  // A pair cut by the limit ("1,23" of "1,234567") is not read as half a number.
  const std::string cut = std::string(AcrsAudit::kMaxBytes - 5, ' ') + "\n1,234567\n";
  EXPECT_EQ(RawOf(folder, "cut.csv", cut), Pairs{});
  // A file of exactly the limit ends its last line.
  const std::string whole = std::string(AcrsAudit::kMaxBytes - 4, ' ') + "\n7,8";
  ASSERT_EQ(whole.size(), AcrsAudit::kMaxBytes);
  EXPECT_EQ(RawOf(folder, "whole.csv", whole), (Pairs{{7, 8}}));
}

TEST(RawValuesTest, UnreadableInputsGiveNothing) {
  ScratchFolder folder;
  EXPECT_EQ(AcrsAudit::RawValues(folder / "missing.csv"), Pairs{});
  ::mkdir((folder / "dir.csv").c_str(), 0700);
  EXPECT_EQ(AcrsAudit::RawValues(folder / "dir.csv"), Pairs{});
  // A pipe is never waited on.
  ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so this call would hang if
  // the kind of file were ignored.
  EXPECT_EQ(AcrsAudit::RawValues(folder / "pipe.csv"), Pairs{});
  // Permission bits do not stop root, so the locked file is tried only as another user.
  if (::geteuid() != 0) {
    WriteBytes(folder / "locked.csv", "1,2\n");
    ::chmod((folder / "locked.csv").c_str(), 0);
    EXPECT_EQ(AcrsAudit::RawValues(folder / "locked.csv"), Pairs{});
  }
}

TEST(PlausibleTest, ByZoneKind) {
  const CoordRef geographic(Datum::Jgd2011);
  const CoordRef plane(Datum::Jgd2011, Zone::Jp(9));
  const CoordRef planeAuto(Datum::Tokyo, Zone::JpAuto);
  const CoordRef utm(Datum::Jgd2011, Zone::Utm(54));
  const CoordRef utmAuto(Datum::Jgd2024, Zone::UtmAuto);
  // Geographic pairs pass with one value from 20 to 46.5 and the other from 122 to 154.5, in
  // either order. Plane values must stay below 1000000 in size and not look like such degrees:
  // (35, 139) fails and (35, 100) passes. UTM pairs 2000000 to 5200000 with 100000 to 900000,
  // again in either order.
  const struct {
    CoordRef ref;
    CoordinatePair pair;
    bool plausible;
  } cases[] = {
      {geographic, {35, 139}, true},
      {geographic, {139, 35}, true},
      {geographic, {46.5, 154.5}, true},
      {geographic, {20, 122}, true},
      {geographic, {46.6, 139}, false},
      {geographic, {19.9, 139}, false},
      {geographic, {35, 154.6}, false},
      {geographic, {-12345.678, 23456.789}, false},
      {plane, {999999.9, 0}, true},
      {plane, {-999999.9, -999999.9}, true},
      {plane, {1000000, 0}, false},
      {plane, {0, -1000000}, false},
      {plane, {-12345.678, 23456.789}, true},
      // Degrees are no plane metres, in either order.
      {plane, {35, 139}, false},
      {planeAuto, {139.7, 35.6}, false},
      {plane, {35, 100}, true},
      {utm, {3900000, 400000}, true},
      {utm, {400000, 3900000}, true},
      {utm, {2000000, 100000}, true},
      {utmAuto, {5200000, 900000}, true},
      {utm, {1999999, 400000}, false},
      {utm, {3900000, 900001}, false},
      {utm, {35, 139}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AcrsAudit::Plausible(c.ref, {c.pair}), c.plausible)
        << c.ref.Id() << " (" << c.pair.first << ", " << c.pair.second << ")";
  }
  // With no pairs nothing contradicts a system, so all three kinds pass.
  for (const auto& ref : {geographic, plane, utm}) EXPECT_TRUE(AcrsAudit::Plausible(ref, {}));
  // Every pair must pass.
  EXPECT_FALSE(AcrsAudit::Plausible(geographic, {{35, 139}, {1000, 2000}}));
  EXPECT_TRUE(AcrsAudit::Plausible(geographic, {{35, 139}, {139.5, 36}}));
}

TEST(SuggestionsTest, CandidatesInOrdinalOrder) {
  ScratchFolder folder;
  WriteBytes(folder / "a.sim", "A01,1,P1,-12345.678,23456.789\n");
  WriteSidecar(folder / "a.sim.ACRS", CoordRef(Datum::Jgd2011, Zone::Jp(10)));
  WriteSidecar(folder / "a.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(7)));
  WriteSidecar(folder / "b.sim.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  WriteSidecar(folder / "bb.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  WriteBytes(folder / "c.prj", *geodata::CrsWkt::Wkt(CoordRef(Datum::Jgd2011, Zone::Jp(9))));
  WriteSidecar(folder / "d.acrs", CoordRef(Datum::Jgd2011, Zone::Utm(54)));
  // Not candidates: a folder named like a sidecar, a broken sidecar, other files.
  ::mkdir((folder / "e.acrs").c_str(), 0700);
  WriteBytes(folder / "f.acrs", "{ not json");
  WriteBytes(folder / "g.txt", "jgd2011:jp:1");

  const auto pairs = AcrsAudit::RawValues(folder / "a.sim");
  ASSERT_EQ(pairs, (Pairs{{-12345.678, 23456.789}}));
  const auto result = AcrsAudit::Suggestions(folder / "a.sim", pairs);
  Json expected = Json::array();
  expected.push_back(Suggestion("jgd2011:jp:7", "acrs", folder / "a.acrs"));
  expected.push_back(Suggestion("jgd2011:jp:9", "acrs", folder / "b.sim.acrs"));
  expected.push_back(Suggestion("jgd2011:jp:9", "prj", folder / "c.prj"));
  EXPECT_EQ(result.Suggestions, expected);
  EXPECT_EQ(result.Dropped, 1);
  EXPECT_EQ(JsonOut::Serialize(result.Suggestions[0]),
            "{\n  \"crs\": \"jgd2011:jp:7\",\n  \"source\": \"acrs\",\n  \"from\": \"" + folder / "a.acrs" + "\"\n}");

  // A relative data path gives full paths too.
  const std::string saved = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const auto relative = AcrsAudit::Suggestions("a.sim", pairs);
  std::filesystem::current_path(saved);
  EXPECT_EQ(relative.Suggestions, expected);
}

// All seven zones fit the pair, so the limit of five cuts the list after the first names. The two
// cut off are not counted in Dropped, which is for systems the pairs rule out.
TEST(SuggestionsTest, AtMostFive) {
  ScratchFolder folder;
  WriteBytes(folder / "data.csv", "P,100.5,-200.25\n");
  for (int zone = 1; zone <= 7; ++zone) {
    WriteSidecar(folder / ("z" + std::to_string(zone) + ".acrs"), CoordRef(Datum::Jgd2011, Zone::Jp(zone)));
  }
  const auto result = AcrsAudit::Suggestions(folder / "data.csv", AcrsAudit::RawValues(folder / "data.csv"));
  ASSERT_EQ(result.Suggestions.size(), 5u);
  for (int zone = 1; zone <= 5; ++zone) {
    EXPECT_EQ(result.Suggestions[zone - 1],
              Suggestion("jgd2011:jp:" + std::to_string(zone), "acrs", folder / ("z" + std::to_string(zone) + ".acrs")));
  }
  EXPECT_EQ(result.Dropped, 0);
}

// The values are degrees, so both zone 9 sources, the sidecar and the .prj, are dropped. The
// header has no numbers and gives no pair.
TEST(SuggestionsTest, LatitudeLongitudeFileGetsNoPlaneCandidate) {
  ScratchFolder folder;
  WriteBytes(folder / "points.csv", "name,lat,lon\nA,35.681236,139.767125\nB,34.702485,135.495951\n");
  WriteSidecar(folder / "other.csv.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  WriteSidecar(folder / "survey.acrs", CoordRef(Datum::Jgd2011));
  WriteBytes(folder / "zone9.prj", *geodata::CrsWkt::Wkt(CoordRef(Datum::Jgd2011, Zone::Jp(9))));
  const auto pairs = AcrsAudit::RawValues(folder / "points.csv");
  ASSERT_EQ(pairs.size(), 2u);
  const auto result = AcrsAudit::Suggestions(folder / "points.csv", pairs);
  Json expected = Json::array();
  expected.push_back(Suggestion("jgd2011:geographic", "acrs", folder / "survey.acrs"));
  EXPECT_EQ(result.Suggestions, expected);
  EXPECT_EQ(result.Dropped, 2);

  // Longitude first passes the geographic test as well.
  WriteBytes(folder / "points.csv", "A,139.767125,35.681236\n");
  const auto swapped = AcrsAudit::Suggestions(folder / "points.csv", AcrsAudit::RawValues(folder / "points.csv"));
  EXPECT_EQ(swapped.Suggestions, expected);
  EXPECT_EQ(swapped.Dropped, 2);
}

// X.CSV.acrs counts as the sidecar of x.csv despite its case and is left out, while x.acrs, named
// after the stem alone, is still a candidate. The empty pair list rules nothing out.
TEST(SuggestionsTest, OwnSidecarAndMissingFolder) {
  ScratchFolder folder;
  WriteBytes(folder / "x.csv", "1,2\n");
  WriteSidecar(folder / "X.CSV.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(1)));
  WriteSidecar(folder / "x.acrs", CoordRef(Datum::Jgd2011, Zone::Jp(2)));
  const auto result = AcrsAudit::Suggestions(folder / "x.csv", {});
  Json expected = Json::array();
  expected.push_back(Suggestion("jgd2011:jp:2", "acrs", folder / "x.acrs"));
  EXPECT_EQ(result.Suggestions, expected);

  const auto none = AcrsAudit::Suggestions(folder / "nosuch/x.csv", {});
  EXPECT_TRUE(none.Suggestions.empty());
  EXPECT_EQ(none.Dropped, 0);
}

}  // namespace
}  // namespace tovc
