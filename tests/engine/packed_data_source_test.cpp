/*
 * Exercises the path from a pack file on disk to a single looked-up value. A pack is accepted by
 * its id and SHA-256 digest, opened once, and its sections are handed out as shared mesh or grid
 * sources from a cache, or read afresh through OpenTable. The first tests cover names, caching,
 * refusal of wrong packs and reset; the later ones cover look-ups in meshes and grids, some on
 * tables built in memory. Open counts and cache counts show what was reused. Pack identity,
 * package folder and cache are shared engine state, so the order of installing, resetting and
 * asking matters within a test.
 */
#include "engine/PackedDataSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/EngineTesting.h"
#include "engine/PackIdentity.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "engine_test_packs.h"
#include "packdata/PackedDataException.h"
#include "support/SamplePackFixture.h"

namespace {

using engine::PackedDataSource;
using MeshValues = PackedDataSource::MeshSource::Values;
using GridValue = PackedDataSource::GridSource::Value;
using engine_test::EngineTest;

// The tests compare whole messages, so these two texts keep a file that was refused apart from a
// file that is absent.
constexpr char kWrongPack[] = "同梱データを開けません（パックが違います）";
constexpr char kNotFound[] = "同梱データを開けません（パックが見つかりません）";

// Returns the message of a PackedDataException, or a marker text if the action ends normally.
// Other exception types pass through and fail the test.
std::string PackedMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const packdata::PackedDataException& e) {
    return e.what();
  }
  return "(no PackedDataException)";
}

// Null has two causes here: the pack has no such name, or the name belongs to a grid. Tests
// therefore assert the pointer before using it.
std::shared_ptr<const PackedDataSource::MeshSource> MeshOf(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::MeshSource>(PackedDataSource::Provide(name));
}

std::shared_ptr<const PackedDataSource::GridSource> GridOf(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::GridSource>(PackedDataSource::Provide(name));
}

// Starts each test with the standard pack installed. Tests that need a missing, wrong or second
// pack use EngineTest directly and set up the identity themselves.
class PackedDataSourceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallPack(engine_test::StandardPack());
  }
};

// Folder, extension and letter case are all dropped before the cache is asked, so four spellings
// share one entry and one instance.
TEST_F(PackedDataSourceTest, ProvideIgnoresCaseAndGivesTheSameInstance) {
  const auto first = PackedDataSource::Provide("jgdMerge2011.db");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PackedDataSource::Provide("JGDMERGE2011.DB"), first);
  EXPECT_EQ(PackedDataSource::Provide("some/folder/jgdmerge2011.vpd"), first);
  EXPECT_EQ(PackedDataSource::Provide("jgdMerge2011"), first);
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 1u);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

// An unknown name is an ordinary null result, not an error, and leaves no entry behind. Both ""
// and ".db" reduce to an empty name.
TEST_F(PackedDataSourceTest, ProvideOfAnUnknownNameGivesNoneAndCachesNothing) {
  EXPECT_EQ(PackedDataSource::Provide("nosuch.db"), nullptr);
  EXPECT_EQ(PackedDataSource::Provide("nosuch.db"), nullptr);
  EXPECT_EQ(PackedDataSource::Provide(""), nullptr);
  EXPECT_EQ(PackedDataSource::Provide(".db"), nullptr);
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);
  // The pack itself is opened once and kept.
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

TEST_F(PackedDataSourceTest, ProvideGivesMeshesAndGridsByKind) {
  EXPECT_NE(MeshOf("TKY2JGD.db"), nullptr);
  EXPECT_NE(MeshOf("SemiDyna2026.db"), nullptr);
  EXPECT_NE(MeshOf("pos2jgd_202604_ITRF2020.db"), nullptr);
  EXPECT_NE(GridOf("JPGEO2024.db"), nullptr);
  EXPECT_NE(GridOf("gsigeo2011_ver2_2.db"), nullptr);
  // The section exists but holds a grid, so the cast to a mesh source gives null.
  EXPECT_EQ(MeshOf("JPGEO2024.db"), nullptr);
}

