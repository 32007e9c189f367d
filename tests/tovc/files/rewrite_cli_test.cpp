// DXF and SIMA converted into themselves through the built program: within
// one plane zone the files come back as they were apart from the lines whose
// number style the rewrite normalises; into zone 10 the numbers move as PROJ
// computes them (EPSG 6677 to 6678).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/support/RewriteFixtures.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::ReadBytes;
using testing::WriteBytes;

// Input writes this sidecar beside each file it stores. Convert passes no --from, so the source
// reference has to come from here or from the input itself: zone 9, with TP heights on the 2011
// geoid.
constexpr const char* kZone9Tp =
    R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9},"height":{"datum":"TP","geoid":"2011"},)"
    R"("epoch":{"geodetic_results":"2011"}})";

std::string Text(const support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text with every occurrence of from replaced by to.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. An empty from would match at each position and must not be passed.
  // Patterns framed by line breaks work on DXF because a group code line stands between two
  // values, so two matches never share a break.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The number on the value line after the group "code" that follows at.
double ValueAfter(const std::string& text, std::size_t at, const std::string& code) {
  // The code is matched as a whole line, padding included: " 10" is found, "10" would not be.
  const std::size_t group = text.find("\r\n" + code + "\r\n", at);
  EXPECT_NE(group, std::string::npos) << code;
  // The 4 counts the line breaks before and after the code. For " 10" the value starts 3 + 4 = 7
  // characters after the match, and stod stops at the break that ends it.
  return std::stod(text.substr(group + code.size() + 4));
}

class RewriteCliTest : public testing::CliTest {
 protected:
  void Input(const std::string& name, const std::string& bytes) {
    WriteBytes(Path(name), bytes);
    // The sidecar's name is the full file name plus ".acrs", as in rw.dxf.acrs, so inputs that
    // differ only in extension each keep their own.
    WriteBytes(Path(name + ".acrs"), kZone9Tp);
  }
  // Each zone gets its own output folder, o9 or o10, and the result keeps the input's file name
  // there. The input therefore stays intact for comparison.
  testing::RunResult Convert(const std::string& name, const std::string& to, const std::string& zone) {
    // TOVC_TRACE=1: the session's log lines in the JSON answer.
    return env_.Run({"convert", name, "--to", to, "--crs", "jgd2011:jp:" + zone, "--out", "o" + zone, "--json"},
                    {"TOVC_TRACE=1"});
  }
};

TEST_F(RewriteCliTest, DxfWithinItsZoneOnlyNormalisesNumberStyles) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  // The fixture text is turned into CP932 bytes before it is stored. The same bytes serve as the
  // expected output, so the comparison also covers the encoding of Japanese text.
  const std::string input = Text(formats::testing::Cp932Bytes(formats::testing::DxfRewriteText("rewrite.txt")));
  Input("rw.dxf", input);
  const auto r = Convert("rw.dxf", "dxf", "9");
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // Both streams are joined so that the checks hold whichever one carries a message.
  const std::string log = r.Out + r.Err;
  EXPECT_NE(log.find("DXF → DXF: 元のファイルの座標の値だけを書き換えます（16 点・16 か所）"), std::string::npos) << log;
  // The hatch keeps its old coordinates and must be named in a warning. Without that, a drawing
  // that was only partly moved would look complete.
  EXPECT_NE(log.find("⚠️ 座標を書き換えていない要素（元の位置のまま）: HATCH 1"), std::string::npos) << log;
  // A zero may come back from the round trip through latitude and longitude
  // as -0.0, and the tenth decimal of the 12-decimal value may move.
  const std::string twelve = "\r\n1.123456789012\r\n";
  // This is applied to both sides at the end, so a zero may carry either sign in the input or in
  // the output.
  const auto normalised = [](std::string text) { return ReplacedAll(text, "\r\n-0.0\r\n", "\r\n0.0\r\n"); };
  std::string expected = input;
  // These two replacements are the whole list of accepted style changes: an exponent is written
  // out and a leading tab is dropped. Another changed line fails the final comparison.
  expected = ReplacedAll(expected, "\r\n1.0E+2\r\n", "\r\n100.0\r\n");
  expected = ReplacedAll(expected, "\r\n\t7.25\r\n", "\r\n7.25\r\n");
  std::string output = ReadBytes(Path("o9/rw.dxf"));
  // The offset is found in the expected text and then used in the output, so both must have the
  // same length up to this line.
  const std::size_t at = expected.find(twelve);
  ASSERT_NE(at, std::string::npos);
  // Sixteen bytes are the leading line break plus the 14 characters of the input value, which
  // keeps the reads from at + 2 within the output.
  ASSERT_GE(output.size(), at + 16);
  const std::size_t end = output.find('\r', at + 2);
  const std::string value = output.substr(at + 2, end - at - 2);
  EXPECT_EQ(value.size(), 12u) << value;  // ten decimals
  EXPECT_NEAR(std::stod(value), 1.123456789012, 1e-6);
  // The input's value is put back once its length and size have been checked, so the comparison
  // below can cover the rest of the file byte for byte.
  output.replace(at + 2, end - at - 2, "1.123456789012");
  EXPECT_EQ(normalised(output), normalised(expected));
}

