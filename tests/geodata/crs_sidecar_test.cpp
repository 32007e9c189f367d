/*
 * Feeds CrsSidecar the text a sidecar may hold and checks the typed answers it gives: coordinate
 * reference, axis order, height datum, geoid model and encoding. Most tests fill one optional
 * section in memory and call a getter, where an absent optional means the text could not be used.
 * Later tests cover the variant kept in the free-text note, merging, cloning and comparison by
 * item, and the last one passes known points on to Helmert2D. The tests share no state, so they
 * can run in any order.
 */
#include "geodata/CrsSidecar.h"
#include "geodata/Helmert2D.h"

#include <gtest/gtest.h>

#include <stdexcept>

using geodata::AdditionalInfoItem;
using geodata::CoordRef;
using geodata::CrsSidecar;
using geodata::Datum;
using geodata::Zone;
using geodata::ZoneKind;

namespace {

// Sets the Crs section alone and leaves the zone and EPSG code absent unless given, so a case
// shows by its arguments which part it is testing.
CrsSidecar WithCrs(std::string datum, std::optional<std::string> system, std::optional<int> zone = std::nullopt,
                   std::optional<int> epsg = std::nullopt) {
  CrsSidecar s;
  s.Crs = CrsSidecar::CRS{std::move(datum), std::move(system), zone, epsg};
  return s;
}

std::string IdOf(const std::optional<CoordRef>& r) { return r ? r->Id() : "none"; }

TEST(CrsSidecarTest, CoordRef) {
  struct Case {
    CrsSidecar sidecar;
    const char* id;
  };
  // Blanks in the datum are dropped, even inner ones, and case is ignored, so " jgd 2011 " reads
  // as jgd2011. The system ignores case but is not trimmed, so " geographic" gives none. The zone
  // must be present, in range and fit the datum: plane zone 9 passes and 20 fails, while utm 54
  // works for WGS_1984 but not for Tokyo.
  for (const Case& c : {
           Case{WithCrs(" jgd 2011 ", "Plane_Rectangular", 9), "jgd2011|jp:9"},
           Case{WithCrs(" jgd 2011 ", "Plane_Rectangular", 20), "none"},
           Case{WithCrs(" jgd 2011 ", "Plane_Rectangular"), "none"},
           Case{WithCrs("Tokyo", "utm", 54), "none"},
           Case{WithCrs("JGD2011", " geographic"), "none"},
           Case{WithCrs("JGD2011", std::nullopt), "none"},
           Case{WithCrs("旧日本測地系", "plane_rectangular", 9), "tokyo|jp:9"},
           Case{WithCrs("WGS_1984", "utm", 54), "wgs84|utm:54"},
           Case{WithCrs("tokyo97", "GEOGRAPHIC"), "tokyo|geographic"},
           Case{WithCrs("JGD2000", "utm", 50), "none"},
           Case{WithCrs("NAD27", "geographic"), "none"},
           Case{WithCrs("JGD2011", "local"), "none"},
           Case{CrsSidecar{}, "none"},
       }) {
    EXPECT_EQ(IdOf(c.sidecar.CoordRef()), c.id);
  }
}

TEST(CrsSidecarTest, AxisOrder) {
  CrsSidecar s;
  s.Axis = CrsSidecar::AxisSection{" North , East ", std::nullopt, std::nullopt};
  EXPECT_EQ(s.AxisNorthFirst(), true);
  // The argument is the order someone else assumes, true for north first. The answer is true only
  // when both sides are known and disagree, so an unknown assumption raises no conflict.
  EXPECT_TRUE(s.AxisOrderDiffers(false));
  EXPECT_FALSE(s.AxisOrderDiffers(true));
  EXPECT_FALSE(s.AxisOrderDiffers(std::nullopt));
  s.Axis->Order = "lon,lat";
  EXPECT_EQ(s.AxisNorthFirst(), false);
  // "x,y" does not say which axis points north, so the order is unknown and differs from neither
  // assumption.
  s.Axis->Order = "x,y";
  EXPECT_EQ(s.AxisNorthFirst(), std::nullopt);
  EXPECT_FALSE(s.AxisOrderDiffers(true));
  EXPECT_FALSE(s.AxisOrderDiffers(false));
  s.Axis->Order.reset();
  EXPECT_EQ(s.AxisNorthFirst(), std::nullopt);
}

TEST(CrsSidecarTest, Height) {
  auto height = [](std::optional<std::string> datum, std::optional<double> offset = std::nullopt) {
    CrsSidecar s;
    s.Height = CrsSidecar::HeightSection{std::move(datum), std::nullopt, std::nullopt, offset};
    return s;
  };
  using geodata::HeightDatum;
  EXPECT_EQ(height("tp").HeightDatum(), HeightDatum::Orthometric);
  // TP is the level that offsets are measured to, so a stored 5.0 is ignored and 0 comes back. AP
  // passes its 1.1344 through, or 0 when no offset is stored. Without a datum the 3.0 further down
  // has no meaning and also yields 0.
  EXPECT_EQ(height("tp", 5.0).HeightOffsetToTP(), 0);
  EXPECT_EQ(height("AP", 1.1344).HeightDatum(), HeightDatum::Orthometric);
  EXPECT_EQ(height("AP", 1.1344).HeightOffsetToTP(), 1.1344);
  EXPECT_EQ(height("AP").HeightOffsetToTP(), 0);
  EXPECT_EQ(height("").HeightDatum(), std::nullopt);
  EXPECT_EQ(height("None").HeightDatum(), std::nullopt);
  EXPECT_EQ(height(std::nullopt, 3.0).HeightOffsetToTP(), 0);
  EXPECT_EQ(height("Ellipsoidal").HeightDatum(), HeightDatum::Ellipsoidal);
  EXPECT_EQ(CrsSidecar{}.HeightDatum(), std::nullopt);

  CrsSidecar g;
  g.Height = CrsSidecar::HeightSection{"TP", "2011", std::nullopt, std::nullopt};
  EXPECT_EQ(g.GeoidModel(), geodata::GeoidModel::Geoid2011);
  g.Height->Geoid = "2024";
  EXPECT_EQ(g.GeoidModel(), geodata::GeoidModel::Geoid2024);
  // The geoid text must match exactly. One leading blank makes it unknown, unlike the axis order,
  // which is trimmed.
  g.Height->Geoid = " 2024";
  EXPECT_EQ(g.GeoidModel(), std::nullopt);
}

TEST(CrsSidecarTest, Encoding) {
  struct Case {
    const char* name;
    std::optional<support::TextEncoding> encoding;
    bool shiftJis;
  };
  const auto utf8 = support::TextEncodings::Utf8();
  const auto cp932 = support::TextEncodings::Cp932();
  // Several spellings lead to the same encoding, but names are not trimmed, so " utf-8" is
  // unknown. An encoding outside the supported two, such as EUC-JP, gives no encoding and is not
  // reported as Shift-JIS.
  for (const Case& c : {Case{"utf-8-bom", utf8, false}, Case{"UTF8", utf8, false}, Case{"Windows-31J", cp932, true},
                        Case{"sjis", cp932, true}, Case{"shift-jis", cp932, true}, Case{"Cp932", cp932, true},
                        Case{"EUC-JP", std::nullopt, false}, Case{" utf-8", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    CrsSidecar s;
    s.Encoding = c.name;
    EXPECT_EQ(s.StringEncoding(), c.encoding);
    EXPECT_EQ(s.EncodingIsShiftJis(), c.shiftJis);
  }
  EXPECT_EQ(CrsSidecar{}.StringEncoding(), std::nullopt);
}

TEST(CrsSidecarTest, StaticEpsg) {
  // A geographic system ignores the zone, so the 9 changes nothing. The system name is matched
  // exactly here: "Geographic" finds no code, although the CoordRef getter accepts any case. Tokyo
  // plane zones count up from 30160, so zone 1 gives 30161.
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Jgd2011, "geographic", 9), 6668);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Wgs84, "plane_rectangular", 9), std::nullopt);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Jgd2011, "Geographic", std::nullopt), std::nullopt);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Jgd2011, "utm", 56), std::nullopt);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Jgd2000, "utm", 56), std::nullopt);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Tokyo, "plane_rectangular", 1), 30161);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Tokyo, "plane_rectangular", std::nullopt), std::nullopt);
  EXPECT_EQ(CrsSidecar::Epsg(Datum::Jgd2024, "geographic", std::nullopt), std::nullopt);
}

