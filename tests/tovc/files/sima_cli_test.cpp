// SIMA through the built program: a plane-coordinate CSV written as SIMA,
// a Shift-JIS SIMA file with parcels written again through the writer (an
// automatic zone rules out the in-place rewrite), and the same file read
// into GeoJSON with its skipped elements reported.

#include <gtest/gtest.h>

#include <string>

#include "formats/support/SimaFixtures.h"
#include "support/TextEncodings.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

class SimaCliTest : public testing::CliTest {
 protected:
  static std::string Cp932(const std::string& utf8) {
    const auto bytes = support::TextEncodings::Cp932().Encode(utf8);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(not encodable)");
  }
};

TEST_F(SimaCliTest, PlaneCsvToSima) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("a.csv"), testing::kPlaneCsv);
  const auto r = env_.Run({"convert", "a.csv", "--to", "sima", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_EQ(Lines(r.Out).at(0),
            "✓ " + Path("a.csv") + " → " + Path("o/a.sim") + "（地物 3・頂点 3・CCQ -/-（補正なし））");
  // Zone 9 to zone 9 gives the points back; SIMA is written in Shift-JIS
  // by default, and carries no correction quality: a report beside it.
  EXPECT_EQ(ReadBytes(Path("o/a.sim")), Cp932("G00,03,a,\r\n"
                                              "Z00,JGD2011 / 9系 Tovrel,\r\n"
                                              "A00,\r\n"
                                              "A01,1,P1,0.000,0.000,,\r\n"
                                              "A01,2,P2,100.500,-200.250,,\r\n"
                                              "A01,3,P3,-35000.123,-12000.456,,\r\n"
                                              "A99,\r\n"));
  EXPECT_FALSE(ReadBytes(Path("o/a_ccq.csv")).empty());
}

TEST_F(SimaCliTest, ShiftJisParcelsWrittenAgain) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("p.sim"), Cp932(formats::testing::SimaFixture("parcels.sim")));
  const auto r = env_.Run({"convert", "p.sim", "--to", "sima", "--crs", "jgd2011:jp:auto", "--from", "jgd2011:jp:9",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // The twelve points and 4 + 5 + 2 vertices of the closed rings and the line.
  EXPECT_EQ(Lines(r.Out).at(0),
            "✓ " + Path("p.sim") + " → " + Path("o/p.sim") + "（地物 15・頂点 23・CCQ -/-（補正なし））");
  // Every point lies in Tokyo (zone 9); the parcels keep their corners
  // without the closing repeat and the corner not found; the short parcel
  // is gone.
  EXPECT_EQ(ReadBytes(Path("o/p.sim")), Cp932("G00,03,p,\r\n"
                                              "Z00,JGD2011 / 9系(auto) Tovrel,\r\n"
                                              "A00,\r\n"
                                              "A01,1,K1,-35000.000,-6600.000,10.000,\r\n"
                                              "A01,2,K2,-35000.000,-6580.000,10.100,\r\n"
                                              "A01,3,K3,-34980.000,-6580.000,,\r\n"
                                              "A01,4,K4,-34980.000,-6600.000,,\r\n"
                                              "A01,5,K5,-34900.000,-6600.000,9.500,\r\n"
                                              "A01,6,K6,-34900.000,-6580.000,9.600,\r\n"
                                              "A01,7,K7,-34880.000,-6580.000,9.700,\r\n"
                                              "A01,8,K8,-34880.000,-6600.000,9.800,\r\n"
                                              "A01,9,K9,-34800.000,-6600.000,8.000,\r\n"
                                              "A01,10,K10,-34800.000,-6580.000,8.100,\r\n"
                                              "A01,11,K11,-34780.000,-6580.000,8.200,\r\n"
                                              "A01,12,K12,-34780.000,-6600.000,8.300,\r\n"
                                              "A99,\r\n"
                                              "Z00,画地データ,\r\n"
                                              "D00,1,区画1,1,\r\n"
                                              "B01,1,K1,\r\nB01,2,K2,\r\nB01,3,K3,\r\n"
                                              "D99,\r\n"
                                              "D00,2,区画2,1,\r\n"
                                              "B01,5,K5,\r\nB01,6,K6,\r\nB01,7,K7,\r\nB01,8,K8,\r\n"
                                              "D99,\r\n"
                                              "D00,3,線1,1,\r\n"
                                              "B01,9,K9,\r\nB01,10,K10,\r\n"
                                              "D99,\r\n"));
}

TEST_F(SimaCliTest, SkippedElementsAreReported) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("p.sim"), formats::testing::SimaFixture("parcels.sim"));
  const auto r = env_.Run({"convert", "p.sim", "--to", "geojson", "--crs", "wgs84", "--from", "jgd2011:jp:9",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // One short parcel and two corners not found.
  EXPECT_NE(r.Out.find("⚠️ 読めなかった要素 3件をスキップしました"), std::string::npos) << r.Out;
  const std::string geojson = ReadBytes(Path("o/p.geojson"));
  for (const char* name : {"\"K12\"", "\"区画1\"", "\"区画2\"", "\"線1\""}) {
    EXPECT_NE(geojson.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tovc
