/*
 * Pins the fixed facts about each file format and the choices built on them: detecting a format
 * from name or content, deciding whether a reference can be written, picking an output encoding,
 * and wording the messages for unsupported formats. The facts are checked once by example and once
 * as a full table, so a change to a format shows up in its row. The FormatSettings tests change
 * settings and hooks that outlive a test, so each puts them back at the end.
 */
#include "geodata/GeoFileFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "geodata/FileWriteOptions.h"
#include "geodata/FormatSettings.h"
#include "geodata/GeoFileException.h"
#include "geodata/UnsupportedFormatGuide.h"
#include "support/MiniZip.h"

namespace geodata {
namespace {

using F = GeoFileFormat;
using Item = AdditionalInfoItem;

// Turns a detection result into text, so that a failed comparison prints a format name and "none"
// stands for no match.
std::string Name(std::optional<GeoFileFormat> f) {
  return f ? std::string(GeoFileFormatInfo::RawValue(*f)) : "none";
}

// Searching backwards from position 0 can only match at the very start, which makes this a prefix
// test.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

constexpr std::string_view kSummary =
    "対応形式: CSV・SIMA・KML・KMZ・GeoJSON・GPX・GeoPackage・GeoFeatureSet・Shapefile・J-LandXML・DXF・"
    "ワールドファイル・LAS（読み書き）／基盤地図情報・地図XML・GeoTIFF・PLATEAU CityGML・DM（読みのみ）";

TEST(GeoFileFormatInfo, Facts) {
  EXPECT_EQ(GeoFileFormatInfo::RawValue(F::ChizuXml), "chizuXML");
  EXPECT_EQ(GeoFileFormatInfo::ShortName(F::Shapefile), "Shapefile");
  EXPECT_EQ(GeoFileFormatInfo::DisplayName(F::Shapefile), "Shapefile (ZIP)");
  EXPECT_EQ(GeoFileFormatInfo::ShortName(F::Kml), "KML");
  EXPECT_EQ(GeoFileFormatInfo::FileExtension(F::Gfs), "gfs.json");
  // The answer has three states: north first, east first, or no order of its own, as for CSV.
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisNorthFirst(F::Sima), std::optional<bool>(true));
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisNorthFirst(F::Geojson), std::optional<bool>(false));
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisNorthFirst(F::Csv), std::nullopt);
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisLabel(F::Worldfile), "east,north（X＝東・Y＝北）");
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisLabel(F::Csv), "—");
  EXPECT_EQ(GeoFileFormatInfo::HeightDatum(F::Geojson), HeightDatum::Ellipsoidal);
  EXPECT_EQ(GeoFileFormatInfo::HeightDatum(F::Kml), HeightDatum::Orthometric);
  EXPECT_EQ(GeoFileFormatInfo::AxisPolicy(F::Dxf), AxisPolicy::FromSidecar);
  EXPECT_EQ(GeoFileFormatInfo::AxisPolicy(F::Las), AxisPolicy::FixedByFormat);
  EXPECT_EQ(GeoFileFormatInfo::AxisPolicy(F::Gpx), AxisPolicy::NotApplicable);
  // These items have to be supplied from outside the file. Optional items are a separate set: the
  // axis of LAS may be given but is not required.
  EXPECT_EQ(GeoFileFormatInfo::InputItemsNeedingInfo(F::Worldfile),
            (std::set<Item>{Item::Crs, Item::Axis, Item::Epoch}));
  EXPECT_EQ(GeoFileFormatInfo::InputItemsNeedingInfo(F::Csv),
            (std::set<Item>{Item::Crs, Item::Axis, Item::Height, Item::Epoch, Item::Encoding}));
  EXPECT_EQ(GeoFileFormatInfo::InputOptionalItems(F::Las), (std::set<Item>{Item::Axis}));
  EXPECT_TRUE(GeoFileFormatInfo::InputOptionalItems(F::Csv).empty());
  EXPECT_TRUE(GeoFileFormatInfo::IsWgs84Fixed(F::Gpx));
  EXPECT_FALSE(GeoFileFormatInfo::IsWgs84Fixed(F::Gpkg));
  EXPECT_TRUE(GeoFileFormatInfo::AllowsEncodingChoice(F::Dm));
  EXPECT_FALSE(GeoFileFormatInfo::AllowsEncodingChoice(F::Kml));
  EXPECT_TRUE(GeoFileFormatInfo::DeclaresCRS(F::Las));
  EXPECT_FALSE(GeoFileFormatInfo::WritesLinesAndPolygons(F::Csv));
}

