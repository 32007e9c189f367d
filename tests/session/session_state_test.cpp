// The session's members at construction, the values derived from its state,
// the output names and references, the POS2JGD choice and the remembered
// output-sidecar defaults.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "FakeTransformer.h"
#include "MemoryDefaultsStore.h"
#include "session/FileConversionSession.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;
using testing::FakeTransformer;
using testing::MemoryDefaultsStore;

const CoordRef kJgd2011Zone9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kWgs84Geo{Datum::Wgs84, Zone::Geographic};

// Pins the starting values that the other tests and any caller rely on without setting them, such
// as a WGS84 geographic input, CSV output in append mode, and sidecar writing and overwriting
// switched on.
TEST(SessionStateTest, ConstructorLeavesEveryMemberAtItsDefault) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  EXPECT_FALSE(s.InputFilePath);
  EXPECT_EQ(s.InputFileName, "");
  EXPECT_FALSE(s.InputFormat);
  EXPECT_TRUE(s.InputFeatures.Features.empty());
  EXPECT_TRUE(s.InputHasHeight);
  EXPECT_FALSE(s.FileSidecar);
  EXPECT_FALSE(s.InputSidecarPath);
  EXPECT_EQ(s.Draft, geodata::AdditionalInfoDraft{});
  EXPECT_FALSE(s.SavedSidecarPath);
  EXPECT_FALSE(s.FileDeclaredRef);
  EXPECT_FALSE(s.DeclaredInputRef);
  EXPECT_EQ(s.UserInputRef, kWgs84Geo);
  EXPECT_TRUE(s.LoadWarnings.empty());
  EXPECT_FALSE(s.Helmert);
  EXPECT_FALSE(s.FgdReadAll);
  EXPECT_TRUE(s.DxfXAxisNorth);
  EXPECT_TRUE(s.DxfAxisAsRead);
  EXPECT_EQ(s.Columns.North, "");
  EXPECT_EQ(s.Columns.MeshCode, "");
  EXPECT_TRUE(s.Columns.MeshCentre);
  EXPECT_EQ(s.Columns.AngleFormat, "DD");
  EXPECT_FALSE(s.AutoColumns);
  EXPECT_FALSE(s.ColumnsChangedByUser);
  EXPECT_EQ(s.OutputFormat, GeoFileFormat::Csv);
  EXPECT_FALSE(s.OutputFolder);
  EXPECT_EQ(s.OutputFileName, "");
  EXPECT_EQ(s.MainOutputRef, (CoordRef{Datum::Jgd2024B, Zone::Geographic}));
  EXPECT_TRUE(s.AdditionalOutputRefs.empty());
  EXPECT_EQ(s.TargetRefIndex, 0);
  EXPECT_EQ(s.CsvWriteMode, geodata::CsvWriteMode::Append);
  EXPECT_EQ(s.OutputEncodingChoice, geodata::OutputEncodingChoice::SameAsInput);
  EXPECT_EQ(s.OutputMeshLevel, 0);
  EXPECT_TRUE(s.WritesSidecar);
  EXPECT_TRUE(s.Overwrite);
  EXPECT_EQ(s.Pos2JgdSetting, "");
  EXPECT_EQ(s.Wgs84GeoidModel, geodata::GeoidModel::Geoid2024);
  EXPECT_FALSE(s.IsConverting);
  EXPECT_FALSE(s.CancelRequested.load());
  EXPECT_FALSE(s.ConversionCompleted);
  EXPECT_FALSE(s.ErrorMessage);
  EXPECT_FALSE(s.LastResults);
  EXPECT_FALSE(s.Pos2JgdChoice);
  EXPECT_TRUE(s.LogMessages.empty());
  EXPECT_FALSE(s.IsLoading());
  // The session refers to the caller's engine and makes no copy, so the engine must live at least
  // as long.
  EXPECT_EQ(&s.Transformer(), &engine);
  // Constructing a session does not start any transformation.
  EXPECT_EQ(engine.Counted().Total(), 0);
}

