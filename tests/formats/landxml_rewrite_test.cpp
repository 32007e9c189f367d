// The J-LandXML in-place rewrite: which elements and numbers it plans, the
// number style of each rewritten number, the CoordinateSystem attributes,
// and that every other byte stays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/LandXmlPassthrough.h"
#include "support/RewriteFixtures.h"
#include "support/scratch_folder.h"

namespace formats {
namespace {

using testing::Replaced;
using Converted = LandXmlPassthrough::ConvertedPoint;
using LxToken = LandXmlPassthrough::Token;

constexpr const char* kLxZone10 = "JGD2011 / Japan Plane Rectangular CS X";

std::string Lx1() { return support::testing::ReadTestData("landxml/lx1.xml"); }

// X + 1000.25, Y - 0.125, height Z + 0.5 (none without Z).
std::vector<Converted> LxShifted(const LandXmlPassthrough::Plan& plan) {
  std::vector<Converted> out;
  for (const PlanePoint& p : plan.Points) {
    out.push_back({true, p.X + 1000.25, p.Y - 0.125, p.Z ? std::optional<double>(*p.Z + 0.5) : std::nullopt});
  }
  return out;
}

// The plan keeps a view of the text: it must outlive the plan.
LandXmlPassthrough::Plan LxPlan(std::string&& text) = delete;
LandXmlPassthrough::Plan LxPlan(const std::string& text) {
  std::optional<LandXmlPassthrough::Plan> plan = LandXmlPassthrough::MakePlan(support::AsBytes(text));
  EXPECT_TRUE(plan) << text;
  return plan ? std::move(*plan) : LandXmlPassthrough::Plan{};
}

// The text rewritten with LxShifted into zone 10 (EPSG 6678).
std::string LxRewritten(const std::string& text) {
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  const LandXmlPassthrough::ApplyResult result =
      LandXmlPassthrough::Apply(plan, LxShifted(plan), kLxZone10, "JGD2011", 6678);
  return std::string(result.Data.begin(), result.Data.end());
}

TEST(LandXmlRewrite, NumbersFollowTheStyleOfTheOldNumber) {
  struct Case {
    std::string Old;
    double Value;
    std::string Expected;
  };
  const Case cases[] = {
      {"12.34", 7.5, "7.50"},
      {"12", 7.5, "7.5"},
      {"12", 7.0, "7"},
      {"1.23456", 2, "2.00000"},
      {"1.5e3", 1234.5678, "1234.568"},  // never an exponent
      {"1.123456789012", 1, "1.0000000000"},
      {"123.", 1100.25, "1100.25"},  // no decimals after the point
      {"0", -0.0001, "0"},
      {"0.0", -0.0001, "-0.0"},
      {"1.234", 7.0625, "7.063"},  // a tie, half away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LandXmlPassthrough::NumberText(c.Old, c.Value), c.Expected) << c.Old << " " << c.Value;
  }
}

// Points, curve elements and the three points of a surface (the "P"
// elements, which a list of the five other names alone would miss).
TEST(LandXmlRewrite, PlansThePointsOfEveryCoordinateElement) {
  const std::string text = Lx1();
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  EXPECT_EQ(plan.ElementCount, 24);
  const std::optional<double> none;
  EXPECT_EQ(plan.Points, (std::vector<PlanePoint>{
                             {-35012.345, -6598.765, 12.3}, {-35020.0, -6590.0, none},
                             {-35030.0, -6580.0, 5.0},      {-35100.0, -6600.0, none},
                             {-35100.0, -6580.0, none},     {-35080.0, -6580.0, none},
                             {-35080.0, -6600.0, none},     {-35200.0, -6700.0, none},
                             {-35190.0, -6690.0, none},     {-35190.0, -6670.0, none},
                             {-35170.0, -6670.0, none},     {-35170.0, -6690.0, none},
                             {-35160.0, -6660.0, none},     {1, 2, none},
                             {3, 4, none},                  {-35000.0, -6600.0, 10.0},
                             {-35000.0, -6590.0, 10.5},     {-34990.0, -6600.0, 11.0},
                         }));
  EXPECT_EQ(plan.Places.size(), 24u);
  const std::vector<LxToken> tokens = plan.Tokens();
  ASSERT_EQ(tokens.size(), 53u);
  const std::size_t first = text.find("-35012.345");
  EXPECT_EQ(tokens[0], (LxToken{static_cast<std::int32_t>(first), 10, 0, 0}));
  EXPECT_EQ(tokens[2], (LxToken{static_cast<std::int32_t>(first + 21), 4, 0, 2}));
  const std::size_t last = text.find("11.0</P>");
  EXPECT_EQ(tokens.back(), (LxToken{static_cast<std::int32_t>(last), 4, 17, 2}));
}

TEST(LandXmlRewrite, RewritesOnlyTheNumbersAndTheReference) {
  const std::string text = Lx1();
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  const LandXmlPassthrough::ApplyResult result =
      LandXmlPassthrough::Apply(plan, LxShifted(plan), kLxZone10, "JGD2011", 6678);
  EXPECT_EQ(result.Rewritten, 18);
  EXPECT_EQ(result.Failed, 0);
  const std::string expected = Replaced(text, {
      {R"(<CoordinateSystem name="JGD2011 / Japan Plane Rectangular CS IX" horizontalDatum="JGD2011" verticalDatum="TP"/>)",
       R"(<CoordinateSystem verticalDatum="TP" name="JGD2011 / Japan Plane Rectangular CS X" horizontalDatum="JGD2011" epsgCode="6678"/>)"},
      {">-35012.345 -6598.765 12.3<", ">-34012.095 -6598.890 12.8<"},
      {">-35020.000 -6590.000<", ">-34019.750 -6590.125<"},
      {">-35030.000 -6580.000 5.0<", ">-34029.750 -6580.125 5.5<"},
      {"<Start>-35100.0 -6600.0</Start><End>-35100.0 -6580.0</End>",
       "<Start>-34099.75 -6600.125</Start><End>-34099.75 -6580.125</End>"},
      {"<Start>-35100.0 -6580.0</Start><End>-35080.0 -6580.0</End>",
       "<Start>-34099.75 -6580.125</Start><End>-34079.75 -6580.125</End>"},
      {"<Start>-35080.0 -6580.0</Start><End>-35080.0 -6600.0</End>",
       "<Start>-34079.75 -6580.125</Start><End>-34079.75 -6600.125</End>"},
      {"<Start>-35080.0 -6600.0</Start><End>-35100.0 -6600.0</End>",
       "<Start>-34079.75 -6600.125</Start><End>-34099.75 -6600.125</End>"},
      {"<Start>-35200.0 -6700.0</Start><End>-35190.0 -6690.0</End>",
       "<Start>-34199.75 -6700.125</Start><End>-34189.75 -6690.125</End>"},
      {"<Start>-35190.0 -6690.0</Start><Center>-35190.0 -6670.0</Center><End>-35170.0 -6670.0</End>"
       "<PI>-35170.0 -6690.0</PI>",
       "<Start>-34189.75 -6690.125</Start><Center>-34189.75 -6670.125</Center><End>-34169.75 -6670.125</End>"
       "<PI>-34169.75 -6690.125</PI>"},
      {"<Start>-35170.0 -6670.0</Start><End>-35160.0 -6660.0</End>",
       "<Start>-34169.75 -6670.125</Start><End>-34159.75 -6660.125</End>"},
      {"<Start>1 2</Start><End>3 4</End>", "<Start>1001.25 1.875</Start><End>1003.25 3.875</End>"},
      {R"(<P id="1">-35000.0 -6600.0 10.0</P><P id="2">-35000.0 -6590.0 10.5</P><P id="3">-34990.0 -6600.0 11.0</P>)",
       R"(<P id="1">-33999.75 -6600.125 10.5</P><P id="2">-33999.75 -6590.125 11.0</P><P id="3">-33989.75 -6600.125 11.5</P>)"},
  });
  EXPECT_EQ(std::string(result.Data.begin(), result.Data.end()), expected);
}

// Counts are of distinct points; an entry that did not convert (or is no
// number) keeps its numbers, one without a height keeps its height number.
TEST(LandXmlRewrite, EntriesNotConvertedOrWithoutHeight) {
  const std::string text = Lx1();
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  std::vector<Converted> converted = LxShifted(plan);
  converted[0].Height.reset();                // BM1 keeps 12.3
  converted[3] = {};                          // the square's corner, in two elements
  converted[15].X = std::nan("");             // a surface point
  converted[16].Height = std::nan("");        // keeps 10.5
  converted.pop_back();                       // no entry: stays
  const LandXmlPassthrough::ApplyResult result =
      LandXmlPassthrough::Apply(plan, converted, kLxZone10, "JGD2011", std::nullopt);
  EXPECT_EQ(result.Rewritten, 15);
  EXPECT_EQ(result.Failed, 3);
  const std::string out(result.Data.begin(), result.Data.end());
  EXPECT_NE(out.find(">-34012.095 -6598.890 12.3<"), std::string::npos);
  EXPECT_NE(out.find("<Start>-35100.0 -6600.0</Start>"), std::string::npos);
  EXPECT_NE(out.find("<End>-35100.0 -6600.0</End>"), std::string::npos);
  EXPECT_NE(out.find(">-35000.0 -6600.0 10.0<"), std::string::npos);
  EXPECT_NE(out.find(">-33999.75 -6590.125 10.5<"), std::string::npos);
  EXPECT_NE(out.find(">-34990.0 -6600.0 11.0<"), std::string::npos);
  // Without an EPSG code the attribute is gone.
  EXPECT_NE(out.find(R"(<CoordinateSystem verticalDatum="TP" name="JGD2011 / Japan Plane Rectangular CS X" )"
                     R"(horizontalDatum="JGD2011"/>)"),
            std::string::npos);
  const LandXmlPassthrough::ApplyResult nothing = LandXmlPassthrough::Apply(plan, {}, "", "", std::nullopt);
  EXPECT_EQ(nothing.Rewritten, 0);
  EXPECT_EQ(nothing.Failed, 18);
}

TEST(LandXmlRewrite, ListsMakeOnePointPerCompleteGroup) {
  const std::string text =
      "<LandXML><PntList3D>1 2 3 4 5 6 7</PntList3D><PntList2D>1.5e3 2.0e3</PntList2D>"
      "<PntList2D>5</PntList2D></LandXML>";
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  EXPECT_EQ(plan.ElementCount, 3);  // the list too short for a point counts too
  EXPECT_EQ(plan.Points, (std::vector<PlanePoint>{{1, 2, 3}, {4, 5, 6}, {1500, 2000, std::nullopt}}));
  EXPECT_EQ(LxRewritten(text),
            "<LandXML><PntList3D>1001.25 1.875 3.5 1004.25 4.875 6.5 7</PntList3D>"
            "<PntList2D>2500.25 1999.875</PntList2D><PntList2D>5</PntList2D></LandXML>");
}

// Points of single elements come first, then those of lists; the same texts
// share a point, the same value written otherwise does not.
TEST(LandXmlRewrite, PointsAreDistinctByTheirTexts) {
  const std::string text =
      "<PntList2D>10.0 20.0 7 8</PntList2D><CgPoint>10.0 20.0</CgPoint><Start>10.0 20.0</Start>"
      "<End>10.00 20.0</End><End>10.0 20.0 0</End>";
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  EXPECT_EQ(plan.Points, (std::vector<PlanePoint>{
                             {10, 20, std::nullopt}, {10, 20, std::nullopt}, {10, 20, 0}, {7, 8, std::nullopt}}));
  std::vector<std::int32_t> keys;
  for (const LxToken& t : plan.Tokens()) keys.push_back(t.Key);
  EXPECT_EQ(keys, (std::vector<std::int32_t>{0, 0, 3, 3, 0, 0, 0, 0, 1, 1, 2, 2, 2}));  // in text order
}

// "123." is a number to the readers: its point goes with it, never leaving
// "1100.25." behind.
TEST(LandXmlRewrite, ANumberEndingInAPointKeepsItInItsToken) {
  EXPECT_EQ(LxRewritten("<CgPoint>100. 200.</CgPoint>"), "<CgPoint>1100.25 199.875</CgPoint>");
  EXPECT_EQ(LxRewritten("<CgPoint>1.e2 2.</CgPoint>"), "<CgPoint>1100.25 1.875</CgPoint>");
}

// Which elements are point elements: exact names followed by no letter,
// digit or "_", without child elements, closed by their own end tag.
TEST(LandXmlRewrite, ElementsTheScannerTakesAndLeaves) {
  struct Case {
    std::string Text;
    std::int32_t Elements;
    std::size_t Points;
  };
  const Case cases[] = {
      {"<CgPoint>1 2</CgPoint>", 1, 1},
      {"<CgPoint\n  name=\"a\" code='x'>1 2</CgPoint>", 1, 1},
      {"<PI>1 2</PI><Center>3 4</Center>", 2, 2},
      {"<P id=\"1\">1 2 3</P>", 1, 1},
      {"<CgPoint>1 2 3 4</CgPoint>", 1, 1},
      {"<CgPoint>1</CgPoint><CgPoint>abc</CgPoint><CgPoint></CgPoint>", 0, 0},
      {"<CgPoints>1 2</CgPoints><Pnts>1 2</Pnts><F>1 2 3</F>", 0, 0},
      {"<lx:CgPoint>1 2</lx:CgPoint>", 0, 0},
      {"<CgPoint_1>1 2</CgPoint_1><CgPoint\xC3\xA9>1 2</CgPoint\xC3\xA9><Start\xE4\xB8\x80>1 2</Start\xE4\xB8\x80>", 0,
       0},
      {"<CgPoint>1 2<X/></CgPoint>", 0, 0},
      {"<CgPoint>1 2</CgPoint ><Start>1 2</End>", 0, 0},
      {"<CgPoint>1 2", 0, 0},
      {"<CgPoint <Start>1 2</Start>", 1, 1},  // "<Start" inside the first start tag is tried too
      {"<<<<CgPoint>1 2</CgPoint>>>", 1, 1},
  };
  for (const Case& c : cases) {
    const LandXmlPassthrough::Plan plan = LxPlan(c.Text);
    EXPECT_EQ(plan.ElementCount, c.Elements) << c.Text;
    EXPECT_EQ(plan.Points.size(), c.Points) << c.Text;
  }
}

TEST(LandXmlRewrite, OnlyStrictUtf8HasAPlan) {
  EXPECT_FALSE(LandXmlPassthrough::MakePlan(support::AsBytes(support::testing::ReadTestData("landxml/lx1-shift_jis.xml"))));
  for (const char* bad : {"<CgPoint>1 2</CgPoint>\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81"}) {
    EXPECT_FALSE(LandXmlPassthrough::MakePlan(support::AsBytes(bad))) << bad;
  }
  const std::string nothing;
  const LandXmlPassthrough::Plan empty = LxPlan(nothing);
  EXPECT_TRUE(empty.Places.empty());
  EXPECT_TRUE(LandXmlPassthrough::Apply(empty, {}, "n", "d", 1).Data.empty());
}

TEST(LandXmlRewrite, AByteOrderMarkStaysInFront) {
  EXPECT_EQ(LxRewritten("\xEF\xBB\xBF<LandXML><CgPoint>1 2</CgPoint></LandXML>"),
            "\xEF\xBB\xBF<LandXML><CgPoint>1001.25 1.875</CgPoint></LandXML>");
}

// The three attributes in whatever form XML allows are replaced, never
// doubled (which would make the document unreadable); others stay in place.
// Only the first CoordinateSystem start tag changes.
TEST(LandXmlRewrite, ReferenceAttributesReplaced) {
  struct Case {
    std::string Tag, Expected;
  };
  const std::string added = R"( name="JGD2011 / Japan Plane Rectangular CS X" horizontalDatum="JGD2011" epsgCode="6678")";
  const Case cases[] = {
      {"<CoordinateSystem/>", "<CoordinateSystem" + added + "/>"},
      {"<CoordinateSystem>", "<CoordinateSystem" + added + ">"},
      {"<CoordinateSystem epsgCode=\"6677\" desc=\"d\" name = 'old'  horizontalDatum=\"x\"\trotation=\"0\"/>",
       "<CoordinateSystem desc=\"d\" \trotation=\"0\"" + added + "/>"},
      {"<CoordinateSystem\n name=\"a\"\n fileLocation=\"f\">", "<CoordinateSystem\n\n fileLocation=\"f\"" + added + ">"},
      {R"(<CoordinateSystem myname="m" name="a"/>)", R"(<CoordinateSystem myname="m")" + added + "/>"},
      {R"(<CoordinateSystems name="a"/>)", R"(<CoordinateSystems name="a"/>)"},
      {R"(<CoordinateSystem/><CoordinateSystem name="a"/>)",
       "<CoordinateSystem" + added + R"(/><CoordinateSystem name="a"/>)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LxRewritten(c.Tag + "<CgPoint>1 2</CgPoint>"), c.Expected + "<CgPoint>1001.25 1.875</CgPoint>") << c.Tag;
  }
  // Values are written as XML attribute text.
  const std::string tag = "<CoordinateSystem/>";
  const LandXmlPassthrough::Plan plan = LxPlan(tag);
  const auto result = LandXmlPassthrough::Apply(plan, {}, "a\"<&", "", std::nullopt);
  EXPECT_EQ(std::string(result.Data.begin(), result.Data.end()), "<CoordinateSystem name=\"a&quot;&lt;&amp;\"/>");
}

// The registered rewriter: the session's summary, and the target's name,
// datum and EPSG code in the rewritten reference.
TEST(LandXmlRewrite, RegisteredRewriterWritesTheTargetReference) {
  const std::optional<InPlaceRewrite::Rewriter> rewriter = InPlaceRewrite::Find(geodata::GeoFileFormat::Landxml);
  ASSERT_TRUE(rewriter);
  const std::string text = Lx1();
  const RewriteTarget target{geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(10))};
  const std::optional<RewritePlan> plan = rewriter->MakePlan(support::AsBytes(text), target);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Summary, "LandXML → LandXML: 元のファイルの座標の値だけを書き換えます（座標の要素 24・18 点）");
  ASSERT_EQ(plan->Points.size(), 18u);
  EXPECT_EQ(plan->Points[0], (PlanePoint{-35012.345, -6598.765, 12.3}));
  const RewriteResult result = rewriter->Apply(*plan, std::vector<ConvertedPlanePoint>(18));
  EXPECT_EQ(result.Failed, 18);
  const std::string out(result.Data.begin(), result.Data.end());
  EXPECT_EQ(out, Replaced(text, {{R"(<CoordinateSystem name="JGD2011 / Japan Plane Rectangular CS IX" horizontalDatum="JGD2011" )",
                                  R"(<CoordinateSystem )"},
                                 {R"(verticalDatum="TP"/>)",
                                  R"(verticalDatum="TP" name="JGD2011 / Japan Plane Rectangular CS X" )"
                                  R"(horizontalDatum="JGD2011" epsgCode="6678"/>)"}}));
  EXPECT_FALSE(rewriter->MakePlan(support::AsBytes(support::testing::ReadTestData("landxml/lx1-shift_jis.xml")), target));
}

// A long element text is scanned without recursion, in one pass.
TEST(LandXmlRewrite, LongElementTexts) {
  std::string text = "<PntList2D>";
  for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ".5 " + std::to_string(i) + " ";
  text += "</PntList2D>" + std::string(1 << 20, '<');
  // Start tags that never close their element: each "<" is tried once.
  for (int i = 0; i < 100000; ++i) text += "<Start ";
  text += ">1 2</End>";
  const LandXmlPassthrough::Plan plan = LxPlan(text);
  EXPECT_EQ(plan.ElementCount, 1);
  EXPECT_EQ(plan.Points.size(), 50000u);
  EXPECT_EQ(plan.Tokens().size(), 100000u);
}

}  // namespace
}  // namespace formats