// The predicates of every format, row by row as the format table states
// them: WGS84-fixed, axis policy, native north-first, writable, lines and
// polygons, ellipsoidal height, encoding choice, declares its reference.
TEST(GeoFileFormatInfo, EveryRowOfTheFactsTable) {
  constexpr auto kFrom = AxisPolicy::FromSidecar;
  constexpr auto kFixed = AxisPolicy::FixedByFormat;
  constexpr auto kNA = AxisPolicy::NotApplicable;
  const std::optional<bool> none;
  // The columns follow the order listed above the test; an empty northFirst means the format has
  // no axis order of its own.
  struct Row {
    F format;
    bool wgs84;
    AxisPolicy axis;
    std::optional<bool> northFirst;
    bool writable, lines, ellipsoidal, encoding, declares;
  };
  // Formats with policy kFixed always have an axis order and those with kNA never do, while kFrom
  // allows both: Worldfile has one, CSV and DXF do not. The lines column is also true for some
  // read-only formats such as Fgd and Dm, so WritesLinesAndPolygons does not tell whether a format
  // can be written; SupportsOutput does.
  const Row rows[] = {
      {F::Csv, false, kFrom, none, true, false, true, true, false},
      {F::Sima, false, kFixed, true, true, true, false, true, false},
      {F::Kml, true, kNA, none, true, true, false, false, false},
      {F::Kmz, true, kNA, none, true, true, false, false, false},
      {F::Geojson, true, kFixed, false, true, true, true, false, false},
      {F::Gpx, true, kNA, none, true, true, false, false, false},
      {F::Gpkg, false, kNA, none, true, true, false, false, true},
      {F::Gfs, false, kNA, none, true, true, false, false, true},
      {F::Shapefile, false, kNA, none, true, true, false, true, true},
      {F::Landxml, false, kNA, none, true, true, false, false, true},
      {F::Dxf, false, kFrom, none, true, true, false, true, true},
      {F::Fgd, false, kNA, none, false, true, false, false, true},
      {F::ChizuXml, false, kNA, none, false, true, false, false, true},
      {F::Worldfile, false, kFrom, false, true, false, false, false, false},
      {F::Geotiff, false, kNA, none, false, false, false, false, true},
      {F::Las, false, kFixed, false, true, false, false, false, true},
      {F::Citygml, false, kNA, none, false, true, false, false, true},
      {F::Dm, false, kNA, none, false, true, false, true, false},
  };
  // A format added to All without a row here fails at this point. Only the counts are compared, so
  // a row entered twice could hide one left out.
  ASSERT_EQ(std::size(rows), GeoFileFormatInfo::All.size());
  for (const Row& r : rows) {
    // The loop shares its expectations among all rows, so the trace is what names the format in a
    // failure.
    SCOPED_TRACE(Name(r.format));
    EXPECT_EQ(GeoFileFormatInfo::IsWgs84Fixed(r.format), r.wgs84);
    EXPECT_EQ(GeoFileFormatInfo::AxisPolicy(r.format), r.axis);
    EXPECT_EQ(GeoFileFormatInfo::NativeAxisNorthFirst(r.format), r.northFirst);
    EXPECT_EQ(GeoFileFormatInfo::SupportsOutput(r.format), r.writable);
    EXPECT_EQ(GeoFileFormatInfo::WritesLinesAndPolygons(r.format), r.lines);
    EXPECT_EQ(GeoFileFormatInfo::HeightDatum(r.format) == HeightDatum::Ellipsoidal, r.ellipsoidal);
    EXPECT_EQ(GeoFileFormatInfo::AllowsEncodingChoice(r.format), r.encoding);
    EXPECT_EQ(GeoFileFormatInfo::DeclaresCRS(r.format), r.declares);
  }
}