// With no declared reference, the effective input reference follows the user's choice at once,
// with nothing to refresh.
TEST(SessionStateTest, DerivedPropertiesOfAnUnloadedSession) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  EXPECT_EQ(s.EffectiveInputRef(), kWgs84Geo);
  EXPECT_FALSE(s.XIsNorth());
  s.UserInputRef = kJgd2011Zone9;
  EXPECT_EQ(s.EffectiveInputRef(), kJgd2011Zone9);
  EXPECT_TRUE(s.XIsNorth());
  // An automatic zone still belongs to the Japanese plane system, so X is north even before a zone
  // number is known. UTM is projected too, but does not count.
  s.UserInputRef = CoordRef{Datum::Jgd2011, Zone::JpAuto};
  EXPECT_TRUE(s.XIsNorth());
  s.UserInputRef = CoordRef{Datum::Wgs84, Zone::Utm(54)};
  EXPECT_FALSE(s.XIsNorth());
  EXPECT_EQ(s.PointCount(), 0);
  EXPECT_FALSE(s.InputHasLines());
  EXPECT_FALSE(s.InputGeoidModel());
  EXPECT_FALSE(s.NeedsAlignment());
  // An empty output name falls back to output. Otherwise the extension is removed before the
  // suffix is added, so pts_out.csv gives pts_out_ccq.csv and not pts_out.csv_ccq.csv.
  EXPECT_EQ(s.CcqFileName(), "output_ccq.csv");
  s.OutputFileName = "pts_out.csv";
  EXPECT_EQ(s.CcqFileName(), "pts_out_ccq.csv");
}

// Tables two decisions for each format: whether the ccq data goes inside the output or into a file
// of its own, and whether the output can hold just one target reference.
TEST(SessionStateTest, CcqPlacementAndSingleTargetByOutputFormat) {
  struct Case {
    GeoFileFormat Format;
    geodata::CsvWriteMode Mode;
    bool Embeds;
    bool Single;
  };
  const geodata::CsvWriteMode A = geodata::CsvWriteMode::Append, D = geodata::CsvWriteMode::Direct;
  // The write mode changes the answers for CSV: appending embeds the data and allows several
  // references, while direct writing does neither. The two properties are independent, as GPKG
  // embeds and needs a single target, while FGD does neither.
  const Case cases[] = {
      {GeoFileFormat::Csv, A, true, false},       {GeoFileFormat::Csv, D, false, true},
      {GeoFileFormat::Sima, A, false, true},      {GeoFileFormat::Kml, A, true, false},
      {GeoFileFormat::Kmz, A, true, false},       {GeoFileFormat::Geojson, A, true, false},
      {GeoFileFormat::Gpx, A, true, false},       {GeoFileFormat::Gpkg, A, true, true},
      {GeoFileFormat::Gfs, A, true, true},        {GeoFileFormat::Shapefile, A, true, true},
      {GeoFileFormat::Landxml, A, true, true},    {GeoFileFormat::Dxf, A, true, true},
      {GeoFileFormat::Worldfile, A, false, true}, {GeoFileFormat::Las, A, false, true},
      {GeoFileFormat::Fgd, A, false, false},      {GeoFileFormat::Geotiff, A, false, false},
  };
  FakeTransformer engine;
  FileConversionSession s(engine);
  // One session serves all cases, so the answers must come from the current format and mode, with
  // nothing kept from the case before.
  for (const Case& c : cases) {
    s.OutputFormat = c.Format;
    s.CsvWriteMode = c.Mode;
    EXPECT_EQ(s.EmbedsCcq(), c.Embeds) << static_cast<int>(c.Format);
    // NeedsCcqSidecar must be the exact opposite of EmbedsCcq, so the data has one place to go and
    // never two.
    EXPECT_EQ(s.NeedsCcqSidecar(), !c.Embeds) << static_cast<int>(c.Format);
    EXPECT_EQ(s.RequiresSingleTargetRef(), c.Single) << static_cast<int>(c.Format);
  }
}

TEST(SessionStateTest, FormatSigned4) {
  EXPECT_EQ(FileConversionSession::FormatSigned4(0.0), "+0.0000");
  // Negative zero is shown with a plus, but a small negative value that rounds to zero keeps its
  // minus, as the last case shows. The sign thus follows the value before rounding.
  EXPECT_EQ(FileConversionSession::FormatSigned4(-0.0), "+0.0000");
  EXPECT_EQ(FileConversionSession::FormatSigned4(1.5), "+1.5000");
  EXPECT_EQ(FileConversionSession::FormatSigned4(-1.25), "-1.2500");
  EXPECT_EQ(FileConversionSession::FormatSigned4(0.00005), "+0.0001");  // half away from zero
  EXPECT_EQ(FileConversionSession::FormatSigned4(-0.00001), "-0.0000");
}