TEST(CrsSidecarTest, CrsFields) {
  // The second argument supplies the number for an automatic zone, here 53. The datum field holds
  // plain JGD2024 for a variant, so the note is the only place that keeps jgd2024bc, and losing it
  // would lose the variant.
  auto [crs, note] = CrsSidecar::CrsFields(CoordRef{Datum::Jgd2024BC, Zone::UtmAuto}, 53);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(crs, (CrsSidecar::CRS{"JGD2024", "utm", 53, std::nullopt}));
  EXPECT_EQ(note, "Tovrel 補正系: jgd2024bc（地震→セミ）");

  // With no resolved number the system is still written, but zone and EPSG code stay absent.
  auto [crs2, note2] = CrsSidecar::CrsFields(CoordRef{Datum::Jgd2011, Zone::JpAuto}, std::nullopt);
  EXPECT_EQ(crs2, (CrsSidecar::CRS{"JGD2011", "plane_rectangular", std::nullopt, std::nullopt}));
  EXPECT_EQ(note2, std::nullopt);

  // A fixed zone wins over the resolved number: 9 is kept although 3 is passed, and the code is
  // 30160 + 9 = 30169.
  auto [crs3, note3] = CrsSidecar::CrsFields(CoordRef{Datum::Tokyo, Zone::Jp(9)}, 3);
  EXPECT_EQ(crs3, (CrsSidecar::CRS{"Tokyo", "plane_rectangular", 9, 30169}));
  auto [crs4, note4] = CrsSidecar::CrsFields(CoordRef{Datum::Wgs84, Zone::Geographic}, std::nullopt);
  EXPECT_EQ(crs4, (CrsSidecar::CRS{"WGS84", "geographic", std::nullopt, 4326}));
}

