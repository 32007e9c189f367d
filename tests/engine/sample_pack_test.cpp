// The data source over the synthetic sample pack this build ships with.
// Skipped when the build makes no sample pack. Expected values are the
// sample's documented stored integers over their scales.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/EngineTesting.h"
#include "engine/PackIdentity.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorDesktop.h"
#include "engine_test_packs.h"
#include "packdata/PackedDataException.h"
#include "support/SamplePackFixture.h"

namespace {

namespace fs = std::filesystem;
using engine::PackedDataSource;
using MeshValues = PackedDataSource::MeshSource::Values;
using GridValue = PackedDataSource::GridSource::Value;

// Both helpers cast what Provide returns to its concrete type. The cast gives null for a missing
// data set and also for one of the other kind, so tests check for null before they use the result.
class SamplePackTest : public engine::test_support::SamplePackFixture {
 protected:
  std::shared_ptr<const PackedDataSource::MeshSource> Mesh(std::string_view name) {
    return std::dynamic_pointer_cast<const PackedDataSource::MeshSource>(
        PackedDataSource::Provide(name));
  }
  std::shared_ptr<const PackedDataSource::GridSource> Grid(std::string_view name) {
    return std::dynamic_pointer_cast<const PackedDataSource::GridSource>(
        PackedDataSource::Provide(name));
  }
};

// Besides the folder's content, this checks that neither search for unwanted files takes the pack
// itself for one.
TEST_F(SamplePackTest, ThePackIsTheOnlyEntryOfItsFolder) {
  EXPECT_EQ(support::testing::NamesIn(PackFolder()),
            std::vector<std::string>{std::string(engine::CompiledPackName())});
  EXPECT_TRUE(engine::VelkorDesktop::FindStrayPackageFiles().empty());
  EXPECT_TRUE(engine::VelkorDesktop::FindPlaintextPackageDbFiles().empty());
}

// The second spelling must return the same object, so the cache key ignores case. Two misses leave
// the cache at one data set, and the pack, once open, serves them without being opened again.
TEST_F(SamplePackTest, ProvideIgnoresCaseAndCachesOnlyWhatItFinds) {
  const auto first = PackedDataSource::Provide("jgdMerge2011.db");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PackedDataSource::Provide("JGDMERGE2011.DB"), first);
  EXPECT_EQ(PackedDataSource::Provide("nosuch.db"), nullptr);
  EXPECT_EQ(PackedDataSource::Provide("nosuch.db"), nullptr);
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 1u);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

TEST_F(SamplePackTest, ListPackageDbNamesGivesTheElevenSectionsInOrder) {
  EXPECT_EQ(engine::VelkorDesktop::ListPackageDbNames(), engine_test::kSectionNames);
}

// A prefix is enough, and the section found reports its full name. Mesh or Grid is filled
// according to the kind of table, so it has to be checked before use.
TEST_F(SamplePackTest, OpenTableByPrefix) {
  const auto semi = PackedDataSource::OpenTable("SemiDyna");
  ASSERT_TRUE(semi.Found);
  EXPECT_EQ(semi.Section.Name, "SemiDyna2026");
  EXPECT_TRUE(semi.Mesh.has_value());
  const auto geoid = PackedDataSource::OpenTable("gsigeo2011");
  ASSERT_TRUE(geoid.Found);
  EXPECT_EQ(geoid.Section.Name, "gsigeo2011_ver2_2");
  ASSERT_TRUE(geoid.Grid.has_value());
  // Rows 0 to 1800 at one arc minute each span 30 degrees, from 20 N to 50 N.
  EXPECT_EQ(geoid.Grid->FirstRow(), 0);
  EXPECT_EQ(geoid.Grid->LastRow(), 1800);
}