TEST_F(RewriteCliTest, SimaWithinItsZoneComesBackUnchanged) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const std::string input = Text(formats::testing::Cp932Bytes(formats::testing::SimaRewriteText()));
  Input("rw.sim", input);
  const auto r = Convert("rw.sim", "sima", "9");
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // No normalising here: the SIMA output must equal the input in each byte.
  EXPECT_EQ(ReadBytes(Path("o9/rw.sim")), input) << r.Out << r.Err;
}

TEST_F(RewriteCliTest, IntoZoneTenTheNumbersMoveAsProjComputes) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  Input("rw.dxf", Text(formats::testing::Cp932Bytes(formats::testing::DxfRewriteText("rewrite.txt"))));
  Input("rw.sim", Text(formats::testing::Cp932Bytes(formats::testing::SimaRewriteText())));
  for (const char* to : {"dxf", "sima"}) {
    // The target is compared as a std::string because comparing two char pointers would compare
    // addresses. SIMA files end in "sim" while the format is called "sima". The two results share
    // the folder o10 without clashing, as their extensions differ.
    const auto r = Convert(std::string("rw.") + (to == std::string("dxf") ? "dxf" : "sim"), to, "10");
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  }
  // cs2cs EPSG:6677 EPSG:6678: (-35012.345, -6598.765) -> (-478426.3316, -97113.1114),
  // (-35000, -6600) -> (-478413.9732, -97114.2207).
  const std::string dxf = ReadBytes(Path("o10/rw.dxf"));
  // Starting at the first POINT entity keeps group codes 10 and 20 of earlier parts of the drawing
  // out of the lookup. Group 10 is checked against the northing and group 20 against the easting,
  // the order in which cs2cs gives the pair.
  const std::size_t point = dxf.find("\r\nPOINT\r\n");
  ASSERT_NE(point, std::string::npos);
  EXPECT_NEAR(ValueAfter(dxf, point, " 10"), -478426.3316, 0.001);
  EXPECT_NEAR(ValueAfter(dxf, point, " 20"), -97113.1114, 0.001);
  const std::string sima = ReadBytes(Path("o10/rw.sim"));
  // The comma after the 1 matters: without it the search could stop at point 10 or 11.
  const std::size_t record = sima.find("A01,1,");
  ASSERT_NE(record, std::string::npos);
  std::vector<std::string> fields;
  // Splits one record at its commas up to the line end. "A01,1,P1,0.000,0.000,," gives A01, 1, P1
  // and then the two coordinates as fields 3 and 4. The missing-separator test comes before the
  // index, since npos is no valid position.
  for (std::size_t pos = record;;) {
    const std::size_t comma = sima.find_first_of(",\r", pos);
    fields.push_back(sima.substr(pos, comma - pos));
    if (comma == std::string::npos || sima[comma] == '\r') break;
    pos = comma + 1;
  }
  ASSERT_GE(fields.size(), 5u);
  EXPECT_NEAR(std::stod(fields[3]), -478413.9732, 0.001);
  EXPECT_NEAR(std::stod(fields[4]), -97114.2207, 0.001);
}