TEST(GeoFileFormatInfo, MergeableAndProjectedOnlyFormats) {
  std::set<F> mergeable;
  std::set<F> projectedOnly;
  // The sets are collected from All, so a format that wrongly joins a group fails just as one that
  // drops out.
  for (const F f : GeoFileFormatInfo::All) {
    if (GeoFileFormatInfo::IsMergeable(f)) mergeable.insert(f);
    if (GeoFileFormatInfo::IsProjectedOnly(f)) projectedOnly.insert(f);
  }
  // The formats the "--merge" usage text names: kml・kmz・geojson・gpx・dxf・sima.
  EXPECT_EQ(mergeable, (std::set<F>{F::Kml, F::Kmz, F::Geojson, F::Gpx, F::Dxf, F::Sima}));
  EXPECT_EQ(projectedOnly, std::set<F>{F::Sima});
  // 18 and -1 lie just outside the enumeration; these predicates answer false there and do not
  // throw.
  EXPECT_FALSE(GeoFileFormatInfo::IsMergeable(static_cast<F>(18)));
  EXPECT_FALSE(GeoFileFormatInfo::IsProjectedOnly(static_cast<F>(-1)));
}

TEST(GeoFileFormatInfo, CanWriteByFormat) {
  const CoordRef wgs84(Datum::Wgs84);
  const CoordRef jgdGeo(Datum::Jgd2011);
  const CoordRef plane(Datum::Jgd2011, Zone::Jp(9));
  const CoordRef planeAuto(Datum::Tokyo, Zone::JpAuto);
  const CoordRef utmAuto(Datum::Jgd2024, Zone::UtmAuto);
  // These four need WGS84 and geographic coordinates together: JGD2011 fails on the datum, and
  // WGS84 in UTM zone 54 fails on the zone.
  for (const auto format : {F::Kml, F::Kmz, F::Geojson, F::Gpx}) {
    EXPECT_TRUE(GeoFileFormatInfo::CanWrite(format, wgs84));
    EXPECT_FALSE(GeoFileFormatInfo::CanWrite(format, jgdGeo));
    EXPECT_FALSE(GeoFileFormatInfo::CanWrite(format, plane));
    EXPECT_FALSE(GeoFileFormatInfo::CanWrite(format, CoordRef(Datum::Wgs84, Zone::Utm(54))));
  }
  // SIMA is the opposite case: it refuses geographic references and takes plane and UTM ones on
  // different datums, including zones still to be chosen automatically.
  EXPECT_FALSE(GeoFileFormatInfo::CanWrite(F::Sima, wgs84));
  EXPECT_FALSE(GeoFileFormatInfo::CanWrite(F::Sima, jgdGeo));
  EXPECT_TRUE(GeoFileFormatInfo::CanWrite(F::Sima, plane));
  EXPECT_TRUE(GeoFileFormatInfo::CanWrite(F::Sima, planeAuto));
  EXPECT_TRUE(GeoFileFormatInfo::CanWrite(F::Sima, utmAuto));
  // CanWrite judges only the reference. It says yes for Fgd, which the table lists as not
  // writable, so callers need SupportsOutput as well.
  for (const auto format : {F::Csv, F::Dxf, F::Fgd, F::Las}) {
    EXPECT_TRUE(GeoFileFormatInfo::CanWrite(format, jgdGeo));
    EXPECT_TRUE(GeoFileFormatInfo::CanWrite(format, planeAuto));
  }
}

TEST(GeoFileFormatInfo, OutputCasesAreTheWritableFormatsInValueOrder) {
  EXPECT_EQ(GeoFileFormatInfo::OutputCases(),
            (std::vector<F>{F::Csv, F::Sima, F::Kml, F::Kmz, F::Geojson, F::Gpx, F::Gpkg, F::Gfs, F::Shapefile,
                            F::Landxml, F::Dxf, F::Worldfile, F::Las}));
  ASSERT_EQ(GeoFileFormatInfo::All.size(), 18u);
  for (std::size_t i = 0; i < GeoFileFormatInfo::All.size(); ++i) {
    // The values run from 0 without gaps and in the order of All, so a format's value is also its
    // index there.
    EXPECT_EQ(static_cast<std::size_t>(GeoFileFormatInfo::All[i]), i);
  }
}