TEST_F(SamplePackTest, LookUps) {
  const auto tky = Mesh("TKY2JGD.db");
  ASSERT_NE(tky, nullptr);
  // Seven digits, or a letter in the last place, give the default not-found value instead of an
  // exception.
  EXPECT_EQ(tky->TryGet("5339452"), MeshValues{});
  EXPECT_EQ(tky->TryGet("5339452a"), MeshValues{});
  // Translation Tokyo -> JGD2000 at 35.683333 N, 139.6875 E (PROJ cct).
  EXPECT_EQ(tky->TryGet("53394525"), (MeshValues{true, 11.65143, -11.61831, 0}));
  // The year number makes no difference in this table; compare jgdMerge2011 below, where it
  // selects the layer.
  for (std::string_view code : {"53394525", "49370055", "49370237"}) {
    EXPECT_EQ(tky->TryGet(code, 4), tky->TryGet(code)) << code;
  }
  EXPECT_EQ(tky->TryGet("49370055"), (MeshValues{true, 1.0, -2.0, 0}));
  // The linear block: 2 + 0.001*3 + 0.0001*7, -3 + 0.0002*3 + 0.001*7.
  EXPECT_EQ(tky->TryGet("49370237"), (MeshValues{true, 2.0037, -2.9924, 0}));
  // A stored zero is found, while an absent cell is not. Callers must test Found and not the
  // values.
  EXPECT_EQ(tky->TryGet("49370422"), (MeshValues{true, 0, 0, 0}));
  EXPECT_FALSE(tky->TryGet("49370466").Found);

  const auto semi = Mesh("SemiDyna2026.db");
  ASSERT_NE(semi, nullptr);
  EXPECT_EQ(semi->TryGet("49370055"), (MeshValues{true, 0.01, -0.02, 0.05}));
  const auto pos = Mesh("pos2jgd_202605_ITRF2020.db");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->TryGet("49370055"), (MeshValues{true, 0.003, -0.003, 0.03}));

  const auto merge = Mesh("jgdMerge2011.db");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->TryGet("49372000", 7), (MeshValues{true, 0, 0, 0}));
  EXPECT_FALSE(merge->TryGet("49372000", 5).Found);
  // The last code is not a number; the call must answer with an empty list and not throw.
  EXPECT_EQ(merge->YearNosForMesh({"49371100", "49371100", "49371100", "4937110x"}),
            std::vector<std::int32_t>{});

  const auto g2024 = Grid("JPGEO2024.db");
  const auto g2011 = Grid("gsigeo2011_ver2_2.db");
  ASSERT_NE(g2024, nullptr);
  ASSERT_NE(g2011, nullptr);
  // A miss carries 999 as its value, so the value must not be used unless the first field is true.
  const GridValue none{false, 999};
  EXPECT_EQ(g2024->TryGet(-1, 700), none);
  EXPECT_EQ(g2024->TryGet(2101, 700), none);
  // Row 1080 of this grid and row 780 of the 2011 grid are both 33 N: 15 + 1080/60 and 20 +
  // 780/60. Both are inside their grids, so here the node itself has no value.
  EXPECT_EQ(g2024->TryGet(1080, 700), none);
  EXPECT_EQ(g2011->TryGet(780, 700), none);
  // 35.75 N 139.75 E is an EGM96 node: 36.812466 m, rounded to 0.0001 m;
  // the 2024 model adds 0.28125 there and rounds once.
  EXPECT_EQ(g2011->TryGet(945, 790), (GridValue{true, 36.8125}));
  // The row is 300 higher than in the 2011 grid because this one starts at 15 N, five degrees
  // further south. Rounding once gives 36.812466 + 0.28125 = 37.093716, stored as 37.0937; adding
  // to the rounded 36.8125 would give 37.09375 and so 37.0938.
  EXPECT_EQ(g2024->TryGet(1245, 790), (GridValue{true, 37.0937}));
}

// Threads that ask at the same time must share one instance and one opening of the pack.
TEST_F(SamplePackTest, SixteenThreadsGetOneInstance) {
  const auto got = engine::test_support::ProvideOnSixteenThreads("TKY2JGD.db");
  ASSERT_NE(got[0], nullptr);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

// The file has the right name but holds zeros, so the name alone must not be enough for it to be
// accepted.
TEST_F(SamplePackTest, AWrongFileUnderThePacksNameThenTheRealPack) {
  support::testing::ScratchFolder package;
  const std::string id(engine::CompiledPackName());
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(package.Path());
  support::testing::WriteBytes(package / id, std::string(262144, '\0'));
  try {
    PackedDataSource::Provide("TKY2JGD.db");
    FAIL() << "the wrong pack was accepted";
  } catch (const packdata::PackedDataException& e) {
    EXPECT_STREQ(e.what(), "同梱データを開けません（パックが違います）");
  }
  EXPECT_EQ(engine::testing::CachedDataSetCount(), 0u);
  // Listing the names answers a bad pack with an empty list, where Provide throws.
  EXPECT_TRUE(engine::VelkorDesktop::ListPackageDbNames().empty());
  // The wrong file already sits at this path, and without overwrite_existing the copy would fail.
  fs::copy_file(fs::path(PackFolder()) / id, package / id, fs::copy_options::overwrite_existing);
  // Works without an engine reset, so the earlier failure was not kept and the pack is tried again
  // on the next request.
  EXPECT_NE(PackedDataSource::Provide("TKY2JGD.db"), nullptr);
  EXPECT_EQ(engine::VelkorDesktop::ListPackageDbNames().size(), 11u);
}

}  // namespace