TEST(CrsSidecarTest, OutputGeoidModel) {
  using geodata::GeoidModel;
  // The datum can override the requested model: WGS 84 keeps the request, Tokyo turns 2024 into
  // 2011, and a JGD2024 variant turns 2011 into 2024.
  EXPECT_EQ(CrsSidecar::OutputGeoidModel(Datum::Wgs84, GeoidModel::Geoid2011), GeoidModel::Geoid2011);
  EXPECT_EQ(CrsSidecar::OutputGeoidModel(Datum::Tokyo, GeoidModel::Geoid2024), GeoidModel::Geoid2011);
  EXPECT_EQ(CrsSidecar::OutputGeoidModel(Datum::Jgd2024B, GeoidModel::Geoid2011), GeoidModel::Geoid2024);
}

TEST(CrsSidecarTest, VariantNotes) {
  struct Case {
    const char* note;
    const char* id;
  };
  // The clause counts at the start of the note, after a sentence end or after a program name, with
  // a plain or full-width colon. A letter directly before it, as in "x補正系", breaks the match, and
  // a datum that is no JGD2024 variant leaves the plain reference.
  for (const Case& c : {
           Case{"Tovrel 補正系: jgd2024bd（地震→定常）", "jgd2024bd|geographic"},
           Case{"前文。\u3000補正系：JGD2024C", "jgd2024c|geographic"},
           Case{"JP-Plenvar Pro 補正系: jgd2024b", "jgd2024b|geographic"},
           Case{"補正系: JGD2024BC", "jgd2024bc|geographic"},
           Case{"補正系: jgd2011", "jgd2024|geographic"},
           Case{"x補正系: jgd2024b", "jgd2024|geographic"},
           Case{"", "jgd2024|geographic"},
       }) {
    SCOPED_TRACE(c.note);
    CrsSidecar s = WithCrs("JGD2024", "geographic");
    s.Note = c.note;
    EXPECT_EQ(IdOf(s.ResolvedCoordRef()), c.id);
  }
  EXPECT_EQ(CrsSidecar::VariantFromNote(std::nullopt), std::nullopt);
  // A variant is not applied to another datum.
  CrsSidecar other = WithCrs("JGD2011", "geographic");
  other.Note = "補正系: jgd2024b";
  EXPECT_EQ(IdOf(other.ResolvedCoordRef()), "jgd2011|geographic");
}

TEST(CrsSidecarTest, WithVariantNote) {
  using Opt = std::optional<std::string>;
  // The old clause is cut out together with its program name and bracketed text, and the new
  // clause is put in front, even when the old one stood mid-note. A datum without a variant only
  // removes the clause. If nothing is left after trimming, the note becomes absent.
  EXPECT_EQ(CrsSidecar::WithVariantNote("Tovrel 補正系: jgd2024c。追記", Datum::Jgd2024BD),
            Opt("補正系: jgd2024bd（地震→定常）。追記"));
  EXPECT_EQ(CrsSidecar::WithVariantNote("Tovrel 補正系: jgd2024c。追記", Datum::Jgd2011), Opt("追記"));
  EXPECT_EQ(CrsSidecar::WithVariantNote("前。補正系: jgd2024b（x）。後", Datum::Jgd2024C),
            Opt("補正系: jgd2024c。前。後"));
  EXPECT_EQ(CrsSidecar::WithVariantNote(std::nullopt, Datum::Wgs84), std::nullopt);
  EXPECT_EQ(CrsSidecar::WithVariantNote("", Datum::Jgd2024B), Opt("補正系: jgd2024b"));
  EXPECT_EQ(CrsSidecar::WithVariantNote("Tovrel 補正系: jgd2024b", Datum::Jgd2024), std::nullopt);
  EXPECT_EQ(CrsSidecar::WithVariantNote("\u3000メモ ", Datum::Tokyo), Opt("メモ"));
}