TEST(GeoFileFormatInfo, ValueOutsideTheEnumeration) {
  // 18 is one past the last format. Asking for a name throws, since there is no text to give,
  // while the predicates and item sets answer with false, empty or none, and the height datum
  // falls back to orthometric.
  const auto f = static_cast<GeoFileFormat>(18);
  EXPECT_THROW(GeoFileFormatInfo::DisplayName(f), std::invalid_argument);
  EXPECT_THROW(GeoFileFormatInfo::RawValue(static_cast<GeoFileFormat>(-1)), std::invalid_argument);
  EXPECT_FALSE(GeoFileFormatInfo::IsWgs84Fixed(f));
  EXPECT_FALSE(GeoFileFormatInfo::SupportsOutput(f));
  EXPECT_TRUE(GeoFileFormatInfo::InputItemsNeedingInfo(f).empty());
  EXPECT_TRUE(GeoFileFormatInfo::InputOptionalItems(f).empty());
  EXPECT_EQ(GeoFileFormatInfo::NativeAxisNorthFirst(f), std::nullopt);
  EXPECT_EQ(GeoFileFormatInfo::HeightDatum(f), HeightDatum::Orthometric);
}

TEST(GeoFileFormatInfo, DetectByName) {
  struct Case {
    const char* path;
    const char* format;
  };
  for (const Case& c : {
           // Case is ignored, and the double extension .gfs.json has to be tried before .json,
           // which would give GeoJSON. Only the last part of the file name counts: the dot in
           // "dir.x/file" belongs to the folder, and "a.gfs.json.bak" ends in an unknown
           // extension. A name that is nothing but ".csv" still counts as CSV.
           Case{"Points.GFS.JSON", "gfs"},     Case{"a.txt", "csv"},          Case{"a.tiff", "geotiff"},
           Case{"a.shp", "shapefile"},         Case{"/d/.csv", "csv"},        Case{"a.SIM", "sima"},
           Case{"a.tfw", "worldfile"},         Case{"x/y/a.json", "geojson"}, Case{"a.gml", "fgd"},
           Case{"a.xml", "landxml"},           Case{"a.dm", "dm"},            Case{"a.gpkg", "gpkg"},
           Case{"a.dwg", "none"},              Case{"README", "none"},        Case{"a.", "none"},
           Case{"dir.x/file", "none"},         Case{"a.gfs.json.bak", "none"},
       }) {
    EXPECT_EQ(Name(GeoFileFormatInfo::Detect(c.path)), c.format) << c.path;
  }
}

// Builds the archive in memory, with the entries in the order given, because the cases below
// depend on that order.
support::Bytes ZipOf(std::vector<std::pair<std::string, std::string>> entries) {
  std::vector<support::MiniZip::Entry> list;
  for (auto& [name, data] : entries) list.push_back({name, support::ToBytes(data)});
  return support::MiniZip::Zip(list);
}