TEST_F(PackedDataSourceTest, DataSetNameIsTheFileNameWithoutExtension) {
  // Only the last dot after the last slash starts an extension: "x.tar.gz" keeps "x.tar", and the
  // dot in "dir.d/name" belongs to the folder. Letter case is kept, so ignoring case is a separate
  // step of Provide.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"jgdMerge2011.db", "jgdMerge2011"}, {"a/b/TKY2JGD.db", "TKY2JGD"}, {"TKY2JGD", "TKY2JGD"},
      {".db", ""},                         {"x.tar.gz", "x.tar"},         {"dir.d/name", "name"},
      {"/", ""}};
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(PackedDataSource::DataSetName(input), expected) << input;
  }
}

TEST_F(PackedDataSourceTest, ListPackageDbNamesGivesTheSectionsInOrder) {
  EXPECT_EQ(engine::VelkorDesktop::ListPackageDbNames(), engine_test::kSectionNames);
}

TEST_F(PackedDataSourceTest, ReadDirectoryOpensThePackOnce) {
  EXPECT_EQ(PackedDataSource::ReadDirectory().Sections.size(), 11u);
  EXPECT_EQ(PackedDataSource::ReadDirectory().PackId, engine_test::kTestPackId);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

// Unlike Provide, this look-up accepts the beginning of a name. The result carries either a mesh
// or a grid, according to the kind of section found.
TEST_F(PackedDataSourceTest, OpenTableFindsTheExactNameElseTheFirstPrefix) {
  const auto semi = PackedDataSource::OpenTable("SemiDyna");
  ASSERT_TRUE(semi.Found);
  EXPECT_EQ(semi.Section.Name, "SemiDyna2026");
  ASSERT_TRUE(semi.Mesh.has_value());
  EXPECT_FALSE(semi.Grid.has_value());
  EXPECT_EQ(semi.Mesh->ColumnCount(), 3);

  const auto geoid = PackedDataSource::OpenTable("gsigeo2011");
  ASSERT_TRUE(geoid.Found);
  EXPECT_EQ(geoid.Section.Name, "gsigeo2011_ver2_2");
  ASSERT_TRUE(geoid.Grid.has_value());
  EXPECT_FALSE(geoid.Mesh.has_value());
  // The raw table gives the stored integer. The grid source divides it by the scale: the same node
  // reads 36.8125 there, which is 368125 / 10000.
  EXPECT_EQ(geoid.Grid->TryGet(945, 790), std::make_pair(true, 368125));

  // The first in directory order among several that begin alike.
  EXPECT_EQ(PackedDataSource::OpenTable("POS2JGD_").Section.Name, "pos2jgd_202610_ITRF2020");
  // An exact name wins over an earlier section that begins with it.
  EXPECT_EQ(PackedDataSource::OpenTable("pos2jgd_202601_itrf2020").Section.Name, "pos2jgd_202601_ITRF2020");
  EXPECT_EQ(PackedDataSource::OpenTable("jpgeo").Section.Name, "JPGEO2024");

  const auto none = PackedDataSource::OpenTable("nosuch");
  EXPECT_FALSE(none.Found);
  EXPECT_FALSE(none.Mesh.has_value());
  EXPECT_FALSE(none.Grid.has_value());

  // Read afresh, never through the data-set cache.
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

// Walks one package folder through three states: no file, a wrong file, the right file. A failure
// must not be remembered, so that a pack put right on disk works without a restart.
TEST_F(EngineTest, AWrongFileNamedAsThePackFailsAndTheNextCallTriesAgain) {
  const auto& pack = engine_test::StandardPack();
  // Sets the identity without writing the file, which is what leaves the folder without a pack for
  // the first step.
  engine::testing::SetPackIdentity(engine_test::kTestPackId, packdata::Sha256Hex(pack));

  // Missing: not found, and the list is empty.
  EXPECT_EQ(PackedMessage([] { PackedDataSource::Provide("TKY2JGD.db"); }), kNotFound);
  // The list turns a failed open into an empty result, while Provide and OpenTable throw for the
  // same state.
  EXPECT_TRUE(engine::VelkorDesktop::ListPackageDbNames().empty());

  // Another file under the pack's name: the wrong pack; nothing cached.
  std::vector<std::uint8_t> other(262144, 0);
  engine_test::WriteFile(package_ / engine_test::kTestPackId, other);
  EXPECT_EQ(PackedMessage([] { PackedDataSource::Provide("TKY2JGD.db"); }), kWrongPack);
  EXPECT_EQ(PackedMessage([] { PackedDataSource::OpenTable("TKY2JGD"); }), kWrongPack);
  EXPECT_TRUE(engine::VelkorDesktop::ListPackageDbNames().empty());
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);

  // The right pack copied in place: the next call succeeds.
  engine_test::WriteFile(package_ / engine_test::kTestPackId, pack);
  EXPECT_NE(PackedDataSource::Provide("TKY2JGD.db"), nullptr);
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 1u);
  EXPECT_EQ(engine::VelkorDesktop::ListPackageDbNames().size(), 11u);
}

