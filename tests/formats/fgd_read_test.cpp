// Fundamental geospatial data GML: the chosen element types as features,
// the datum from srsName, ZIP deliveries, the feature cap and refusals.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_folder.h"
#include "formats/FgdFormat.h"
#include "formats/GeoFileIO.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "support/MiniZip.h"
#include "support/TextEncodings.h"
#include "support/Failure.h"

namespace formats {
namespace fgd_read_test {

using geodata::AttributeMap;
using geodata::Datum;
using geodata::GeoFeatureSet;
using geodata::GeoFileErrorKind;
using geodata::GeometryKind;
using support::AsBytes;
using support::Bytes;
using support::MiniZip;

std::string Fgd1() { return support::testing::ReadTestData("fgd/fgd1.xml"); }

// Sets the thread's type selection for one test and clears it after.
class FgdTypesScope {
 public:
  // The three kinds of selection differ: no value means the default of ElevPt and GCP, an empty
  // list reads all types, and a list of names reads just those.
  explicit FgdTypesScope(std::optional<std::vector<std::string>> types) {
    geodata::FormatSettings::FgdTypes = std::move(types);
  }
  // Goes back to no value, not to what was set before, so a nested scope would leave the outer one
  // without its selection.
  ~FgdTypesScope() { geodata::FormatSettings::FgdTypes.reset(); }
};

GeoFeatureSet ReadText(const std::string& text) { return FgdFormat::Read(AsBytes(text)); }

Bytes ZipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<MiniZip::Entry> entries;
  for (const auto& [name, text] : files) entries.push_back({name, Bytes(text.begin(), text.end())});
  return MiniZip::Zip(entries);
}

// A document of the given feature elements.
std::string Dataset(const std::string& body) {
  // The first line is 39 characters long with its line break. RefusalsNameTheirCause cuts off
  // exactly that many to put in another declaration, so a change here must be matched there.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset xmlns=\"urn:example:fgd\" "
         "xmlns:gml=\"http://www.opengis.net/gml/3.2\" gml:id=\"D\">" +
         body + "</Dataset>\n";
}

// An empty srsName leaves the attribute out altogether. There is no name element, so the feature
// comes back under its type and id, as ElevPt_A for id A.
std::string ElevPt(const std::string& id, const std::string& srsName = "fguuid:jgd2011.bl") {
  return "<ElevPt gml:id=\"" + id + "\"><pos><gml:Point" + (srsName.empty() ? "" : " srsName=\"" + srsName + "\"") +
         "><gml:pos>35.5 139.5</gml:pos></gml:Point></pos><alti>1</alti></ElevPt>";
}

// The name element gives the feature its name in place of type and id.
std::string Gcp(const std::string& name) {
  return "<GCP gml:id=\"G\"><pos><gml:Point><gml:pos>35.6 139.6</gml:pos></gml:Point></pos><name>" + name +
         "</name></GCP>";
}

// n elevation points in one document.
std::string ElevPts(int n) {
  std::string body;
  // An element with a five-digit id number and no srsName is 110 characters long, so for the large
  // counts of the cap test the body is built without growing the buffer.
  body.reserve(static_cast<std::size_t>(n) * 110);
  for (int i = 0; i < n; ++i) body += ElevPt("E" + std::to_string(i), i == 0 ? "fguuid:jgd2011.bl" : "");
  return Dataset(body);
}

std::vector<std::string> Names(const GeoFeatureSet& set) {
  std::vector<std::string> names;
  for (const auto& f : set.Features) names.push_back(f.Name);
  return names;
}

// Counts the elements of fgd1.xml whatever the selection: the same text is expected for the
// default, for all types and for RdEdg alone.
const std::string kElementsNote = "要素: BldA 1, ElevPt 2, GCP 1, RdEdg 1";

TEST(FgdRead, DefaultSelectionReadsControlAndElevationPoints) {
  FgdTypesScope types(std::nullopt);
  // A leftover note, to show below that an ordinary read clears it.
  FgdFormat::LastReadNote = "old";
  const GeoFeatureSet set = ReadText(Fgd1());

  ASSERT_EQ(Names(set), (std::vector<std::string>{"手書き基準点", "ElevPt_E01", "ElevPt_E02"}));
  const auto& gcp = set.Features[0];
  ASSERT_EQ(gcp.Geometry.Kind, GeometryKind::Point);
  const auto& p = gcp.Geometry.Coordinates.at(0);
  EXPECT_EQ(p.Lat, 35.681234);
  EXPECT_EQ(p.Lon, 139.767123);
  EXPECT_EQ(p.Height, 12.3);
  EXPECT_EQ(p.Name, "手書き基準点");
  // The element type is added under 種別 beside the element's own values. The feature and its point
  // carry the same map.
  const AttributeMap expected{{"alti", "12.3"},     {"devDate", "2015-03-01"}, {"fid", "fgd-K01"},
                              {"gcpCode", "G-001"}, {"lfSpanFr", "2015-04-01"}, {"name", "手書き基準点"},
                              {"type", "電子基準点"}, {"種別", "GCP"}};
  EXPECT_EQ(gcp.Attributes, expected);
  EXPECT_EQ(p.Attributes, expected);
  EXPECT_EQ(gcp.Layer, "GCP");
  EXPECT_TRUE(gcp.SourceFields.empty());

  EXPECT_EQ(set.Features[1].Geometry.Coordinates.at(0).Height, 3.4);
  EXPECT_EQ(set.Features[1].Layer, "ElevPt");
  EXPECT_EQ(set.Features[2].Geometry.Coordinates.at(0).Height, std::nullopt);  // alti 不明
  EXPECT_EQ(set.Features[2].Geometry.Coordinates.at(0).Lat, 35.6805);

  EXPECT_EQ(set.DeclaredRef, geodata::CoordRef(Datum::Jgd2011));
  EXPECT_EQ(set.DeclaredRefSource, "srsName");
  EXPECT_EQ(set.EncodingLabel, "UTF-8");
  EXPECT_EQ(set.Headers,
            (std::vector<std::string>{"alti", "devDate", "fid", "gcpCode", "lfSpanFr", "name", "type", "種別"}));
  EXPECT_EQ(set.Summary, "点 3（srsName: JGD2011 緯度 経度・" + kElementsNote + "（読んだ種別: ElevPt・GCP））");
  EXPECT_EQ(FgdFormat::LastReadNote, "");
  EXPECT_EQ(set.SkippedCount, 0);
}

TEST(FgdRead, EmptySelectionReadsEveryTypeWithLinesAndAreas) {
  FgdTypesScope types(std::vector<std::string>{});
  const GeoFeatureSet set = ReadText(Fgd1());
  ASSERT_EQ(Names(set),
            (std::vector<std::string>{"手書き基準点", "ElevPt_E01", "ElevPt_E02", "RdEdg_R01", "BldA_B01"}));

  const auto& road = set.Features[3].Geometry;
  ASSERT_EQ(road.Kind, GeometryKind::Line);
  ASSERT_EQ(road.Coordinates.size(), 3u);  // the joint of the two segments once
  EXPECT_EQ(road.Coordinates[1].Lat, 35.681);
  EXPECT_EQ(road.Coordinates[2].Lon, 139.762);
  EXPECT_EQ(road.Coordinates[0].Height, std::nullopt);
  EXPECT_EQ(*set.Features[3].Attributes.Find("type"), "真幅道路");

  const auto& building = set.Features[4].Geometry;
  ASSERT_EQ(building.Kind, GeometryKind::Polygon);
  ASSERT_EQ(building.Polygons.size(), 1u);
  ASSERT_EQ(building.Polygons[0].Outer.size(), 4u);  // the closing vertex dropped
  EXPECT_EQ(building.Polygons[0].Outer[2].Lat, 35.6802);
  EXPECT_EQ(building.Polygons[0].Outer[2].Lon, 139.7602);
  EXPECT_TRUE(building.Polygons[0].Holes.empty());  // 3 points, the last repeating the first
  EXPECT_EQ(set.Features[4].Layer, "BldA");

  EXPECT_EQ(set.Summary, "点 3・線 1・面 1（srsName: JGD2011 緯度 経度・" + kElementsNote + "（読んだ種別: 全部））");
}

TEST(FgdRead, NamedSelectionReadsOnlyThoseTypes) {
  FgdTypesScope types(std::vector<std::string>{"RdEdg"});
  const GeoFeatureSet set = ReadText(Fgd1());
  EXPECT_EQ(Names(set), std::vector<std::string>{"RdEdg_R01"});
  EXPECT_EQ(set.Summary, "線 1（srsName: JGD2011 緯度 経度・" + kElementsNote + "（読んだ種別: RdEdg））");
  // Headers come from the features that were read, so the same file gives two here and eight with
  // the default selection.
  EXPECT_EQ(set.Headers, (std::vector<std::string>{"type", "種別"}));
}

TEST(FgdRead, HoleWithThreeDistinctPointsIsKept) {
  FgdTypesScope types(std::vector<std::string>{"BldA"});
  // The ring repeats its first point, so four pairs give three vertices. The hole does not close
  // itself and keeps its three. The building in fgd1.xml has a hole whose last of three points
  // repeats the first; that leaves two, and it is dropped.
  const std::string ring = "<gml:posList>1 1 1 2 2 2 1 1</gml:posList>";
  const std::string hole = "<gml:posList>1.2 1.5 1.3 1.6 1.4 1.5</gml:posList>";
  const GeoFeatureSet set = ReadText(Dataset("<BldA gml:id=\"A\"><area><gml:Surface><gml:exterior>" + ring +
                                             "</gml:exterior><gml:interior>" + hole +
                                             "</gml:interior></gml:Surface></area></BldA>"));
  const auto& rings = set.Features.at(0).Geometry.Polygons.at(0);
  EXPECT_EQ(rings.Outer.size(), 3u);
  ASSERT_EQ(rings.Holes.size(), 1u);
  EXPECT_EQ(rings.Holes[0].size(), 3u);
  EXPECT_EQ(rings.Holes[0][1].Lat, 1.3);
}

TEST(FgdRead, DatumFollowsTheFirstTellingSrsName) {
  FgdTypesScope types(std::nullopt);
  std::string upper = Fgd1();
  // The replacement is in capitals, so the search for small letters runs out and the loop ends. It
  // also shows that the datum is recognised in either case.
  for (std::size_t at; (at = upper.find("jgd2011")) != std::string::npos;) upper.replace(at, 7, "JGD2024");
  GeoFeatureSet set = ReadText(upper);
  EXPECT_EQ(set.DeclaredRef, geodata::CoordRef(Datum::Jgd2024));
  EXPECT_NE(set.Summary.find("srsName: JGD2024 緯度 経度"), std::string::npos) << set.Summary;

  std::string none = Fgd1();
  const std::string attribute = " srsName=\"fguuid:jgd2011.bl\"";
  for (std::size_t at; (at = none.find(attribute)) != std::string::npos;) none.erase(at, attribute.size());
  // Makes sure that no srsName in another form is left, or the fallback below would not be what is
  // tested.
  ASSERT_EQ(none.find("srsName"), std::string::npos);
  set = ReadText(none);
  // With nothing to tell the datum, JGD2011 is taken and the summary says that it is assumed. The
  // source is still given as srsName.
  EXPECT_EQ(set.DeclaredRef, geodata::CoordRef(Datum::Jgd2011));
  EXPECT_EQ(set.DeclaredRefSource, "srsName");
  EXPECT_EQ(set.Summary.find("点 3（srsName: 不明（JGD2011 とみなす） 緯度 経度・要素: "), 0u) << set.Summary;

  // The first document is silent about its datum and the second names JGD2000, so the search goes
  // on past the silent one. The one reference then holds for both features.
  set = FgdFormat::Read(ZipOf({{"1.xml", Dataset(ElevPt("A", ""))}, {"2.xml", Dataset(ElevPt("B", "fguuid:jgd2000.bl"))}}));
  EXPECT_EQ(set.DeclaredRef, geodata::CoordRef(Datum::Jgd2000));
  EXPECT_EQ(Names(set), (std::vector<std::string>{"ElevPt_A", "ElevPt_B"}));
}

TEST(FgdRead, ZipReadsItsDocumentsInPathOrder) {
  FgdTypesScope types(std::nullopt);
  // Stored with z.xml before a.xml but read the other way round. The __MACOSX folder, the name
  // beginning with ._ and the .txt file must add nothing; reading the first would put ElevPt_M
  // among the names.
  const Bytes zip = ZipOf({{"__MACOSX/a.xml", Dataset(ElevPt("M"))},
                           {"dir/._b.xml", "\x00\x05\x16\x07 not xml"},
                           {"z.xml", Dataset(Gcp("基準"))},
                           {"a.xml", Dataset(ElevPt("A"))},
                           {"notes.txt", "<Dataset> not xml"}});
  const GeoFeatureSet set = FgdFormat::Read(zip);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"ElevPt_A", "基準"}));
  EXPECT_EQ(set.Summary, "点 2（srsName: JGD2011 緯度 経度・要素: ElevPt 1, GCP 1（読んだ種別: ElevPt・GCP））");
}