TEST(CrsSidecarTest, LongNotesGoThroughBothPatterns) {
  // Each of the 10000 pieces starts like a variant clause and then fails at "x", so both patterns
  // make many false starts before the one real clause at the end. A matcher that recursed for each
  // character could exhaust the stack here.
  std::string note;
  for (int i = 0; i < 10000; ++i) note += "。 補正系:x";
  note += "。補正系: jgd2024d";
  ASSERT_GE(note.size(), 100000u);
  EXPECT_EQ(CrsSidecar::VariantFromNote(note), Datum::Jgd2024D);
  auto rewritten = CrsSidecar::WithVariantNote(note, Datum::Jgd2024B);
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(rewritten->starts_with("補正系: jgd2024b。"));
  EXPECT_EQ(rewritten->find("jgd2024d"), std::string::npos);

  // Text after the variant belongs to its sentence, so the 100000 letters do not hide jgd2024c and
  // are removed along with it.
  std::string sentence = "補正系: jgd2024c" + std::string(100000, 'x');
  EXPECT_EQ(CrsSidecar::VariantFromNote(sentence), Datum::Jgd2024C);
  EXPECT_EQ(CrsSidecar::WithVariantNote(sentence, Datum::Jgd2011), std::nullopt);

  std::string blanks(100000, ' ');
  EXPECT_EQ(CrsSidecar::VariantFromNote(blanks + "補正系"), std::nullopt);
  EXPECT_EQ(CrsSidecar::WithVariantNote(blanks, Datum::Wgs84), std::nullopt);
}

TEST(CrsSidecarTest, MergingFillsGapsFromTheOther) {
  CrsSidecar mine = WithCrs("JGD2011", "plane_rectangular");
  CrsSidecar other = WithCrs("JGD2011", "plane_rectangular", 9, 6677);
  // Gaps are filled only when both sides name the same datum and system, which keeps a zone from
  // being joined to another reference. The comparison uses the stored text, so "jgd2011" below
  // counts as different and nothing is filled.
  CrsSidecar merged = mine.Merging(&other);
  EXPECT_EQ(merged.Crs, (CrsSidecar::CRS{"JGD2011", "plane_rectangular", 9, 6677}));

  other.Crs->Datum = "jgd2011";
  EXPECT_EQ(mine.Merging(&other).Crs, mine.Crs);

  // A local system gives way to the other side's reference whichever side is merging, even to one
  // that names no system.
  CrsSidecar local = WithCrs("JGD2011", "LOCAL");
  CrsSidecar pub = WithCrs("JGD2000", "utm", 53);
  EXPECT_EQ(local.Merging(&pub).Crs, pub.Crs);
  EXPECT_EQ(pub.Merging(&local).Crs, pub.Crs);
  CrsSidecar noSystem = WithCrs("JGD2000", std::nullopt);
  EXPECT_EQ(local.Merging(&noSystem).Crs, noSystem.Crs);

  CrsSidecar empty;
  EXPECT_EQ(empty.Merging(&pub).Crs, pub.Crs);
  EXPECT_EQ(pub.Merging(nullptr), pub);
  EXPECT_EQ(pub.Merging(std::optional<CrsSidecar>()), pub);
}

TEST(CrsSidecarTest, MergingMembersAndSections) {
  CrsSidecar mine;
  mine.Note = "";
  mine.Height = CrsSidecar::HeightSection{"TP", std::nullopt, std::nullopt, std::nullopt};
  mine.Axis = CrsSidecar::AxisSection{"north,east", std::nullopt, std::nullopt};
  mine.Epoch = CrsSidecar::EpochSection{std::nullopt, "2020-01-01", std::nullopt, std::nullopt};
  CrsSidecar other;
  other.Note = "x";
  other.File = "a.csv";
  other.Encoding = "sjis";
  other.Height = CrsSidecar::HeightSection{"AP", "2011", std::nullopt, 1.1};
  other.Axis = CrsSidecar::AxisSection{"east,north", "m", "dd"};
  other.Epoch = CrsSidecar::EpochSection{"2011", "1999-01-01", "h", "202601"};
  other.KnownPoints = std::vector<CrsSidecar::KnownPoint>{{"K", 1.0, 2.0, {}, {}, 3.0, 4.0}};

  // Height and epoch are filled member by member, so TP stays while geoid 2011 and offset 1.1 come
  // from the other. The axis section keeps its gaps, since "m" and "dd" belong to a section with
  // the opposite order. A note that is already set is kept.
  CrsSidecar m = mine.Merging(&other);
  EXPECT_EQ(m.Note, "");
  EXPECT_EQ(m.File, "a.csv");
  EXPECT_EQ(m.Encoding, "sjis");
  EXPECT_EQ(m.Height, (CrsSidecar::HeightSection{"TP", "2011", std::nullopt, 1.1}));
  EXPECT_EQ(m.Axis, mine.Axis);
  EXPECT_EQ(m.Epoch, (CrsSidecar::EpochSection{"2011", "2020-01-01", "h", "202601"}));
  EXPECT_EQ(m.KnownPoints, other.KnownPoints);
}

