/*
 * Pins the texts, numbers and equality rules of the value types that name a coordinate reference:
 * a datum, a zone, their pairing in CoordRef, and the Ccq correction counts. Raw datum names and
 * zone storage strings are checked in both directions, so that a renamed or reordered value fails
 * here. Values cast from outside the enums have to throw std::invalid_argument rather than yield a
 * text. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/CoordRef.h"
#include "geodata/Datum.h"
#include "geodata/Zone.h"

namespace geodata {
namespace {

// The position of a row must equal both the enum's number and the index in DatumExtensions::All. A
// datum put in the middle therefore shifts the later ones here, in the enum and in All together.
TEST(Datum, Table) {
  struct Row {
    Datum datum;
    const char* raw;
    const char* display;
    const char* shortName;
    GeoidModel geoid;
  };
  // The one-letter variants use their raw name as display name and the two-letter ones add a
  // bracketed note. Their short names drop the "jgd" prefix, so jgd2024bc becomes 2024bc, while
  // plain JGD2024 keeps it.
  const Row rows[] = {
      {Datum::Wgs84, "wgs84", "WGS84", "WGS84", GeoidModel::Geoid2024},
      {Datum::Jgd2024, "jgd2024", "JGD2024", "JGD2024", GeoidModel::Geoid2024},
      {Datum::Jgd2024B, "jgd2024b", "jgd2024b", "2024b", GeoidModel::Geoid2024},
      {Datum::Jgd2024C, "jgd2024c", "jgd2024c", "2024c", GeoidModel::Geoid2024},
      {Datum::Jgd2024D, "jgd2024d", "jgd2024d", "2024d", GeoidModel::Geoid2024},
      {Datum::Jgd2024BC, "jgd2024bc", "jgd2024bc（地震→セミ）", "2024bc", GeoidModel::Geoid2024},
      {Datum::Jgd2024BD, "jgd2024bd", "jgd2024bd（地震→定常）", "2024bd", GeoidModel::Geoid2024},
      {Datum::Jgd2011, "jgd2011", "JGD2011", "JGD2011", GeoidModel::Geoid2011},
      {Datum::Jgd2000, "jgd2000", "JGD2000", "JGD2000", GeoidModel::Geoid2011},
      {Datum::Tokyo, "tokyo", "東京測地系", "Tokyo", GeoidModel::Geoid2011},
  };
  std::size_t i = 0;
  for (const Row& r : rows) {
    // The numbers run from 0 for Wgs84 to 9 for Tokyo, which makes 10 and -1 the nearest values
    // outside, as used in OutOfRangeThrows.
    EXPECT_EQ(static_cast<int>(r.datum), static_cast<int>(i));
    EXPECT_EQ(DatumExtensions::All[i], r.datum);
    EXPECT_EQ(DatumExtensions::RawValue(r.datum), r.raw);
    EXPECT_EQ(DatumExtensions::DisplayName(r.datum), r.display);
    EXPECT_EQ(DatumExtensions::ShortName(r.datum), r.shortName);
    EXPECT_EQ(DatumExtensions::GeoidModel(r.datum), r.geoid);
    EXPECT_EQ(DatumExtensions::FromRawValue(r.raw), r.datum);
    ++i;
  }
}

// The lookup is case-sensitive and does not trim. "JGD2011" is the display name of a datum, not
// its raw name, and so gives none.
TEST(Datum, FromRawValueIsExact) {
  EXPECT_FALSE(DatumExtensions::FromRawValue("JGD2011"));
  EXPECT_EQ(DatumExtensions::FromRawValue("jgd2011"), Datum::Jgd2011);
  EXPECT_FALSE(DatumExtensions::FromRawValue(" jgd2011"));
  EXPECT_FALSE(DatumExtensions::FromRawValue(""));
}

TEST(Datum, OutOfRangeThrows) {
  for (int value : {10, -1}) {
    const auto bad = static_cast<Datum>(value);
    EXPECT_THROW(DatumExtensions::RawValue(bad), std::invalid_argument);
    EXPECT_THROW(DatumExtensions::DisplayName(bad), std::invalid_argument);
    EXPECT_THROW(DatumExtensions::ShortName(bad), std::invalid_argument);
    EXPECT_THROW(DatumExtensions::GeoidModel(bad), std::invalid_argument);
    // The CoordRef is built inside the checked statement, so the test accepts a throw from the
    // constructor as well as from the text method.
    EXPECT_THROW(CoordRef(bad).Id(), std::invalid_argument);
    EXPECT_THROW(CoordRef(bad).DisplayName(), std::invalid_argument);
    EXPECT_THROW(CoordRef(bad).ShortName(), std::invalid_argument);
  }
}

TEST(HeightDatum, DisplayName) {
  EXPECT_EQ(HeightDatumExtensions::DisplayName(HeightDatum::Orthometric), "標高");
  EXPECT_EQ(HeightDatumExtensions::DisplayName(HeightDatum::Ellipsoidal), "楕円体高");
  EXPECT_THROW(HeightDatumExtensions::DisplayName(static_cast<HeightDatum>(2)),
               std::invalid_argument);
}

// The storage string has to survive a round trip through FromStorageString; the display name is
// checked one way.
TEST(Zone, StorageAndDisplayNames) {
  struct Row {
    Zone zone;
    const char* storage;
    const char* display;
  };
  const Row rows[] = {
      {Zone::Geographic, "geographic", "地理座標"}, {Zone::JpAuto, "jp:auto", "平面直角 Auto"},
      {Zone::Jp(9), "jp:9", "平面直角 9系"},        {Zone::UtmAuto, "utm:auto", "UTM Auto"},
      {Zone::Utm(54), "utm:54", "UTM 54N"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.zone.StorageString(), r.storage);
    EXPECT_EQ(r.zone.DisplayName(), r.display);
    EXPECT_EQ(Zone::FromStorageString(r.storage), r.zone);
  }
  // Brace initialisation goes round the Jp and Utm factories, so a kind outside the enum can be
  // built. It is built outside the checks, hence the two throws below come from the text methods
  // themselves.
  const Zone bad{static_cast<ZoneKind>(5), 0};
  EXPECT_THROW(bad.StorageString(), std::invalid_argument);
  EXPECT_THROW(bad.DisplayName(), std::invalid_argument);
  // The datum is valid here, so the bad zone alone has to cause the throw. The extra parentheses
  // are needed because the preprocessor would split the macro argument at the comma inside the
  // braces.
  EXPECT_THROW((CoordRef{Datum::Wgs84, bad}.Id()), std::invalid_argument);
  EXPECT_THROW((CoordRef{Datum::Wgs84, bad}.DisplayName()), std::invalid_argument);
  EXPECT_THROW((CoordRef{Datum::Wgs84, bad}.ShortName()), std::invalid_argument);
}

TEST(Zone, Properties) {
  EXPECT_FALSE(Zone::Geographic.IsProjected());
  EXPECT_TRUE(Zone::JpAuto.IsProjected() && Zone::JpAuto.IsJp() && Zone::JpAuto.IsAuto());
  // FixedNumber is an optional used as a condition: an automatic zone has no number.
  EXPECT_FALSE(Zone::JpAuto.IsUtm() || Zone::JpAuto.FixedNumber());
  EXPECT_TRUE(Zone::Jp(9).IsJp() && !Zone::Jp(9).IsAuto());
  EXPECT_EQ(Zone::Jp(9).FixedNumber(), 9);
  EXPECT_TRUE(Zone::UtmAuto.IsUtm() && Zone::UtmAuto.IsAuto());
  EXPECT_EQ(Zone::Utm(54).FixedNumber(), 54);
  EXPECT_FALSE(Zone::Utm(54).IsJp());
  EXPECT_EQ(Zone::Jp(9), (Zone{ZoneKind::Jp, 9}));
  // Equality takes in the kind, not just the number 9.
  EXPECT_NE(Zone::Jp(9), Zone::Utm(9));
}

// White space around the number, a leading zero and a plus sign are accepted, and all spellings
// come back as "jp:9". Two stored strings can thus differ and still mean the same zone.
TEST(Zone, FromStorageStringReadsNumbersLikeAnIntegerParse) {
  for (const char* text : {"jp:9", "jp: 9", "jp:09", "jp:+9", "jp:\t9\r\n", "jp:9 "}) {
    const std::optional<Zone> zone = Zone::FromStorageString(text);
    ASSERT_TRUE(zone) << text;
    EXPECT_EQ(*zone, Zone::Jp(9)) << text;
    EXPECT_EQ(zone->StorageString(), "jp:9");
  }
  // These are the ends of the accepted ranges, 51 to 56 for UTM and 1 to 19 for the Japanese
  // zones. The neighbours 50, 57, 0 and 20 are refused in the next test.
  EXPECT_EQ(Zone::FromStorageString("utm:56"), Zone::Utm(56));
  EXPECT_EQ(Zone::FromStorageString("utm:51"), Zone::Utm(51));
  EXPECT_EQ(Zone::FromStorageString("jp:19"), Zone::Jp(19));
  EXPECT_EQ(Zone::FromStorageString("jp:1"), Zone::Jp(1));
}

// Words are matched exactly although numbers are read leniently: "jp:9 " passes above, but
// "jp:auto " and "geographic " do not. 2147483648 is one past the largest 32-bit int and must not
// wrap. The ideographic space does not count as white space here, and its literal is split so that
// the hex escape does not swallow the 9.
TEST(Zone, FromStorageStringGivesNoneForEverythingElse) {
  for (const char* text : {"jp:0",
                           "jp:20",
                           "utm:50",
                           "utm:57",
                           "JP:9",
                           "geographic ",
                           "jp:",
                           "jp:9:1",
                           "jp:auto2",
                           "jp:99999999999",
                           "jp:2147483648",
                           "jp:-9",
                           "jp:+-9",
                           "jp:9.0",
                           "jp:9a",
                           "jp:\xE3\x80\x80"
                           "9",
                           ":9",
                           "jp",
                           "",
                           "Geographic",
                           "jp:auto ",
                           "utm:",
                           "tm:54",
                           "jp:0x9",
                           "jp:++9",
                           "jp:+"}) {
    EXPECT_FALSE(Zone::FromStorageString(text)) << text;
  }
}

TEST(Zone, Resolved) {
  // Longitude 10 lies far west of zones 51 to 56, so the automatic zone stays automatic instead of
  // taking a number that could not be stored.
  EXPECT_EQ(Zone::UtmAuto.Resolved(35.0, 10.0), Zone::UtmAuto);
  // (139.77 + 180) / 6 is 53.3, and UTM zones count from 1, which gives 54.
  EXPECT_EQ(Zone::UtmAuto.Resolved(35.68, 139.77), Zone::Utm(54));
  EXPECT_EQ(Zone::JpAuto.Resolved(35.68, 139.77), Zone::Jp(9));
  // Far from Japan just the kind is pinned; which number comes out, if one does, is left open.
  EXPECT_EQ(Zone::JpAuto.Resolved(0.0, 0.0).Kind, ZoneKind::Jp);
  // A fixed zone is kept even where the automatic choice would be 9.
  EXPECT_EQ(Zone::Jp(3).Resolved(35.68, 139.77), Zone::Jp(3));
  EXPECT_EQ(Zone::Geographic.Resolved(35.68, 139.77), Zone::Geographic);
}

TEST(CoordRef, IdEqualityAndCombinations) {
  // The id joins the datum's raw name and the zone's storage string with a bar, so a change to
  // either text changes the ids as well.
  EXPECT_EQ(CoordRef(Datum::Jgd2024BD, Zone::Geographic).Id(), "jgd2024bd|geographic");
  EXPECT_EQ(CoordRef(Datum::Jgd2011, Zone::Jp(9)).Id(), "jgd2011|jp:9");
  EXPECT_EQ(CoordRef(Datum::Jgd2024B, Zone::UtmAuto).Id(), "jgd2024b|utm:auto");
  EXPECT_EQ(CoordRef(Datum::Wgs84), CoordRef(Datum::Wgs84, Zone::Geographic));
  EXPECT_NE(CoordRef(Datum::Wgs84), CoordRef(Datum::Jgd2011));

  // Tokyo is refused with UTM, fixed or automatic, but goes with a plane rectangular zone.
  EXPECT_FALSE(CoordRef(Datum::Tokyo, Zone::Utm(54)).IsValidCombination());
  EXPECT_FALSE(CoordRef(Datum::Tokyo, Zone::UtmAuto).IsValidCombination());
  EXPECT_TRUE(CoordRef(Datum::Tokyo, Zone::Jp(9)).IsValidCombination());
  EXPECT_TRUE(CoordRef(Datum::Wgs84, Zone::Utm(54)).IsValidCombination());

  for (Datum d : DatumExtensions::All) {
    // Walking All makes a newly added datum face this check too. WGS84 is expected on Grs80 like
    // the rest; Tokyo is the sole Bessel case.
    EXPECT_EQ(CoordRef(d).Ellipsoid(), d == Datum::Tokyo ? Ellipsoid::Bessel : Ellipsoid::Grs80);
    EXPECT_EQ(CoordRef(d).GeoidModel(), DatumExtensions::GeoidModel(d));
  }
  EXPECT_TRUE(CoordRef(Datum::Wgs84, Zone::JpAuto).IsProjected());
  EXPECT_FALSE(CoordRef(Datum::Wgs84).IsProjected());
}

TEST(CoordRef, DefaultsAndHashing) {
  EXPECT_EQ(Zone{}, Zone::Geographic);
  EXPECT_EQ(CoordRef{}, CoordRef(Datum::Wgs84, Zone::Geographic));
  // Four references go in and one is a duplicate, which leaves 3. Jp 9 and Utm 9 must stay apart
  // although the number is the same.
  std::unordered_set<CoordRef> refs{
      CoordRef(Datum::Jgd2011, Zone::Jp(9)), CoordRef(Datum::Jgd2011, Zone::Jp(9)),
      CoordRef(Datum::Jgd2011, Zone::Utm(9)), CoordRef(Datum::Tokyo, Zone::Jp(9))};
  EXPECT_EQ(refs.size(), 3u);
  EXPECT_TRUE(refs.contains(CoordRef(Datum::Tokyo, Zone::Jp(9))));
}

// The argument is the number that an automatic zone resolved to. Zero and negative values count as
// unresolved, and a fixed zone ignores it: Jp(9) with 4 still shows 9. A geographic reference
// shows the datum name alone.
TEST(CoordRef, DisplayName) {
  const CoordRef jpAuto(Datum::Jgd2011, Zone::JpAuto);
  EXPECT_EQ(jpAuto.DisplayName(), "JGD2011 / 系auto");
  EXPECT_EQ(jpAuto.DisplayName(0), "JGD2011 / 系auto");
  EXPECT_EQ(jpAuto.DisplayName(9), "JGD2011 / 9系(auto)");
  EXPECT_EQ(CoordRef(Datum::Wgs84, Zone::Utm(54)).DisplayName(), "WGS84 / UTM 54N");
  EXPECT_EQ(CoordRef(Datum::Jgd2024BC).DisplayName(), "jgd2024bc（地震→セミ）");
  EXPECT_EQ(CoordRef(Datum::Jgd2000, Zone::UtmAuto).DisplayName(53), "JGD2000 / UTM 53N(auto)");
  EXPECT_EQ(CoordRef(Datum::Jgd2000, Zone::UtmAuto).DisplayName(-1), "JGD2000 / UTM auto");
  EXPECT_EQ(CoordRef(Datum::Tokyo, Zone::Jp(9)).DisplayName(4), "東京測地系 / 9系");
}

// The datum's short name is followed by an underscore and a zone tag, or by nothing for a
// geographic reference. Automatic UTM drops the number, giving "2024b_UTM".
TEST(CoordRef, ShortName) {
  EXPECT_EQ(CoordRef(Datum::Jgd2024BC, Zone::Utm(53)).ShortName(), "2024bc_UTM53");
  EXPECT_EQ(CoordRef(Datum::Tokyo, Zone::JpAuto).ShortName(), "Tokyo_19");
  EXPECT_EQ(CoordRef(Datum::Jgd2011, Zone::Jp(9)).ShortName(), "JGD2011_9系");
  EXPECT_EQ(CoordRef(Datum::Jgd2024B, Zone::UtmAuto).ShortName(), "2024b_UTM");
  EXPECT_EQ(CoordRef(Datum::Jgd2011).ShortName(), "JGD2011");
  EXPECT_EQ(CoordRef(Datum::Wgs84, Zone::Utm(54)).ShortName(), "WGS84_UTM54");
}

TEST(Ccq, Display) {
  const Ccq none{0, 0};
  EXPECT_EQ(none.Display(), "CCQ -/-（補正なし）");
  EXPECT_EQ(none.DisplayPlain(), "CCQ -/-（補正なし）");
  EXPECT_FALSE(none.HasData());
  // A value without data is neither normal nor a warning, so a false IsNormal has to be read
  // together with HasData.
  EXPECT_FALSE(none.IsNormal());
  const Ccq partial{3, 4};
  // The escapes pin the exact code points, including the variation selector that an editor does
  // not show; the next line pins the same text as typed.
  EXPECT_EQ(partial.Display(), "\u26A0\uFE0F CCQ 3/4");
  EXPECT_EQ(partial.Display(), "⚠️ CCQ 3/4");
  EXPECT_EQ(partial.DisplayPlain(), "[注意] CCQ 3/4");
  EXPECT_TRUE(partial.HasData());
  EXPECT_FALSE(partial.IsNormal());
  const Ccq full{4, 4};
  EXPECT_EQ(full.Display(), "CCQ 4/4");
  EXPECT_EQ(full.DisplayPlain(), "CCQ 4/4");
  EXPECT_TRUE(full.IsNormal());
  // A total below zero is shown like a total of zero.
  EXPECT_EQ((Ccq{5, -4}).Display(), "CCQ -/-（補正なし）");
  // A step that needed a grid and found no corner with data is not "no
  // correction": it shows as a warning.
  const Ccq empty{0, 4, 1};
  EXPECT_EQ(empty.Display(), "⚠️ CCQ 0/4");
  EXPECT_EQ(empty.DisplayPlain(), "[注意] CCQ 0/4");
  EXPECT_TRUE(empty.HasData());
  EXPECT_FALSE(empty.IsNormal());
}

TEST(Ccq, AdditionAndWorst) {
  EXPECT_EQ((Ccq{1, 2} + Ccq{3, 4}), (Ccq{4, 6}));
  Ccq sum;
  sum += Ccq{4, 4};
  sum += Ccq{2, 4};
  EXPECT_EQ(sum, (Ccq{6, 8}));
  // The sum saturates per field: 2147483647 + 1 would overflow a signed int, so it stays at the
  // maximum while 4 + 4 still gives 8.
  EXPECT_EQ((Ccq{2147483647, 4} + Ccq{1, 4}), (Ccq{2147483647, 8}));
  // The third field adds up as well: 4 + 0 + 0, 4 + 4 + 4 and 0 + 1 + 1.
  EXPECT_EQ((Ccq{4, 4} + Ccq{0, 4, 1} + Ccq{0, 4, 1}), (Ccq{4, 12, 2}));
  EXPECT_NE((Ccq{4, 8, 1}), (Ccq{4, 8}));

  // The lowest ratio wins. 3/4 and 6/8 are both 0.75, and the earlier one is returned, as the
  // swapped order on the next line confirms.
  EXPECT_EQ(CcqExtensions::Worst({{4, 4}, {3, 4}, {6, 8}}), (Ccq{3, 4}));
  EXPECT_EQ(CcqExtensions::Worst({{6, 8}, {3, 4}}), (Ccq{6, 8}));
  EXPECT_EQ(CcqExtensions::Worst({}), (Ccq{0, 0}));
  EXPECT_EQ(CcqExtensions::Worst({{0, 0}}), (Ccq{0, 0}));
  // {0, 0} and {1, 0} have no ratio and are passed over, which leaves {8, 8}. With nothing left to
  // compare the result is {0, 0}.
  EXPECT_EQ(CcqExtensions::Worst({{0, 0}, {8, 8}, {1, 0}}), (Ccq{8, 8}));
  // The value of an uncorrected point is the worst, not skipped.
  EXPECT_EQ(CcqExtensions::Worst({{4, 4}, {0, 4, 1}, {0, 0}}), (Ccq{0, 4, 1}));
  const std::vector<Ccq> list{{8, 8}, {7, 8}};
  EXPECT_EQ(CcqExtensions::Worst(list), (Ccq{7, 8}));

  // A total of zero or less has no ratio, which avoids a division by zero.
  EXPECT_FALSE(CcqExtensions::Ratio({0, 0}));
  EXPECT_FALSE(CcqExtensions::Ratio({1, -1}));
  EXPECT_EQ(CcqExtensions::Ratio({3, 4}), 0.75);
}

}  // namespace
}  // namespace geodata