TEST_F(EngineTest, APackMadeForAnotherIdIsRefused) {
  // Right digest of the file, but made for another id: its directory key is
  // derived from that id, so the directory does not decipher.
  const auto bytes = engine_test::PackBytes(engine_test::StandardSections(), "fedcba9876543210");
  engine_test::WriteFile(package_ / engine_test::kTestPackId, bytes);
  engine::testing::SetPackIdentity(engine_test::kTestPackId, packdata::Sha256Hex(bytes));
  // The digest matches, so opening gets as far as the directory and fails there; the message
  // therefore differs from the one for a wrong pack.
  EXPECT_EQ(PackedMessage([] { PackedDataSource::Provide("TKY2JGD.db"); }), "同梱データを開けません（目次）");
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);
}

// A good pack lies in the folder, yet with an empty identity there is nothing to accept it by. The
// answer is "wrong pack" and not "not found".
TEST_F(EngineTest, WithoutAPackIdentityNoPackIsAccepted) {
  // A build with its own identity would not be in the state under test, so the test is skipped
  // there.
  if (!engine::CompiledPackName().empty()) GTEST_SKIP() << "this build carries a pack identity";
  engine_test::WriteFile(package_ / engine_test::kTestPackId, engine_test::StandardPack());
  EXPECT_EQ(PackedDataSource::PackName(), "");
  EXPECT_EQ(PackedMessage([] { PackedDataSource::Provide("TKY2JGD.db"); }), kWrongPack);
  EXPECT_TRUE(engine::VelkorDesktop::ListPackageDbNames().empty());
}

TEST_F(EngineTest, AnIdentityThatIsNoPackIdNeverBecomesAPath) {
  // The id would walk out of the package folder; it is refused before any
  // file is touched.
  engine_test::WriteFile(appData_ / "x", engine_test::StandardPack());
  // The digest is the true one of that file, so only the check of the id itself can cause the
  // refusal.
  engine::testing::SetPackIdentity("../x", packdata::Sha256Hex(engine_test::StandardPack()));
  EXPECT_EQ(PackedMessage([] { PackedDataSource::Provide("TKY2JGD.db"); }), kWrongPack);
}

TEST_F(EngineTest, ResetForgetsThePackAndItsDataSets) {
  InstallPack(engine_test::StandardPack());
  const auto before = PackedDataSource::Provide("TKY2JGD.db");
  ASSERT_NE(before, nullptr);
  // Reset also clears the folder override and the data provider, so the folder has to be set again
  // before the second pack is installed.
  engine::testing::ResetEngineForTests();
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);
  EXPECT_EQ(engine::testing::PackOpenCount(), 0);
  EXPECT_FALSE(engine::VelkorDesktop::PackageDataDirectoryOverride().has_value());
  EXPECT_EQ(engine::VelkorContext::DataProvider(), nullptr);

  // A second pack, opened in turn by the same program.
  auto sections = engine_test::StandardSections();
  // Removes the section for TKY2JGD, leaving ten of eleven. If Provide still found it further
  // down, a data set of the first pack would have outlived the reset.
  sections.erase(sections.begin());
  const auto second = engine_test::PackBytes(sections, "00000000000000aa");
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(PackageFolder());
  InstallPack(second, "00000000000000aa");
  EXPECT_EQ(PackedDataSource::Provide("TKY2JGD.db"), nullptr);
  EXPECT_EQ(engine::VelkorDesktop::ListPackageDbNames().size(), 10u);
}