TEST(FgdRead, DocumentsWithoutDatasetNearTheStartArePassedOver) {
  FgdTypesScope types(std::nullopt);
  // Broken XML that is never parsed, and a Dataset root too far in to count.
  const std::string late = "<?xml version=\"1.0\"?><!--" + std::string(4000, ' ') + "-->" + Dataset(ElevPt("L"));
  // The whole read would fail if a.xml reached the parser, so the look for a Dataset has to come
  // before parsing. The 4000 blanks push the root of b.xml beyond the part looked at, and ElevPt_L
  // stays out without an error.
  const GeoFeatureSet set = FgdFormat::Read(
      ZipOf({{"a.xml", "<unrelated><broken"}, {"b.xml", late}, {"c.xml", Dataset(ElevPt("C"))}}));
  EXPECT_EQ(Names(set), std::vector<std::string>{"ElevPt_C"});
}

TEST(FgdRead, CapStopsAtOneHundredThousandFeatures) {
  FgdTypesScope types(std::nullopt);
  const std::string capNote = "要素が 100000 件を超えたので途中で止めました。種別を絞るか、ZIP を分けてください";
  // Reaching the limit is enough: exactly 100000 elements give the same note and the same summary
  // ending as one more. Ids start at 0, so the last feature kept is E99999.
  for (const int count : {100'001, 100'000}) {
    SCOPED_TRACE(count);
    FgdFormat::LastReadNote.clear();
    const GeoFeatureSet set = ReadText(ElevPts(count));
    EXPECT_EQ(set.Features.size(), 100'000u);
    EXPECT_EQ(set.Features.back().Name, "ElevPt_E99999");
    EXPECT_EQ(FgdFormat::LastReadNote, capNote);
    EXPECT_TRUE(set.Summary.ends_with("・件数上限 100000 に達したので止めた）")) << set.Summary;
  }
  // The second document would fail the read if it were parsed.
  const GeoFeatureSet zipped = FgdFormat::Read(ZipOf({{"a.xml", ElevPts(100'000)}, {"b.xml", "<Dataset><broken"}}));
  EXPECT_EQ(zipped.Features.size(), 100'000u);
  EXPECT_EQ(FgdFormat::LastReadNote, capNote);

  // The note of the capped read is still set here; a small read must clear it.
  const GeoFeatureSet small = ReadText(ElevPts(2));
  EXPECT_EQ(FgdFormat::LastReadNote, "");
  EXPECT_EQ(small.Summary.find("件数上限"), std::string::npos);
}

TEST(FgdRead, FeaturesWithoutCoordinatesAreSkipped) {
  FgdTypesScope types(std::vector<std::string>{});
  // All types are selected, so the three are skipped for their geometry and not their type. B has
  // one number where a position needs two, R is a line of a single vertex, and S has two vertices
  // left once the closing one is dropped.
  const GeoFeatureSet set = ReadText(Dataset(ElevPt("A") +
                                             "<ElevPt gml:id=\"B\"><pos><gml:Point><gml:pos>35.5</gml:pos>"
                                             "</gml:Point></pos></ElevPt>"
                                             "<RdEdg gml:id=\"R\"><loc><gml:posList>35 139</gml:posList></loc></RdEdg>"
                                             "<BldA gml:id=\"S\"><area><gml:exterior><gml:posList>1 1 1 2 1 1"
                                             "</gml:posList></gml:exterior></area></BldA>"));
  EXPECT_EQ(Names(set), std::vector<std::string>{"ElevPt_A"});
  EXPECT_EQ(set.SkippedCount, 3);
}

TEST(FgdRead, RefusalsNameTheirCause) {
  FgdTypesScope types(std::nullopt);
  const std::string fgd = Fgd1();
  const std::string roadsOnly =
      Dataset("<RdEdg gml:id=\"R\"><loc><gml:posList>35 139 35.1 139.1</gml:posList></loc></RdEdg>");
  // Nested entities: each level repeats the one below it eight to ten times, so ten letters grow
  // to tens of thousands of characters. The expected outcome is a parse failure, not a feature
  // with a long name.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE Dataset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<Dataset xmlns:gml=\"g\"><ElevPt gml:id=\"E\"><name>&d;&d;&d;&d;&d;&d;</name></ElevPt></Dataset>";
  struct Case {
    const char* label;
    std::string input;
    GeoFileErrorKind kind;
    std::string message;  // the whole message, or its beginning with prefixOnly
    // Set where the reason inside the brackets is left open; then just the beginning and the
    // closing bracket are compared.
    bool prefixOnly;
  };
  // The PK beginning alone sends the damaged input down the ZIP path, hence ZipFailed and not
  // ParseFailed. A document without a Dataset gets the message for missing types, with an empty
  // list of elements.
  const std::vector<Case> cases = {
      {"other types only", roadsOnly, GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: 読む種別（ElevPt・GCP）の要素がありませんでした。含まれる要素: RdEdg", false},
      {"no Dataset", "<other/>", GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: 読む種別（ElevPt・GCP）の要素がありませんでした。含まれる要素: ", false},
      {"damaged ZIP", "PK" + std::string(30, '\0'), GeoFileErrorKind::ZipFailed,
       "ZIP処理に失敗しました: ZIP の終端レコードが見つかりません", false},
      {"cut document", fgd.substr(0, 1500), GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: 基盤地図情報 GML として読み取れません（", true},
      {"entity expansion", laughs, GeoFileErrorKind::ParseFailed,
       "ファイルの解析に失敗しました: 基盤地図情報 GML として読み取れません（", true},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"EBCDIC-JP\"?>" + Dataset(ElevPt("E")).substr(39),
       GeoFileErrorKind::ParseFailed, "ファイルの解析に失敗しました: 基盤地図情報 GML として読み取れません（", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto e = formats::testing::FailureOf([&] { ReadText(c.input); });
    EXPECT_EQ(e.Kind(), c.kind);
    const std::string what = e.what();
    if (c.prefixOnly) {
      // Searching backwards from position 0 can match at the start and nowhere else.
      EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
      EXPECT_TRUE(what.ends_with("）")) << what;
    } else {
      EXPECT_EQ(what, c.message);
    }
  }
}

TEST(FgdRead, ShiftJisDocumentReadsLikeUtf8) {
  FgdTypesScope types(std::nullopt);
  std::string text = Fgd1();
  // The declaration is changed along with the bytes, so that both name the same encoding. The
  // first UTF-8 in the text is taken to be the one in the declaration.
  text.replace(text.find("UTF-8"), 5, "Shift_JIS");
  const auto sjis = support::TextEncodings::Encode(text, support::TextEncodings::Cp932());
  ASSERT_TRUE(sjis);
  const GeoFeatureSet fromSjis = FgdFormat::Read(*sjis);
  const GeoFeatureSet fromUtf8 = ReadText(Fgd1());
  EXPECT_EQ(Names(fromSjis), Names(fromUtf8));
  EXPECT_EQ(fromSjis.Features[0], fromUtf8.Features[0]);
  EXPECT_EQ(fromSjis.Summary, fromUtf8.Summary);
  // The label stays UTF-8 although the input was Shift_JIS, so it does not tell a caller how the
  // file was stored.
  EXPECT_EQ(fromSjis.EncodingLabel, "UTF-8");
}

TEST(FgdRead, GeoFileIOUsesTheCallingThreadsSelection) {
  const std::string text = Fgd1();
  const support::BytesView bytes = AsBytes(text);
  // One slot per thread, so the two write to different elements and need no lock; the values are
  // compared after both joins.
  std::vector<std::size_t> counts(2);
  const auto readWith = [&](std::optional<std::vector<std::string>> selection, std::size_t slot) {
    geodata::FormatSettings::FgdTypes = std::move(selection);
    for (int i = 0; i < 50; ++i) {
      counts[slot] = GeoFileIO::Read(bytes, geodata::GeoFileFormat::Fgd).Features.size();
      // Stops at the first wrong count and leaves it in the slot, where the comparison after the
      // joins reports it.
      if (counts[slot] != (slot == 0 ? 5u : 1u)) return;
    }
  };
  std::thread all(readWith, std::vector<std::string>{}, 0);
  std::thread roads(readWith, std::vector<std::string>{"RdEdg"}, 1);
  all.join();
  roads.join();
  EXPECT_EQ(counts, (std::vector<std::size_t>{5, 1}));
  // The calling thread's own selection is still unset, so the default applies and gives 3
  // features.
  EXPECT_FALSE(geodata::FormatSettings::FgdTypes.has_value());
  EXPECT_EQ(GeoFileIO::Read(bytes, geodata::GeoFileFormat::Fgd).Features.size(), 3u);
}

}  // namespace fgd_read_test
}  // namespace formats