// Within its zone a LandXML document comes back as it was but for its
// CoordinateSystem element, which now names the EPSG code too.
TEST_F(RewriteCliTest, LandXmlWithinItsZoneOnlyStatesItsReference) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  const std::string input = ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/landxml/lx1.xml");
  Input("lx1.xml", input);
  const auto r = Convert("lx1.xml", "landxml", "9");
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string log = r.Out + r.Err;
  EXPECT_NE(log.find("LandXML → LandXML: 元のファイルの座標の値だけを書き換えます（座標の要素 24・18 点）"), std::string::npos)
      << log;
  // The new element differs in attribute order as well as in the added code, so the expected text
  // spells it out in full. The remainder of the document must come back byte for byte.
  const std::string expected = ReplacedAll(
      input, R"(<CoordinateSystem name="JGD2011 / Japan Plane Rectangular CS IX" horizontalDatum="JGD2011" verticalDatum="TP"/>)",
      R"(<CoordinateSystem verticalDatum="TP" name="JGD2011 / Japan Plane Rectangular CS IX" horizontalDatum="JGD2011" )"
      R"(epsgCode="6677"/>)");
  EXPECT_EQ(ReadBytes(Path("o9/lx1.xml")), expected) << log;
}

TEST_F(RewriteCliTest, LandXmlIntoZoneTen) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  Input("lx1.xml", ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/landxml/lx1.xml"));
  const auto r = Convert("lx1.xml", "landxml", "10");
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string text = ReadBytes(Path("o10/lx1.xml"));
  // The searched text begins at the name attribute, so attributes written before it are not
  // checked here.
  EXPECT_NE(text.find(R"(name="JGD2011 / Japan Plane Rectangular CS X" horizontalDatum="JGD2011" epsgCode="6678"/>)"),
            std::string::npos)
      << text;
  // cs2cs EPSG:6677 EPSG:6678: (-35012.345, -6598.765) -> (-478426.3316, -97113.1114).
  const std::string open = "<CgPoint name=\"BM1\" code=\"4級\">";
  const std::size_t at = text.find(open);
  ASSERT_NE(at, std::string::npos) << text;
  std::size_t used = 0;
  // The element's text holds northing, then easting. stod reports in used how many characters it
  // read, and the second call starts there and skips the blank between the numbers.
  const double north = std::stod(text.substr(at + open.size()), &used);
  const double east = std::stod(text.substr(at + open.size() + used));
  EXPECT_NEAR(north, -478426.3316, 0.001);
  EXPECT_NEAR(east, -97113.1114, 0.001);
}

// GDAL opens the rewritten drawing with the features and layers of the
// input; skipped when ogrinfo is not installed.
TEST_F(RewriteCliTest, GdalOpensTheRewrittenDrawingLikeItsInput) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  if (testing::ShellOutput("command -v ogrinfo").empty()) GTEST_SKIP() << "ogrinfo not installed";
  Input("rw.dxf", Text(formats::testing::Cp932Bytes(formats::testing::DxfRewriteText("rewrite.txt"))));
  const auto r = Convert("rw.dxf", "dxf", "10");
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  // Only layer names and feature counts are kept. Lines such as the extent must differ, because
  // the drawing has moved to another zone.
  const auto summary = [](const std::string& path) {
    const std::string out = testing::ShellOutput("ogrinfo -ro -al -so '" + path + "' 2>&1");
    std::string kept;
    std::size_t pos = 0;
    while (pos < out.size()) {
      std::size_t end = out.find('\n', pos);
      // A last line without a line break ends at the end of the text, and pos then passes the size
      // and ends the loop.
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(pos, end - pos);
      if (line.starts_with("Feature Count:") || line.starts_with("Layer name:")) kept += line + "\n";
      pos = end + 1;
    }
    return kept;
  };
  const std::string before = summary(Path("rw.dxf"));
  // If ogrinfo could read neither file, both summaries would be empty and equal, so the input's
  // summary must hold a count first.
  EXPECT_NE(before.find("Feature Count: "), std::string::npos) << before;
  EXPECT_EQ(summary(Path("o10/rw.dxf")), before);
}

}  // namespace
}  // namespace tovc