// All sixteen callers must receive the same pointer. Cache and open counts of 1 show that no
// thread built a second copy or opened the pack again.
TEST_F(EngineTest, SixteenThreadsGetOneInstanceAndThePackIsOpenedOnce) {
  InstallPack(engine_test::StandardPack());
  const auto got = engine::test_support::ProvideOnSixteenThreads("TKY2JGD.db");
  ASSERT_NE(got[0], nullptr);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 1u);
}

// Look-ups.

TEST_F(PackedDataSourceTest, MalformedCodesAreNotFoundWithZeros) {
  const auto tky = MeshOf("TKY2JGD.db");
  ASSERT_NE(tky, nullptr);
  // The last entry is given its length explicitly; otherwise the text would end at the zero byte
  // and be just another code of seven characters.
  for (std::string_view code : std::initializer_list<std::string_view>{"5339452", "5339452a", "533945250", "", " 5339452", "5339452 ",
                                "+5339452", "-5339452", "５３３９４５２５",
                                std::string_view("5339452\0", 8)}) {
    EXPECT_EQ(tky->TryGet(code), MeshValues{}) << code;
    EXPECT_EQ(tky->TryGet(code, 4), MeshValues{}) << code;
  }
  // A well-formed code without an entry gives the same result as a malformed one, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(tky->TryGet("53394526"), MeshValues{}) << "absent code";
}

TEST_F(PackedDataSourceTest, MeshValuesAreTheStoredIntegersOverTheScale) {
  const auto tky = MeshOf("TKY2JGD.db");
  ASSERT_NE(tky, nullptr);
  EXPECT_EQ(tky->TryGet("49370055"), (MeshValues{true, 1.0, -2.0, 0}));
  EXPECT_EQ(tky->TryGet("49370237"), (MeshValues{true, 2.0037, -2.9924, 0}));
  // Found with zero shifts is a real entry. Only the Found flag separates it from an absent code,
  // whose numbers are zero as well.
  EXPECT_EQ(tky->TryGet("49370422"), (MeshValues{true, 0, 0, 0}));
  EXPECT_EQ(tky->TryGet("53394525"), (MeshValues{true, 11.65143, -11.61831, 0}));

  const auto semi = MeshOf("SemiDyna2026.db");
  ASSERT_NE(semi, nullptr);
  EXPECT_EQ(semi->TryGet("49370055"), (MeshValues{true, 0.01, -0.02, 0.05}));
  const auto pos = MeshOf("pos2jgd_202605_ITRF2020.db");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->TryGet("49370055"), (MeshValues{true, 0.003, -0.003, 0.03}));
}

TEST_F(PackedDataSourceTest, AnEventNumberOnAOneLayerTableIsIgnored) {
  const auto tky = MeshOf("TKY2JGD.db");
  ASSERT_NE(tky, nullptr);
  for (std::int32_t eventNo : {0, 4, 7, -1, INT32_MAX}) {
    EXPECT_EQ(tky->TryGet("49370055", eventNo), tky->TryGet("49370055")) << eventNo;
  }
}

