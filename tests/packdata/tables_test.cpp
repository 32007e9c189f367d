#include <gtest/gtest.h>

#include <climits>

#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"
#include "packdata/PackDirectory.h"

namespace {

using packdata::GridTable;
using packdata::MeshTable;

MeshTable::Layer L(std::int32_t key, std::vector<std::int32_t> codes, std::vector<std::vector<std::int32_t>> values) {
  MeshTable::Layer l;
  l.Key = key;
  l.Codes = std::move(codes);
  l.Values = std::move(values);
  return l;
}

TEST(MeshTable, TryGetWithoutKeyUsesTheOnlyLayerOrKeyZero) {
  const MeshTable two(1, 1, {L(0, {100}, {{10}}), L(5, {100, 200}, {{50, 52}})});
  const MeshTable single(1, 1, {L(9, {100}, {{90}})});
  const MeshTable noZero(1, 1, {L(3, {100}, {{30}}), L(5, {100}, {{50}})});
  std::int32_t v[1] = {0};
  ASSERT_TRUE(two.TryGet(100, v));
  EXPECT_EQ(v[0], 10);
  EXPECT_FALSE(two.TryGet(200, v));  // only in layer 5
  ASSERT_TRUE(single.TryGet(100, v));
  EXPECT_EQ(v[0], 90);
  EXPECT_FALSE(noZero.TryGet(100, v));
}

TEST(MeshTable, TryGetWithKey) {
  const MeshTable t(2, 1, {L(0, {100}, {{1}, {2}}), L(5, {100, 200}, {{3, 5}, {4, 6}})});
  std::int32_t v[2] = {0, 0};
  ASSERT_TRUE(t.TryGet(200, 5, v));
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 6);
  EXPECT_FALSE(t.TryGet(200, 0, v));
  EXPECT_FALSE(t.TryGet(100, 4, v));
  EXPECT_EQ(t.GetLayer(4), nullptr);
  ASSERT_NE(t.GetLayer(5), nullptr);
  EXPECT_EQ(t.GetLayer(5)->IndexOf(200), 1);
  EXPECT_EQ(t.GetLayer(5)->IndexOf(150), -1);
  EXPECT_EQ(t.Keys(), (std::vector<std::int32_t>{0, 5}));
}

TEST(MeshTable, YearNosForCornersListsLayersHoldingAnyCorner) {
  const MeshTable t(1, 1, {L(0, {100}, {{1}}), L(3, {}, {{}}), L(5, {300, 400}, {{1, 2}}), L(7, {500}, {{1}})});
  EXPECT_EQ(t.YearNosForCorners({100, 400, 999, 998}), (std::vector<std::int32_t>{0, 5}));
  EXPECT_TRUE(t.YearNosForCorners({1, 2, 3, 4}).empty());
}

TEST(GridTable, LookupsInsideAndOutside) {
  const GridTable g(10, 11, 20, 22, 100, {1, 2, 3, INT32_MIN, 5, 6});
  EXPECT_EQ(g.ValidCount(), 5);
  EXPECT_EQ(g.TryGet(10, 20), std::make_pair(true, 1));
  EXPECT_EQ(g.TryGet(11, 22), std::make_pair(true, 6));
  EXPECT_EQ(g.TryGet(11, 20), std::make_pair(false, INT32_MIN));  // no-data node
  EXPECT_EQ(g.TryGet(12, 20), std::make_pair(false, INT32_MIN));  // one row above the last
  EXPECT_EQ(g.TryGet(9, 20), std::make_pair(false, INT32_MIN));
  EXPECT_EQ(g.TryGet(10, 23), std::make_pair(false, INT32_MIN));
  EXPECT_EQ(g.TryGet(INT32_MIN, INT32_MAX), std::make_pair(false, INT32_MIN));
}

TEST(PackDirectory, FindIgnoresCaseAndTagMatchesExactly) {
  packdata::PackDirectory d;
  packdata::PackSection a;
  a.Name = "tky2jgd";
  a.Tags = {{"Key", "upper"}, {"key", "first"}, {"key", "second"}};
  packdata::PackSection b;
  b.Name = "TKY2JGD";
  b.Index = 1;
  d.Sections = {a, b};
  ASSERT_NE(d.Find("TKY2JGD"), nullptr);
  EXPECT_EQ(d.Find("TKY2JGD")->Index, 0);
  EXPECT_EQ(d.Find("jgdMerge2011"), nullptr);
  EXPECT_EQ(a.Tag("key"), "first");
  EXPECT_EQ(a.Tag("Key"), "upper");
  EXPECT_EQ(a.Tag("KEY"), std::nullopt);
}

}  // namespace