TEST(GeoFileFormatInfo, DetectByContent) {
  // Pushes the tag behind the part of the content that is searched, which is the first 6000 bytes.
  // In the cases below, 5990 spaces plus the 10 bytes of "<CityModel" end exactly at 6000 and are
  // found; with 5991 spaces the last letter falls outside, and the .xml default applies.
  const std::string padding(6000, ' ');
  support::Bytes damaged = ZipOf({{"x.shp", "abc"}});
  // Cuts the archive to 10 bytes so that it can no longer be read as a ZIP.
  damaged.resize(10);
  struct Case {
    const char* path;
    support::Bytes bytes;
    const char* format;
  };
  // In a ZIP a .shp entry wins over doc.kml in either order and in any case, then the XML entries
  // are looked into, and Shapefile is the answer when nothing matches or the archive cannot be
  // read. Plain .xml falls back to LandXML and .gml to Fgd, with CityModel winning even after a
  // LandXML tag or bytes that are not valid UTF-8. Other extensions such as .kml and .csv keep
  // their format whatever the content says, and an unknown one stays unknown.
  const Case cases[] = {
      {"a.zip", ZipOf({{"doc.kml", "<kml/>"}}), "kmz"},
      {"a.zip", ZipOf({{"x.shp", "s"}, {"doc.kml", "<kml/>"}}), "shapefile"},
      {"a.zip", ZipOf({{"doc.kml", "<kml/>"}, {"X.SHP", "s"}}), "shapefile"},
      {"a.zip", ZipOf({{"parcel.xml", "<?xml version=\"1.0\"?>\n<地図 version=\"1\"/>"}}), "chizuXML"},
      {"a.zip", ZipOf({{"a.txt", "<地図"}}), "shapefile"},
      {"a.zip", support::ToBytes("not an archive"), "shapefile"},
      {"a.zip", damaged, "shapefile"},
      {"a.zip", ZipOf({{"a.xml", "nothing"}, {"b.gml", "<CityModel>"}}), "citygml"},
      {"b.xml", support::ToBytes("<CityModel xmlns=\"x\">"), "citygml"},
      {"b.xml", support::ToBytes("<Dataset xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\">"), "fgd"},
      {"b.xml", support::ToBytes("<Dataset xmlns=\"http://example.org\">"), "landxml"},
      {"b.xml", support::ToBytes("<kml xmlns=\"http://www.opengis.net/kml/2.2\">"), "kml"},
      {"b.xml", support::ToBytes("<gpx version=\"1.1\">"), "gpx"},
      {"b.xml", support::ToBytes(padding + "<CityModel>"), "landxml"},
      {"b.xml", support::ToBytes(std::string(5991, ' ') + "<CityModel>"), "landxml"},
      {"b.xml", support::ToBytes(std::string(5990, ' ') + "<CityModel>"), "citygml"},
      {"b.xml", support::ToBytes("\xFF\xFE<LandXML><CityModel>"), "citygml"},
      {"c.gml", support::ToBytes("<root/>"), "fgd"},
      {"d.kml", support::ToBytes("<gpx>"), "kml"},
      {"e.csv", support::ToBytes("<CityModel>"), "csv"},
      {"f.dwg", support::ToBytes("<CityModel>"), "none"},
  };
  for (const Case& c : cases) {
    // Many cases share the same path, so the byte count helps to tell which one failed.
    EXPECT_EQ(Name(GeoFileFormatInfo::Detect(c.path, c.bytes)), c.format) << c.path << " " << c.bytes.size();
  }
}

TEST(GeoFileFormatInfo, SupportedInputSummary) { EXPECT_EQ(GeoFileFormatInfo::SupportedInputSummary(), kSummary); }

TEST(UnsupportedFormatGuide, Messages) {
  // The extension is matched without regard to case, and the message shows it in lower case next
  // to the product it belongs to.
  EXPECT_TRUE(StartsWith(UnsupportedFormatGuide::Message("DWG"),
                         "この形式（DWG（AutoCAD 図面）・.dwg）は Tovrel では変換できません。"));
  EXPECT_TRUE(StartsWith(UnsupportedFormatGuide::Message("pbf"), "この形式（ベクトルタイル・.pbf）は"));
  const std::string unknown = UnsupportedFormatGuide::Message("abc");
  EXPECT_TRUE(StartsWith(unknown, "未対応のファイル形式です（.abc）。対応形式: CSV・"));
  // An extension the guide does not know gets the full list of supported formats instead of
  // specific advice.
  EXPECT_NE(unknown.find(kSummary), std::string::npos);
  // An empty extension counts as unknown and leaves just the dot in the brackets.
  EXPECT_TRUE(StartsWith(UnsupportedFormatGuide::Message(""), "未対応のファイル形式です（.）。"));

  const GeoFileException e(GeoFileErrorKind::UnsupportedFormat, "dwg");
  EXPECT_EQ(std::string(e.what()), UnsupportedFormatGuide::Message("dwg"));
}