// In a layered table the event number selects the layer, and the same cell may hold different
// values in each: 49371100 gives 0.1 and 0.2 in layer 5, but -0.3 and 0.4 in layer 7. A cell
// missing from the chosen layer is not looked for in another one.
TEST_F(PackedDataSourceTest, EventLayersOfALayeredTable) {
  const auto merge = MeshOf("jgdMerge2011.db");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->TryGet("49372000", 7), (MeshValues{true, 0, 0, 0}));
  EXPECT_EQ(merge->TryGet("49372000", 5), MeshValues{});
  EXPECT_EQ(merge->TryGet("49371100", 5), (MeshValues{true, 0.1, 0.2, 0}));
  EXPECT_EQ(merge->TryGet("49371100", 7), (MeshValues{true, -0.3, 0.4, 0}));
  // Without a number: the layer with key 0.
  EXPECT_EQ(merge->TryGet("49360000"), (MeshValues{true, 0, 0, 0}));
  // The cell exists in layers 5 and 7 but not in layer 0, so a look-up without a number finds
  // nothing.
  EXPECT_EQ(merge->TryGet("49371100"), MeshValues{});

  const auto merge2024 = MeshOf("jgdMerge2024.db");
  ASSERT_NE(merge2024, nullptr);
  // Layer 0 of this table holds the cell, as the last line shows, yet a request for a layer that
  // is not there does not fall back to it.
  EXPECT_EQ(merge2024->TryGet("49371100", 2), MeshValues{}) << "absent layer";
  EXPECT_EQ(merge2024->TryGet("49371100", 4), (MeshValues{true, -0.02, 0.03, 0}));
  EXPECT_EQ(merge2024->TryGet("49371100"), (MeshValues{true, 0.05, -0.05, 0}));
}

TEST_F(PackedDataSourceTest, YearNosForMesh) {
  const auto merge = MeshOf("jgdMerge2011.db");
  ASSERT_NE(merge, nullptr);
  // The result joins the layers of all four cells in rising order, each once: 7 appears a single
  // time although both 49371100 and 49372000 have it.
  EXPECT_EQ(merge->YearNosForMesh({"49371100", "49372000", "49360003", "00000000"}),
            (std::vector<std::int32_t>{3, 5, 7}));
  // One malformed code empties the whole answer, even though 49371100 alone would give layers.
  EXPECT_EQ(merge->YearNosForMesh({"49371100", "49372000", "4936000x", "00000000"}),
            std::vector<std::int32_t>{});
  EXPECT_EQ(merge->YearNosForMesh({"11111111", "22222222", "33333333", "44444444"}),
            std::vector<std::int32_t>{});
}

// Rows 0 to 2100 and columns 700 to 701 are the limits tested for the 2024 grid: the nodes at both
// ends are found, and one step beyond each limit is not.
TEST_F(PackedDataSourceTest, GridValuesAndTheirEdges) {
  const auto g2024 = GridOf("JPGEO2024.db");
  const auto g2011 = GridOf("gsigeo2011_ver2_2.db");
  ASSERT_NE(g2024, nullptr);
  ASSERT_NE(g2011, nullptr);
  EXPECT_EQ(g2011->TryGet(945, 790), (GridValue{true, 36.8125}));
  EXPECT_EQ(g2024->TryGet(1245, 701), (GridValue{true, 37.0937}));
  EXPECT_EQ(g2024->TryGet(0, 700), (GridValue{true, 30.0}));
  EXPECT_EQ(g2024->TryGet(2100, 701), (GridValue{true, 30.0}));
  // A grid miss carries 999, not 0 as a mesh miss does. A node inside the limits without data
  // gives the same pair.
  const GridValue outside{false, 999};
  EXPECT_EQ(g2024->TryGet(-1, 700), outside);
  EXPECT_EQ(g2024->TryGet(2101, 700), outside);
  EXPECT_EQ(g2024->TryGet(0, 699), outside);
  EXPECT_EQ(g2024->TryGet(0, 702), outside);
  // The extreme integers guard the index arithmetic: subtracting an origin from them must not wrap
  // round into a valid node.
  EXPECT_EQ(g2024->TryGet(INT32_MIN, INT32_MIN), outside);
  EXPECT_EQ(g2024->TryGet(INT32_MAX, INT32_MAX), outside);
  EXPECT_EQ(g2024->TryGet(1080, 700), outside) << "node without data";
  EXPECT_EQ(g2011->TryGet(780, 790), outside) << "node without data";
}

