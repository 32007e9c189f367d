/*
 * Checks how angles in degrees, minutes and seconds are read and written through the static
 * functions of DmsFormatter. Parse turns text into an optional number of degrees, Format goes the
 * other way for one DmsSubFormat, and the last test chains the two. Tables of cases drive the
 * reading, rejecting and writing tests, and SCOPED_TRACE puts the text of a failing case into its
 * message. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/DmsFormatter.h"

namespace formats {
namespace {

using geodata::DmsSubFormat;

struct ParseCase {
  const char* text;
  double expected;
};

// Expected values by hand: degrees + minutes / 60 + seconds / 3600.
TEST(DmsFormatter, ParsesEveryForm) {
  // Without separators the count of integer digits picks the meaning: "3539.4860" has four, so it
  // is 35 degrees and 39.4860 minutes, 35 + 39.486 / 60 = 35.6581, while "1394512.5" has seven and
  // splits into 139, 45 and 12.5. Separated parts may exceed a full circle, as "500 10" shows.
  const ParseCase cases[] = {
      {"3539.4860", 35.6581},
      {"-3539.4860", -35.6581},
      {"1394512.5", 139.0 + 45.0 / 60.0 + 12.5 / 3600.0},
      {"35.6581", 35.6581},
      {"-35.5", -35.5},
      {".5", 0.5},
      {"12.", 12.0},
      {"+35.5", 35.5},
      {"35°39'29.16\"", 35.6581},
      {"35:39:29.16", 35.6581},
      {"35°39′29.16″", 35.6581},
      {"\u300035 39 29.16\u3000", 35.6581},
      {"35°39'", 35.65},
      {"-35 30", -35.5},
      {"500 10", 500.0 + 10.0 / 60.0},
      {"0530.0000", 5.5},
      {"0353000", 35.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = DmsFormatter::Parse(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(*v, c.expected, 1e-12);
  }
}

TEST(DmsFormatter, RejectsWhatIsNoAngle) {
  // Minutes and seconds must stay below 60: "3575.0" would hold 75 minutes, "355960.0" 60 seconds
  // and "356039.0" 60 minutes. A lone "35°" is refused although "35°39'" reads, and so are
  // exponents, hex and a sign on a later part.
  const char* cases[] = {"3575.0",   "200.0",     "123456789", "1e5",  "inf", "nan", "35°",  "35 -30",
                         "35 39 75", "35 1 2 3", "",          "-",    "0x10", "35 39 29.16 E", "355960.0",
                         "356039.0", "35 60",    "1.2.3",     "35,39"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DmsFormatter::Parse(text).has_value());
  }
}

TEST(DmsFormatter, IntegerDigits) {
  // The sign is not counted, and ".5" gives 0, a real answer that differs from the nullopt for
  // text that is no plain number.
  EXPECT_EQ(DmsFormatter::IntegerDigits(".5"), 0);
  EXPECT_EQ(DmsFormatter::IntegerDigits("12."), 2);
  EXPECT_EQ(DmsFormatter::IntegerDigits("-3539.4860"), 4);
  EXPECT_EQ(DmsFormatter::IntegerDigits("+1394512.5"), 7);
  EXPECT_EQ(DmsFormatter::IntegerDigits("."), std::nullopt);
  EXPECT_EQ(DmsFormatter::IntegerDigits(""), std::nullopt);
  EXPECT_EQ(DmsFormatter::IntegerDigits("1e5"), std::nullopt);
  EXPECT_EQ(DmsFormatter::IntegerDigits("1.2.3"), std::nullopt);
  EXPECT_EQ(DmsFormatter::IntegerDigits("--1"), std::nullopt);
}

TEST(DmsFormatter, DetectsTheForm) {
  // Seven integer digits mean Compact, four or five Nmea, and three are plain degrees, reported as
  // Spaced. One symbol is enough for Symbols, even where blanks separate the parts.
  EXPECT_EQ(DmsFormatter::DetectFormat("1394512.5"), DmsSubFormat::Compact);
  EXPECT_EQ(DmsFormatter::DetectFormat("13945.123"), DmsSubFormat::Nmea);
  EXPECT_EQ(DmsFormatter::DetectFormat("3539"), DmsSubFormat::Nmea);
  EXPECT_EQ(DmsFormatter::DetectFormat("139°45'"), DmsSubFormat::Symbols);
  EXPECT_EQ(DmsFormatter::DetectFormat("35 39 29.16\""), DmsSubFormat::Symbols);
  EXPECT_EQ(DmsFormatter::DetectFormat("139.75"), DmsSubFormat::Spaced);
  EXPECT_EQ(DmsFormatter::DetectFormat("35 39 29.16"), DmsSubFormat::Spaced);
  EXPECT_EQ(DmsFormatter::DetectFormat(" 1394512.5 "), DmsSubFormat::Compact);
}

struct FormatCase {
  DmsSubFormat form;
  double value;
  const char* text;
};

TEST(DmsFormatter, FormatsRoundingHalfAwayFromZero) {
  // Rounding has to carry and to decide the sign: 139.99999999 is 139°59' and 59.999964 seconds,
  // which rounds to 60.000 and moves up to 140°00'00.000. -0.0000001 rounds to zero and must lose
  // its minus.
  const FormatCase cases[] = {
      {DmsSubFormat::Spaced, -0.0000001, "0 00 00.000"},
      {DmsSubFormat::Spaced, -0.5, "-0 30 00.000"},
      {DmsSubFormat::Spaced, 35.6581, "35 39 29.160"},
      {DmsSubFormat::Symbols, 139.99999999, "140°00'00.000\""},
      {DmsSubFormat::Symbols, 35.6581, "35°39'29.160\""},
      {DmsSubFormat::Compact, 35.6581, "353929.160"},
      {DmsSubFormat::Compact, 5.5, "053000.000"},
      {DmsSubFormat::Compact, 139.0 + 45.0 / 60.0 + 12.5 / 3600.0, "1394512.500"},
      {DmsSubFormat::Nmea, 139.5, "13930.0000"},
      {DmsSubFormat::Nmea, 5.5, "0530.0000"},
      {DmsSubFormat::Nmea, -35.6581, "-3539.4860"},
      {DmsSubFormat::Spaced, 10.0 / 3600.0, "0 00 10.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DmsFormatter::Format(c.form, c.value), c.text);
  }
}

TEST(DmsFormatter, NonFiniteOrHugeValuesGiveTheEmptyText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 1e300 is finite, so a test for NaN and infinity alone would not cover it.
  for (DmsSubFormat form : {DmsSubFormat::Compact, DmsSubFormat::Spaced, DmsSubFormat::Symbols, DmsSubFormat::Nmea}) {
    EXPECT_EQ(DmsFormatter::Format(form, nan), "");
    EXPECT_EQ(DmsFormatter::Format(form, inf), "");
    EXPECT_EQ(DmsFormatter::Format(form, -inf), "");
    EXPECT_EQ(DmsFormatter::Format(form, 1e300), "");
  }
}

TEST(DmsFormatter, UnknownFormWritesOnlyTheSign) {
  EXPECT_EQ(DmsFormatter::Format(static_cast<DmsSubFormat>(7), -1.0), "-");
  EXPECT_EQ(DmsFormatter::Format(static_cast<DmsSubFormat>(7), 1.0), "");
}

TEST(DmsFormatter, Descriptions) {
  EXPECT_EQ(DmsFormatter::Description(DmsSubFormat::Compact), "コンパクト(DDDMMSS.ssss)");
  EXPECT_EQ(DmsFormatter::Description(DmsSubFormat::Spaced), "スペース区切り(DDD MM SS.ss)");
  EXPECT_EQ(DmsFormatter::Description(DmsSubFormat::Symbols), "記号区切り(DDD°MM'SS.sss)");
  EXPECT_EQ(DmsFormatter::Description(DmsSubFormat::Nmea), "度分(DDDMM.mmmm・NMEA)");
  try {
    (void)DmsFormatter::Description(static_cast<DmsSubFormat>(4));
    // Reached only when nothing was thrown; an exception of another type passes the catch below
    // and fails the test by itself.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find('f'), std::string::npos);
  }
}

TEST(DmsFormatter, FormatThenParseKeepsTheValue) {
  for (DmsSubFormat form : {DmsSubFormat::Compact, DmsSubFormat::Spaced, DmsSubFormat::Symbols, DmsSubFormat::Nmea}) {
    const auto back = DmsFormatter::Parse(DmsFormatter::Format(form, 35.6581));
    ASSERT_TRUE(back.has_value());
    // 35.6581 is exactly 29.160 seconds or 39.4860 minutes, so the written decimals lose nothing.
    // A value between two steps could come back up to 0.0005 / 3600, about 1.4e-7, away and would
    // need a wider tolerance.
    EXPECT_NEAR(*back, 35.6581, 1e-7);
  }
}

}  // namespace
}  // namespace formats