TEST(CrsSidecarTest, CloneIsEqualAndIndependent) {
  CrsSidecar s = WithCrs("JGD2011", "local");
  s.KnownPoints = std::vector<CrsSidecar::KnownPoint>{{"K1", 1.0, 2.0, {}, {}, 3.0, 4.0}};
  CrsSidecar c = s.Clone();
  EXPECT_EQ(c, s);
  // Growing the copy's list and then changing its first point would show up in the original if the
  // two shared storage.
  c.KnownPoints->push_back({});
  (*c.KnownPoints)[0].x = 9.0;
  EXPECT_EQ(s.KnownPoints->size(), 1u);
  EXPECT_EQ((*s.KnownPoints)[0].x, 1.0);
  EXPECT_NE(c, s);
}

TEST(CrsSidecarTest, HoldsAndSameItem) {
  CrsSidecar s;
  s.Height = CrsSidecar::HeightSection{std::nullopt, "2011", std::nullopt, std::nullopt};
  s.Epoch = CrsSidecar::EpochSection{std::nullopt, "2020", std::nullopt, std::nullopt};
  s.Encoding = "sjis";
  // A section counts as held only when its leading member is set: a geoid without a height datum
  // is not enough, nor is an epoch section with only its second member.
  EXPECT_FALSE(s.Holds(AdditionalInfoItem::Height));
  EXPECT_FALSE(s.Holds(AdditionalInfoItem::Epoch));
  EXPECT_FALSE(s.Holds(AdditionalInfoItem::Crs));
  EXPECT_FALSE(s.Holds(AdditionalInfoItem::Axis));
  EXPECT_TRUE(s.Holds(AdditionalInfoItem::Encoding));
  s.Height->Datum = "TP";
  EXPECT_TRUE(s.Holds(AdditionalInfoItem::Height));

  CrsSidecar o = s;
  o.Encoding = "SJIS";
  // Items are compared by stored text, so a change of case makes them differ. Two absent items are
  // equal, but a null sidecar matches nothing, not even an absent item.
  EXPECT_FALSE(s.SameItem(&o, AdditionalInfoItem::Encoding));
  EXPECT_TRUE(s.SameItem(&o, AdditionalInfoItem::Height));
  EXPECT_TRUE(s.SameItem(&o, AdditionalInfoItem::Crs));  // both absent
  EXPECT_FALSE(s.SameItem(nullptr, AdditionalInfoItem::Crs));
  EXPECT_THROW(s.Holds(static_cast<AdditionalInfoItem>(5)), std::invalid_argument);
}

TEST(CrsSidecarTest, HelmertPairsFromKnownPoints) {
  CrsSidecar s;
  // A pair needs both coordinates on each side, so K2 is dropped for its missing last value. The
  // two optional values in the middle play no part, and a missing name becomes an empty one.
  s.KnownPoints = std::vector<CrsSidecar::KnownPoint>{
      {"K1", 1.0, 2.0, 35.0, 139.0, 100.0, 200.0},
      {"K2", 1.0, 2.0, {}, {}, 100.0, std::nullopt},
      {std::nullopt, 3.0, 4.0, {}, {}, 300.0, 400.0},
  };
  auto pairs = geodata::Helmert2D::PairsFrom(&s);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (geodata::Helmert2D::Pair{"K1", 1.0, 2.0, 100.0, 200.0}));
  EXPECT_EQ(pairs[1], (geodata::Helmert2D::Pair{"", 3.0, 4.0, 300.0, 400.0}));
  EXPECT_TRUE(geodata::Helmert2D::PairsFrom(nullptr).empty());
  EXPECT_TRUE(geodata::Helmert2D::PairsFrom(CrsSidecar{}).empty());
}

}  // namespace