// The result is optional because 0 is a valid code: "00000000" parses to 0, while a refused text
// has no value. The last bad text consists of eight digits of another script.
TEST(MeshSourceTest, TryParseTakesExactlyEightAsciiDigits) {
  using Source = PackedDataSource::MeshSource;
  EXPECT_EQ(Source::TryParse("53394525"), 53394525);
  EXPECT_EQ(Source::TryParse("00000000"), 0);
  EXPECT_EQ(Source::TryParse("99999999"), 99999999);
  for (std::string_view bad : {"5339452", "533945250", "5339452a", "5339 452", "+5339452", "", "٥٣٣٩٤٥٢٥"}) {
    EXPECT_FALSE(Source::TryParse(bad).has_value()) << bad;
  }
}

// Builds a table with the single layer 0 and a scale of 100000. The outer vector of values has one
// entry per column, the inner ones one number per code, so a stored 300000 reads as 3.0.
packdata::MeshTable OneLayer(std::int32_t columns, std::vector<std::int32_t> codes,
                             std::vector<std::vector<std::int32_t>> values) {
  return packdata::MeshTable(columns, 100000, {{0, std::move(codes), std::move(values)}});
}

TEST(MeshSourceTest, AOneColumnTableGivesSecondZeroAfterATwoColumnLookup) {
  // Each lookup starts from zeros: no value of an earlier lookup, in this or
  // another table, shows in a column the table lacks.
  const PackedDataSource::MeshSource two(OneLayer(2, {11111111}, {{100000}, {-250000}}));
  const PackedDataSource::MeshSource one(OneLayer(1, {11111111}, {{300000}}));
  const PackedDataSource::MeshSource three(OneLayer(3, {11111111}, {{1}, {2}, {3}}));
  EXPECT_EQ(three.TryGet("11111111"), (MeshValues{true, 0.00001, 0.00002, 0.00003}));
  EXPECT_EQ(two.TryGet("11111111"), (MeshValues{true, 1.0, -2.5, 0}));
  EXPECT_EQ(one.TryGet("11111111"), (MeshValues{true, 3.0, 0, 0}));
  EXPECT_EQ(two.TryGet("11111111"), (MeshValues{true, 1.0, -2.5, 0}));
  EXPECT_EQ(one.TryGet("11111111"), (MeshValues{true, 3.0, 0, 0}));
}

// A result has room for First, Second and Third only, so a fourth column is refused when the
// source is built and not at look-up.
TEST(MeshSourceTest, TablesOfMoreThanThreeColumnsAreRefused) {
  EXPECT_THROW(PackedDataSource::MeshSource(OneLayer(4, {1}, {{1}, {2}, {3}, {4}})), std::invalid_argument);
}

TEST(MeshSourceTest, ConcurrentLookupsAgree) {
  std::vector<std::int32_t> codes;
  std::vector<std::vector<std::int32_t>> values(3);
  for (std::int32_t i = 0; i < 1000; ++i) {
    codes.push_back(10000000 + i);
    values[0].push_back(i);
    values[1].push_back(-i);
    values[2].push_back(2 * i);
  }
  // One source is shared by all threads without a lock around it, so a look-up must not keep state
  // that another can disturb.
  const PackedDataSource::MeshSource source(OneLayer(3, codes, values));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 20000; ++n) {
        // Steps of 7 share no factor with 1000, so each thread passes through all codes 20 times,
        // shifted by 131 per thread. For n = 3 and t = 2 this gives 283: code 10000283 with
        // 0.00283, -0.00283 and 0.00566.
        const std::int32_t i = (n * 7 + t * 131) % 1000;
        const auto v = source.TryGet(std::to_string(10000000 + i));
        // Exact comparison holds because the expected values come from the same single division of
        // an integer by 100000.
        if (!v.Found || v.First != i / 100000.0 || v.Second != -i / 100000.0 || v.Third != 2 * i / 100000.0) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