// The JGD2024 variants count as one datum, in either order and with or without the base. The zone
// must still match, and the allowance does not extend to other datums.
TEST(SessionStateTest, SameCrsIgnoringVariant) {
  const auto jp9 = Zone::Jp(9);
  EXPECT_TRUE(
      FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2011, jp9}, {Datum::Jgd2011, jp9}));
  EXPECT_FALSE(
      FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2011, jp9}, {Datum::Jgd2000, jp9}));
  EXPECT_FALSE(FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2011, jp9},
                                                             {Datum::Jgd2011, Zone::Jp(10)}));
  EXPECT_TRUE(FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2024, jp9},
                                                            {Datum::Jgd2024BD, jp9}));
  EXPECT_TRUE(FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2024C, jp9},
                                                            {Datum::Jgd2024B, jp9}));
  EXPECT_FALSE(
      FileConversionSession::SameCrsIgnoringVariant({Datum::Jgd2024, jp9}, {Datum::Jgd2011, jp9}));
  EXPECT_FALSE(
      FileConversionSession::SameCrsIgnoringVariant({Datum::Wgs84, jp9}, {Datum::Jgd2024, jp9}));
}

TEST(SessionStateTest, OutputFileNameFollowsTheInputAndTheFormat) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  // With neither an input nor a name to start from, the stem is output.
  s.UpdateOutputFileName();
  EXPECT_EQ(s.OutputFileName, "output.csv");
  s.OutputFormat = GeoFileFormat::Gfs;
  // The double extension .gfs.json is removed as a whole; taking off just .json would give
  // points.gfs_out.gfs.json.
  s.UpdateOutputFileName(std::string("/d/points.gfs.json"));
  EXPECT_EQ(s.OutputFileName, "points_out.gfs.json");
  s.OutputFormat = GeoFileFormat::Geojson;
  // Without a path the current name is kept and only its extension changes, so _out is not added a
  // second time.
  s.UpdateOutputFileName();
  EXPECT_EQ(s.OutputFileName, "points_out.geojson");
  // A name typed by the user survives a change of format in the same way.
  s.OutputFileName = "result.csv";
  s.OutputFormat = GeoFileFormat::Sima;
  s.UpdateOutputFileName();
  EXPECT_EQ(s.OutputFileName, "result.sim");
  // Once the name is empty it is built again from the input path. The extension is matched without
  // regard to case, so .GFS.json is removed whole too.
  s.OutputFileName = "";
  s.InputFilePath = "/d/Survey.GFS.json";
  s.OutputFormat = GeoFileFormat::Csv;
  s.UpdateOutputFileName();
  EXPECT_EQ(s.OutputFileName, "Survey_out.csv");
}

TEST(SessionStateTest, OutputReferencesAndTheTargetChoice) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  s.MainOutputRef = kWgs84Geo;
  s.AdditionalOutputRefs = {kJgd2011Zone9};
  // The main reference is index 0 and the additional ones follow from 1; TargetRefIndex counts in
  // this list.
  EXPECT_EQ(s.OutputRefs(), (std::vector<CoordRef>{kWgs84Geo, kJgd2011Zone9}));

  s.OutputFormat = GeoFileFormat::Sima;
  // SIMA takes projected references, so the geographic one is left out. The remaining one keeps
  // its index 1 from the full list and is not renumbered to 0.
  EXPECT_EQ(s.ProjectedOutputRefs(), (std::vector<IndexedRef>{{1, kJgd2011Zone9}}));
  EXPECT_EQ(s.TargetRefCandidates(), (std::vector<IndexedRef>{{1, kJgd2011Zone9}}));
  // Index 0 is the geographic reference, which is no candidate here, so normalizing moves to the
  // first one that is.
  s.TargetRefIndex = 0;
  s.NormalizeTargetRefIndex();
  EXPECT_EQ(s.TargetRefIndex, 1);
  EXPECT_EQ(s.WrittenOutputRefs(), (std::vector<CoordRef>{kJgd2011Zone9}));

  s.OutputFormat = GeoFileFormat::Geojson;
  // No target references are written as such for GeoJSON, yet both remain candidates for the
  // choice.
  EXPECT_TRUE(s.WrittenOutputRefs().empty());
  EXPECT_EQ(s.TargetRefCandidates().size(), 2u);
  s.NormalizeTargetRefIndex();  // index 1 is a candidate
  EXPECT_EQ(s.TargetRefIndex, 1);

  s.OutputFormat = GeoFileFormat::Csv;
  EXPECT_EQ(s.WrittenOutputRefs(), (std::vector<CoordRef>{kWgs84Geo, kJgd2011Zone9}));
  s.CsvWriteMode = geodata::CsvWriteMode::Direct;
  s.TargetRefIndex = 5;  // outside the list: every reference
  EXPECT_EQ(s.WrittenOutputRefs().size(), 2u);

  // A sima output without a projected reference has no candidate.
  s.OutputFormat = GeoFileFormat::Sima;
  s.AdditionalOutputRefs.clear();
  s.NormalizeTargetRefIndex();
  // With no candidate there is nothing to move to, so even an index outside the list is left as it
  // was.
  EXPECT_EQ(s.TargetRefIndex, 5);
}