TEST(GeoFileException, WriteUnsupported) {
  const GeoFileException e = GeoFileException::WriteUnsupported(F::Dm);
  EXPECT_EQ(e.Kind(), GeoFileErrorKind::FormatNotWritable);
  // The detail is the format's display name, and the message is built around it.
  EXPECT_EQ(e.Detail(), "DM（暫定）");
  EXPECT_STREQ(e.what(), "DM（暫定） は出力に対応していません");
}

TEST(OutputEncoding, Resolve) {
  using C = OutputEncodingChoice;
  // The input is the label found when reading, or none when no encoding is known; the label is the
  // text expected for the output.
  struct Case {
    C choice;
    std::optional<std::string> input;
    F format;
    support::TextEncoding encoding;
    const char* label;
  };
  const support::TextEncoding utf8 = support::TextEncodings::Utf8();
  const support::TextEncoding cp932 = support::TextEncodings::Cp932();
  // An explicit choice is honoured where the format allows one; KML and GeoJSON stay UTF-8
  // whatever is asked. "Same as input" copies the input's encoding for CSV, but SIMA falls back to
  // Shift_JIS even for UTF-8 input. A byte order mark survives only for CSV: DXF gets plain UTF-8
  // from the same choice. Without a known input encoding the CSV result is UTF-8.
  const Case cases[] = {
      {C::Utf8Bom, std::nullopt, F::Csv, utf8, "UTF-8 (BOM 付き)"},
      {C::Utf8Bom, std::nullopt, F::Dxf, utf8, "UTF-8"},
      {C::Utf8, std::nullopt, F::Sima, utf8, "UTF-8"},
      {C::ShiftJis, std::nullopt, F::Csv, cp932, "Shift_JIS"},
      {C::SameAsInput, "UTF-8", F::Sima, cp932, "Shift_JIS"},
      {C::SameAsInput, "UTF-8", F::Csv, utf8, "UTF-8"},
      {C::SameAsInput, std::nullopt, F::Csv, utf8, "UTF-8"},
      {C::SameAsInput, "UTF-8 (BOM あり)", F::Csv, utf8, "UTF-8 (BOM 付き)"},
      {C::SameAsInput, "UTF-8 (BOM あり)", F::Sima, cp932, "Shift_JIS"},
      {C::SameAsInput, "UTF-8 (BOM あり)", F::Dxf, utf8, "UTF-8"},
      {C::SameAsInput, "CP932 (Windows Shift-JIS)", F::Csv, cp932, "CP932 (Windows Shift-JIS)"},
      {C::SameAsInput, "Shift-JIS", F::Dm, cp932, "Shift_JIS"},
      {C::ShiftJis, std::nullopt, F::Kml, utf8, "UTF-8"},
      {C::SameAsInput, "Shift-JIS", F::Geojson, utf8, "UTF-8"},
  };
  for (const Case& c : cases) {
    // UTF-8 with and without a byte order mark share one encoding value, so the label alone
    // carries the difference.
    const auto [encoding, label] = OutputEncodingChoiceExtensions::Resolve(c.choice, c.input, c.format);
    EXPECT_EQ(encoding, c.encoding) << c.label;
    EXPECT_EQ(label, c.label);
  }
  FileWriteOptions options;
  EXPECT_EQ(options.EncodingLabel, "UTF-8");
  EXPECT_FALSE(options.WritesBom());
  // WritesBom() goes by the label, so the options need the label from Resolve and not just the
  // encoding. The same choice turns the mark on for CSV and off for DXF.
  options.EncodingLabel = OutputEncodingChoiceExtensions::Resolve(C::Utf8Bom, std::nullopt, F::Csv).second;
  EXPECT_TRUE(options.WritesBom());
  options.EncodingLabel = OutputEncodingChoiceExtensions::Resolve(C::Utf8Bom, std::nullopt, F::Dxf).second;
  EXPECT_FALSE(options.WritesBom());
}

