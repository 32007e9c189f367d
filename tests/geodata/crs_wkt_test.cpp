/*
 * Checks CrsWkt in both directions: from a CoordRef to WKT text, a name and an EPSG code, and from
 * a code or WKT text back to a CoordRef. Writing is compared with exact strings and clauses, while
 * reading is tried on the writer's own output, fixture files, other dialects and text to be
 * refused. An absent optional is the normal answer where no WKT, code or reference exists, but an
 * invalid zone kind must throw. The build has to define TOVC_TEST_DATA_DIR for the fixtures.
 */
#include "geodata/CrsWkt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

using geodata::CoordRef;
using geodata::CrsWkt;
using geodata::Datum;
using geodata::Zone;
using geodata::ZoneKind;

namespace {

CoordRef Geo(Datum d) { return CoordRef{d, Zone{ZoneKind::Geographic, 0}}; }
CoordRef Jp(Datum d, int n) { return CoordRef{d, Zone{ZoneKind::Jp, n}}; }
CoordRef Utm(Datum d, int n) { return CoordRef{d, Zone{ZoneKind::Utm, n}}; }
// Automatic zones carry 0 because their number is not known yet. Wkt, Name and Epsg take the
// resolved number as a second argument instead.
CoordRef JpAuto(Datum d) { return CoordRef{d, Zone{ZoneKind::JpAuto, 0}}; }
CoordRef UtmAuto(Datum d) { return CoordRef{d, Zone{ZoneKind::UtmAuto, 0}}; }

// Binary mode hands line ends and any byte order mark to the reader unchanged. A missing file is
// reported by EXPECT, since ASSERT cannot return from a function with a result, and the empty text
// then fails the caller's case as well.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TOVC_TEST_DATA_DIR) + "/wkt/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Real ids have a "|" between datum and zone, so "none" cannot be mistaken for one.
std::string IdOf(const std::optional<CoordRef>& r) { return r ? r->Id() : "none"; }

// Kept by hand: a new datum has no round trip test until it is added here.
const Datum kAllDatums[] = {Datum::Wgs84,    Datum::Jgd2024,   Datum::Jgd2024B,  Datum::Jgd2024C, Datum::Jgd2024D,
                            Datum::Jgd2024BC, Datum::Jgd2024BD, Datum::Jgd2011, Datum::Jgd2000,  Datum::Tokyo};

TEST(CrsWktTest, WktOfPlaneZoneIsExact) {
  // The order of clauses matters as well as their values. The inner codes belong to the ellipsoid,
  // meridian, units and geographic base, and only the closing one, 6677, names the whole
  // reference, which is why EpsgInWkt takes the last code. Plane zones put X to the north first,
  // while UTM puts Easting first.
  EXPECT_EQ(CrsWkt::Wkt(Jp(Datum::Jgd2011, 9)).value_or("none"),
            "PROJCS[\"JGD2011 / Japan Plane Rectangular CS IX\",GEOGCS[\"JGD2011\",DATUM[\"Japanese_Geodetic_"
            "Datum_2011\",SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],TOWGS84[0,0,0,"
            "0,0,0,0]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
            "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"6668\"]],PROJECTION[\"Transverse_Mercator\"],"
            "PARAMETER[\"latitude_of_origin\",36],PARAMETER[\"central_meridian\",139.833333333333],PARAMETER["
            "\"scale_factor\",0.9999],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\""
            ",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"X\",NORTH],AXIS[\"Y\",EAST],AUTHORITY[\"EPSG\",\"6677\"]]");
}

TEST(CrsWktTest, WktOfTokyoGeographicIsExact) {
  // Tokyo carries a real shift to WGS 84, three translations followed by four zeros, where JGD2011
  // above writes seven zeros.
  EXPECT_EQ(CrsWkt::Wkt(Geo(Datum::Tokyo)).value_or("none"),
            "GEOGCS[\"Tokyo\",DATUM[\"Tokyo\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\","
            "\"7004\"]],TOWGS84[-146.414,507.337,680.507,0,0,0,0]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\","
            "\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\","
            "\"4301\"]]");
}

TEST(CrsWktTest, WktOfResolvedUtm) {
  // The 54 resolves the automatic zone, and the rest follows from it: central meridian 54 * 6 -
  // 183 = 141 and code 32600 + 54 = 32654. WGS 84 needs no shift to itself, so there must be no
  // TOWGS84 clause.
  auto wkt = CrsWkt::Wkt(UtmAuto(Datum::Wgs84), 54);
  ASSERT_TRUE(wkt);
  EXPECT_TRUE(wkt->starts_with("PROJCS[\"WGS 84 / UTM zone 54N\",GEOGCS[\"WGS 84\",")) << *wkt;
  EXPECT_EQ(wkt->find("TOWGS84"), std::string::npos);
  EXPECT_NE(wkt->find("PARAMETER[\"central_meridian\",141]"), std::string::npos);
  EXPECT_NE(wkt->find("PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000]"), std::string::npos);
  EXPECT_TRUE(wkt->ends_with("AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"32654\"]]"));
}

TEST(CrsWktTest, WktOfJgd2024VariantCarriesNoReferenceAuthority) {
  auto wkt = CrsWkt::Wkt(Jp(Datum::Jgd2024B, 9));
  ASSERT_TRUE(wkt);
  EXPECT_NE(wkt->find("GEOGCS[\"JGD2024 (jgd2024b)\",DATUM[\"Japanese_Geodetic_Datum_2024\""), std::string::npos);
  std::size_t pos = 0;
  std::vector<std::string> codes;
  const std::string clause = "AUTHORITY[\"EPSG\",\"";
  // Moving past the clause before the next search keeps the loop from finding the same one again.
  while ((pos = wkt->find(clause, pos)) != std::string::npos) {
    pos += clause.size();
    codes.push_back(wkt->substr(pos, wkt->find('"', pos) - pos));
  }
  // Only the ellipsoid, prime meridian, degree and metre have codes, in that order. The variant
  // has none of its own, so a reader must recognise it by the name in GEOGCS, and the code of
  // plain JGD2024 would hide which variant was meant.
  EXPECT_EQ(codes, (std::vector<std::string>{"7019", "8901", "9122", "9001"}));
}

TEST(CrsWktTest, UnresolvedAutoZones) {
  // Without a number there is no central meridian to write, so Wkt gives nothing, while Name still
  // answers with "auto" in place of the zone.
  EXPECT_FALSE(CrsWkt::Wkt(UtmAuto(Datum::Wgs84)));
  EXPECT_EQ(CrsWkt::Name(UtmAuto(Datum::Wgs84)), "WGS 84 / UTM zone auto");
  EXPECT_FALSE(CrsWkt::Wkt(JpAuto(Datum::Jgd2011)));
  EXPECT_EQ(CrsWkt::Name(JpAuto(Datum::Jgd2011)), "JGD2011 / Japan Plane Rectangular CS auto");
  EXPECT_EQ(CrsWkt::Name(JpAuto(Datum::Jgd2011), 9), "JGD2011 / Japan Plane Rectangular CS IX");
  EXPECT_FALSE(CrsWkt::Wkt(JpAuto(Datum::Jgd2011), 20));  // no origin
  EXPECT_EQ(CrsWkt::Name(Geo(Datum::Jgd2024BC)), "JGD2024 (jgd2024bc（地震→セミ）)");
}

TEST(CrsWktTest, Epsg) {
  // The JGD codes stop at zone 55: 6637 + 55 = 6692 and 3046 + 55 = 3101. Zone 56 has no code but
  // still has WKT, as the round trip test shows, so a missing code does not mean a missing
  // reference.
  EXPECT_EQ(CrsWkt::Epsg(Utm(Datum::Jgd2011, 56)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Utm(Datum::Jgd2011, 55)), 6692);
  EXPECT_EQ(CrsWkt::Epsg(Utm(Datum::Jgd2000, 56)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Utm(Datum::Jgd2000, 55)), 3101);
  EXPECT_EQ(CrsWkt::Epsg(Jp(Datum::Tokyo, 19)), 30179);
  EXPECT_EQ(CrsWkt::Epsg(Geo(Datum::Jgd2024C)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Jp(Datum::Jgd2024, 9)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Jp(Datum::Wgs84, 9)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Utm(Datum::Tokyo, 54)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(Geo(Datum::Jgd2000)), 4612);
  EXPECT_EQ(CrsWkt::Epsg(UtmAuto(Datum::Wgs84), 51), 32651);
  EXPECT_EQ(CrsWkt::Epsg(UtmAuto(Datum::Wgs84)), std::nullopt);
  EXPECT_EQ(CrsWkt::Epsg(JpAuto(Datum::Jgd2000), 1), 2443);
  // Zone 0 must be refused, because plain addition would give 2442, one below the code of zone 1.
  EXPECT_EQ(CrsWkt::Epsg(JpAuto(Datum::Jgd2000), 0), std::nullopt);
}

TEST(CrsWktTest, ZoneKindOutOfRangeRaises) {
  // The value 5 matches none of the zone kinds used here. It is treated as a caller's mistake and
  // throws, rather than looking like a reference without a code.
  CoordRef bad{Datum::Jgd2011, Zone{static_cast<ZoneKind>(5), 9}};
  EXPECT_THROW(CrsWkt::Epsg(bad), std::invalid_argument);
  EXPECT_THROW(CrsWkt::Name(bad), std::invalid_argument);
  EXPECT_THROW(CrsWkt::Wkt(bad), std::invalid_argument);
}

TEST(CrsWktTest, CoordRefFromEpsg) {
  struct Case {
    int code;
    const char* id;
  };
  // Codes are turned back into zones by range, so 6690 - 6637 gives zone 53. 6693 and 3102 would
  // be zone 56 and are refused, in step with Epsg. Zero and negative codes are ordinary input and
  // give none.
  for (const Case& c : {Case{30169, "tokyo|jp:9"}, Case{6690, "jgd2011|utm:53"}, Case{6693, "none"},
                        Case{4326, "wgs84|geographic"}, Case{32654, "wgs84|utm:54"}, Case{6677, "jgd2011|jp:9"},
                        Case{4612, "jgd2000|geographic"}, Case{2451, "jgd2000|jp:9"}, Case{3099, "jgd2000|utm:53"},
                        Case{4301, "tokyo|geographic"}, Case{6668, "jgd2011|geographic"}, Case{3102, "none"}, Case{0, "none"},
                        Case{-6677, "none"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IdOf(CrsWkt::CoordRefFromEpsg(c.code)), c.id);
  }
}

TEST(CrsWktTest, Fmt) {
  // Numbers are rounded to 12 decimals and lose trailing zeros, so whole values such as 36 have no
  // decimal point. The exact WKT strings above depend on this form.
  EXPECT_EQ(CrsWkt::Fmt(139.83333333333334), "139.833333333333");
  EXPECT_EQ(CrsWkt::Fmt(0.9999), "0.9999");
  EXPECT_EQ(CrsWkt::Fmt(500000), "500000");
  EXPECT_EQ(CrsWkt::Fmt(-183), "-183");
  EXPECT_EQ(CrsWkt::Fmt(36), "36");
  EXPECT_EQ(CrsWkt::Fmt(134.33333333333334), "134.333333333333");
  // 1.5e-12 is stored just above the half: 0.0000000000015000000000000000708...
  EXPECT_EQ(CrsWkt::Fmt(0.0000000000015), "0.000000000002");
  // 5e-13 is stored just below it.
  EXPECT_EQ(CrsWkt::Fmt(0.0000000000005), "0");
}

TEST(CrsWktTest, ZoneRomanAndDatumNames) {
  EXPECT_EQ(CrsWkt::ZoneRoman(1), "I");
  EXPECT_EQ(CrsWkt::ZoneRoman(14), "XIV");
  EXPECT_EQ(CrsWkt::ZoneRoman(19), "XIX");
  // Numbers outside the plane zones 1 to 19 come back as plain digits instead of failing.
  EXPECT_EQ(CrsWkt::ZoneRoman(20), "20");
  EXPECT_EQ(CrsWkt::ZoneRoman(0), "0");
  // The first name labels the reference and the second goes into the DATUM clause. A variant shows
  // in the first.
  EXPECT_EQ(CrsWkt::DatumNames(Datum::Wgs84), std::make_pair(std::string("WGS 84"), std::string("WGS_1984")));
  EXPECT_EQ(CrsWkt::DatumNames(Datum::Jgd2024BD).first, "JGD2024 (jgd2024bd（地震→定常）)");
  EXPECT_EQ(CrsWkt::DatumNames(Datum::Tokyo).second, "Tokyo");
}

TEST(CrsWktTest, EpsgInWktTakesTheLastThatReads) {
  // A code that does not read as a number is passed over, so "x1" falls back to the earlier 6677.
  // A plus sign is accepted, but a value too large for an int, a missing closing quote or
  // lower-case keywords give nothing.
  EXPECT_EQ(CrsWkt::EpsgInWkt("X[AUTHORITY[\"EPSG\",\"6677\"]],AUTHORITY[\"EPSG\",\"x1\"]]"), 6677);
  EXPECT_EQ(CrsWkt::EpsgInWkt("AUTHORITY[\"EPSG\",\"7019\"],AUTHORITY[\"EPSG\",\"+6677\"]"), 6677);
  EXPECT_EQ(CrsWkt::EpsgInWkt("AUTHORITY[\"EPSG\",\"99999999999\"]"), std::nullopt);
  EXPECT_EQ(CrsWkt::EpsgInWkt("AUTHORITY[\"EPSG\",\"6677"), std::nullopt);
  EXPECT_EQ(CrsWkt::EpsgInWkt("authority[\"epsg\",\"6677\"]"), std::nullopt);
  EXPECT_EQ(CrsWkt::EpsgInWkt(""), std::nullopt);
}

TEST(CrsWktTest, OwnWktRoundTrips) {
  for (Datum d : kAllDatums) {
    std::vector<CoordRef> refs{Geo(d)};
    for (int n = 1; n <= 19; ++n) refs.push_back(Jp(d, n));
    // Tokyo has no UTM zones in this system, so it gives 20 references where each other datum
    // gives 26. WGS 84 plane zones have no EPSG code and can come back only through the names and
    // parameters in the text.
    if (d != Datum::Tokyo) {
      for (int n = 51; n <= 56; ++n) refs.push_back(Utm(d, n));
    }
    for (const CoordRef& r : refs) {
      SCOPED_TRACE(r.Id());
      auto wkt = CrsWkt::Wkt(r);
      ASSERT_TRUE(wkt);
      EXPECT_EQ(IdOf(CrsWkt::CoordRefFromWkt(*wkt)), r.Id());
    }
  }
}

TEST(CrsWktTest, RecognisesOtherSoftwaresWkt) {
  struct Case {
    std::string text;
    const char* id;
  };
  // The letters WGS84 occur inside TOWGS84, so a plain search for the datum name would take this
  // text for WGS 84.
  const std::string nad27 =
      "GEOGCS[\"NAD27\",DATUM[\"North_American_Datum_1927\",SPHEROID[\"Clarke 1866\",6378206.4,294.9786982138982],"
      "TOWGS84[-8,160,176,0,0,0,0]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
  // With no code and no usable name, the zone has to come from the parameters: (141 + 183) / 6 =
  // 54, with the UTM scale and false easting.
  const std::string utmNoAuthority =
      "PROJCS[\"unnamed\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
      "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",141],PARAMETER[\"scale_factor\",0.9996],"
      "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";
  // Datum and scale fit a plane zone, but the origin at 30, 139 belongs to none of them, so the
  // answer is none rather than the nearest zone.
  const std::string jgd2011Unknown =
      "PROJCS[\"JGD2011 / somewhere\",GEOGCS[\"JGD2011\",DATUM[\"Japanese_Geodetic_Datum_2011\",SPHEROID[\"GRS "
      "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
      "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",30],PARAMETER[\"central_meridian\",139],"
      "PARAMETER[\"scale_factor\",0.9999],PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],"
      "UNIT[\"metre\",1]]";
  // There are no parameters to go by here, so the 9 must be read from the name.
  const std::string esriZone9NoAuthority =
      "PROJCS[\"JGD_2011_Japan_Zone_9\",GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\","
      "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
      "\"Transverse_Mercator\"],UNIT[\"Meter\",1.0]]";
  const std::string dTokyo =
      "GEOGCS[\"GCS_Tokyo\",DATUM[\"D_Tokyo\",SPHEROID[\"Bessel_1841\",6377397.155,299.1528128]],PRIMEM["
      "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
  const std::string own2024b = CrsWkt::Wkt(Jp(Datum::Jgd2024B, 9)).value();
  // Blanks, line breaks and a UTF-8 byte order mark before the first keyword, alone or mixed, must
  // not change the result.
  for (const Case& c : {
           Case{Fixture("esri_6677.prj"), "jgd2011|jp:9"},
           Case{Fixture("esri_30169.prj"), "tokyo|jp:9"},
           Case{Fixture("esri_3099.prj"), "jgd2000|utm:53"},
           Case{utmNoAuthority, "wgs84|utm:54"},
           Case{esriZone9NoAuthority, "jgd2011|jp:9"},
           Case{dTokyo, "tokyo|geographic"},
           Case{jgd2011Unknown, "none"},
           // Compound WKT1 and WKT2: projected text further in.
           Case{Fixture("gdal_wkt1_6677_6695.wkt"), "jgd2011|jp:9"},
           Case{Fixture("gdal_wkt2_6677.wkt"), "jgd2011|jp:9"},
           Case{" " + own2024b, "jgd2024b|jp:9"},
           Case{"\xEF\xBB\xBF" + own2024b, "jgd2024b|jp:9"},
           Case{"\r\n\t\xEF\xBB\xBF " + own2024b, "jgd2024b|jp:9"},
           // A TOWGS84 clause names no datum.
           Case{nad27, "none"},
           Case{"", "none"},
           Case{"GEOGCS[\"WGS84\"]", "wgs84|geographic"},
       }) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(IdOf(CrsWkt::CoordRefFromWkt(c.text)), c.id);
  }
}

TEST(CrsWktTest, ProjectedTextWithUnrecognisedZoneIsNotGeographic) {
  // A compound text whose projected part names no zone this system knows.
  std::string text =
      "COMPD_CS[\"x\",PROJCS[\"JGD2011 / Lambert\",GEOGCS[\"JGD2011\"],PROJECTION[\"Lambert_Conformal_Conic\"]],"
      "VERT_CS[\"h\"]]";
  // Falling back to the inner GEOGCS would give jgd2011|geographic, and projected coordinates
  // would then be taken for degrees.
  EXPECT_EQ(IdOf(CrsWkt::CoordRefFromWkt(text)), "none");
}

TEST(CrsWktTest, Parameter) {
  // The name is found in any case and blanks around the number are skipped. "1e" is not a complete
  // number and gives nothing rather than 1, while a missing closing bracket after a good number
  // does no harm.
  const std::string t = "PROJCS[\"x\",PARAMETER[\"central_meridian\", 141 ],PARAMETER[\"false_easting\",1e]]";
  EXPECT_EQ(CrsWkt::Parameter("CENTRAL_MERIDIAN", t), 141);
  EXPECT_EQ(CrsWkt::Parameter("false_easting", t), std::nullopt);
  EXPECT_EQ(CrsWkt::Parameter("scale_factor", t), std::nullopt);
  EXPECT_EQ(CrsWkt::Parameter("central_meridian", "PARAMETER[\"central_meridian\",\t-0.5"), -0.5);
}

TEST(CrsWktTest, GarbageAnswersNonePromptly) {
  std::string garbage;
  garbage.reserve(1 << 20);
  // Each piece opens several clauses that never complete, so a reader that rescanned the rest of
  // the text from each one would slow down sharply over a mebibyte. No time limit is checked, so
  // slowness shows only as a long run.
  const std::string piece = "PROJCS[\"JGD2011AUTHORITY[\"EPSG\",\"zz\"]PARAMETER[\"central_meridian\",x]JAPAN_ZONE_";
  while (garbage.size() < (1u << 20)) garbage += piece;
  EXPECT_EQ(IdOf(CrsWkt::CoordRefFromWkt(garbage)), "none");
  // The byte 0xFF never occurs in UTF-8 and is negative where char is signed, so this also covers
  // how the scan classifies bytes outside ASCII.
  std::string junk(1 << 20, '\xFF');
  EXPECT_EQ(IdOf(CrsWkt::CoordRefFromWkt(junk)), "none");
}

}  // namespace