// The setting is examined only when a reference in use needs a version, so an unknown id does no
// harm until then.
TEST(SessionStateTest, Pos2JgdChoiceOnlyWhenADatumNeedsIt) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  s.UserInputRef = {Datum::Jgd2011, Zone::Geographic};
  s.MainOutputRef = {Datum::Jgd2011, Zone::Geographic};
  s.AdditionalOutputRefs = {kWgs84Geo};
  s.Pos2JgdSetting = "999999";  // never looked at: no datum needs a version
  EXPECT_FALSE(s.ResolvePos2JgdForConversion());

  // One additional reference that needs a version is enough, and the unknown id now stops the
  // conversion with an exception instead of being replaced by another version.
  s.AdditionalOutputRefs.push_back({Datum::Jgd2024D, Zone::Geographic});
  EXPECT_THROW(s.ResolvePos2JgdForConversion(), std::invalid_argument);

  s.Pos2JgdSetting = "202604";
  const auto choice = s.ResolvePos2JgdForConversion();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Id, "202604");
  // The choice is made without calling the engine.
  EXPECT_EQ(engine.Counted().Total(), 0);
}

TEST(SessionStateTest, OutputSidecarDefaultsThroughTheStore) {
  FakeTransformer engine;
  MemoryDefaultsStore store;
  FileConversionSession s(engine, &store);
  s.SurveyDate = "x";
  // The result is false here and also below, where an entry exists, so it does not tell whether
  // one was found.
  EXPECT_FALSE(s.LoadOutputSidecarDefaults());  // no entry: texts empty, WritesSidecar kept
  EXPECT_EQ(s.SurveyDate, "");
  EXPECT_TRUE(s.WritesSidecar);

  s.SurveyDate = "2024-04-01";
  s.HeightRev = "H1";
  s.SidecarNote = "n";
  s.WritesSidecar = false;
  s.SaveOutputSidecarDefaults();
  // The entry is kept under the key of the output format, so each format remembers its own values.
  EXPECT_EQ(store.Entry("csv"), (geodata::OutputSidecarDefaults{"2024-04-01", "H1", "n", false}));

  // Resets all four members to the opposite or empty values, so what is checked next can only have
  // come from the store.
  s.SurveyDate = s.HeightRev = s.SidecarNote = "";
  s.WritesSidecar = true;
  EXPECT_FALSE(s.LoadOutputSidecarDefaults());
  EXPECT_EQ(s.SurveyDate, "2024-04-01");
  EXPECT_EQ(s.HeightRev, "H1");
  EXPECT_EQ(s.SidecarNote, "n");
  EXPECT_FALSE(s.WritesSidecar);

  // Nothing was saved for this format, so the CSV texts are cleared and not carried over.
  s.OutputFormat = GeoFileFormat::Sima;  // another key
  EXPECT_FALSE(s.LoadOutputSidecarDefaults());
  EXPECT_EQ(s.SurveyDate, "");

  // A session may have no store. Saving then does nothing, and loading acts as if there were no
  // entry, so the text is cleared.
  FileConversionSession without(engine);
  without.SurveyDate = "kept?";
  without.SaveOutputSidecarDefaults();
  EXPECT_FALSE(without.LoadOutputSidecarDefaults());
  EXPECT_EQ(without.SurveyDate, "");
}

TEST(SessionStateTest, AddLogPrefixesTheLocalTime) {
  FakeTransformer engine;
  FileConversionSession s(engine);
  s.AddLog("テスト");
  ASSERT_EQ(s.LogMessages.size(), 1u);
  const std::string& line = s.LogMessages[0];
  // The prefix has the form [HH:MM:SS] and a space, 11 bytes. Sizes count bytes, not characters:
  // the three kana take 9 in UTF-8, so the line has 20. The ASSERT also guards the indexing below.
  ASSERT_EQ(line.size(), 11u + std::string("テスト").size());
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line[3], ':');
  EXPECT_EQ(line[6], ':');
  EXPECT_EQ(line.substr(9, 2), "] ");
  // The positions between the brackets and colons must be digits, which checks the form without
  // depending on the actual time.
  for (int i : {1, 2, 4, 5, 7, 8}) EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
  EXPECT_EQ(line.substr(11), "テスト");
}

}  // namespace
}  // namespace session