TEST(OutputEncoding, DisplayNames) {
  EXPECT_EQ(OutputEncodingChoiceExtensions::DisplayName(OutputEncodingChoice::SameAsInput), "入力と同じ");
  EXPECT_EQ(OutputEncodingChoiceExtensions::DisplayName(OutputEncodingChoice::Utf8Bom), "UTF-8 BOM");
  EXPECT_EQ(CsvWriteModeExtensions::DisplayName(CsvWriteMode::Direct), "直接書き換え");
  EXPECT_EQ(CsvWriteModeExtensions::DisplayName(CsvWriteMode::Append), "列を追加");
  // 2 is outside the two write modes, and asking for its name throws.
  EXPECT_THROW(CsvWriteModeExtensions::DisplayName(static_cast<CsvWriteMode>(2)), std::invalid_argument);
}

TEST(FormatSettings, PerThreadReadOptions) {
  FormatSettings::DxfXAxisNorth = true;
  // An empty list is a set value and differs from no list at all, which is what the other thread
  // must see.
  FormatSettings::FgdTypes = std::vector<std::string>{};
  // Both start as true, the opposite of what is expected, so the checks pass only if the thread
  // really wrote to them.
  bool seenNorth = true;
  bool seenTypes = true;
  std::thread other([&] {
    seenNorth = FormatSettings::DxfXAxisNorth;
    seenTypes = FormatSettings::FgdTypes.has_value();
  });
  // Joining first makes sure the thread's writes are finished before they are read.
  other.join();
  EXPECT_FALSE(seenNorth);
  EXPECT_FALSE(seenTypes);
  // The other thread saw the defaults, while the values set on this thread are still in place.
  EXPECT_TRUE(FormatSettings::DxfXAxisNorth);
  // The settings last as long as the thread, so they are put back for the tests that run on it
  // afterwards.
  FormatSettings::DxfXAxisNorth = false;
  FormatSettings::FgdTypes.reset();
}

TEST(FormatSettings, NoteHooks) {
  // With no hook set, both calls return an empty list, which the end of the test expects again.
  EXPECT_TRUE(FormatSettings::TakeReadNotes(F::Gpkg).empty());
  EXPECT_TRUE(FormatSettings::TakeWriteNotes(F::Gpkg, false, {}, 0, true).empty());
  FormatSettings::SetReadNoteHook([](GeoFileFormat f) -> std::optional<std::vector<std::string>> {
    // A hook may decline a format with none; the caller then gets an empty list, as the CSV call
    // below shows.
    if (f != F::Gpkg) return std::nullopt;
    return std::vector<std::string>{"a", "b"};
  });
  FormatSettings::SetWriteNoteHook([](GeoFileFormat f, bool inPlace, const std::vector<CoordRef>& refs,
                                      std::int32_t index, bool north) -> std::optional<std::vector<std::string>> {
    // Packs all five arguments into one text, so a swapped or lost argument shows. "dxf+21E" reads
    // as DXF, in place, 2 references, index 1 and not north.
    return std::vector<std::string>{std::string(GeoFileFormatInfo::RawValue(f)) + (inPlace ? "+" : "-") +
                                    std::to_string(refs.size()) + std::to_string(index) + (north ? "N" : "E")};
  });
  EXPECT_EQ(FormatSettings::TakeReadNotes(F::Gpkg), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(FormatSettings::TakeReadNotes(F::Csv).empty());
  EXPECT_EQ(FormatSettings::TakeWriteNotes(F::Dxf, true, {CoordRef(), CoordRef()}, 1, false),
            (std::vector<std::string>{"dxf+21E"}));
  // An empty function removes the hook. Left in place, it would go on answering in later tests.
  FormatSettings::SetReadNoteHook({});
  FormatSettings::SetWriteNoteHook({});
  EXPECT_TRUE(FormatSettings::TakeReadNotes(F::Gpkg).empty());
  EXPECT_TRUE(FormatSettings::TakeWriteNotes(F::Dxf, true, {}, 0, false).empty());
}

}  // namespace
}  // namespace geodata
