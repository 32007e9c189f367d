// The compact storage of the feature model: the field table behind CSV rows,
// lists that hold their records as a table, and attribute maps whose keys
// are shared between copies. What a caller sees must be what the plain
// containers gave.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "geodata/AttributeMap.h"
#include "geodata/FieldTable.h"
#include "geodata/GeoFeature.h"
#include "geodata/RecordList.h"

namespace geodata {
namespace {

using Texts = std::vector<std::string>;

TEST(FieldTableTest, FieldsWrittenInPlaceAfterThoseRead) {
  // A parser that drops separators writes each field over text it has read.
  FieldTable::Builder b("ab,c\nd");
  const std::string_view text = b.Text();
  b.Write(text.substr(0, 2));
  b.EndField();
  b.Write(text.substr(3, 1));
  b.EndField();
  b.EndRow();
  b.Write(text.substr(5, 1));
  b.EndField();
  b.EndRow();
  EXPECT_THROW(b.Write(text.substr(0, 1)), std::logic_error);  // before the write position
  const auto table = b.Finish();
  ASSERT_EQ(table->RowCount(), 2u);
  EXPECT_EQ(FieldRow(table, 0), (Texts{"ab", "c"}));
  EXPECT_EQ(FieldRow(table, 1), (Texts{"d"}));
}

TEST(FieldTableTest, KeepsPartOfAFieldAndForgetsARow) {
  FieldTable::Builder b("  x  ,h");
  b.Write(std::string_view(b.Text()).substr(0, 5));
  b.KeepOfField(b.CurrentField().substr(2, 1));
  b.EndField();
  EXPECT_EQ(b.FieldOfRow(0), "x");
  b.DiscardRow();  // a header taken out before the rows
  b.Write(std::string_view(b.Text()).substr(6, 1));
  b.EndField();
  b.EndRow();
  const auto table = b.Finish();
  EXPECT_EQ(FieldRow(table, 0), (Texts{"h"}));
}

TEST(FieldRowTest, ReadsLikeTheSharedListItStandsFor) {
  const FieldRow own = Texts{"P1", "", "35,6"};
  EXPECT_EQ(own->size(), 3u);
  EXPECT_EQ((*own)[2], "35,6");
  EXPECT_EQ(own.ToVector(), (Texts{"P1", "", "35,6"}));
  const FieldRow copy = own;
  EXPECT_EQ(copy.Pointer(), own.Pointer());  // shared, not copied
  EXPECT_EQ(copy, FieldRow(Texts{"P1", "", "35,6"}));
  EXPECT_FALSE(copy == FieldRow(Texts{"P1", ""}));
  const FieldRow none;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(none, Texts{});
  EXPECT_EQ(FieldRow(Texts{}).Pointer(), none.Pointer());
}

// A table of n numbered records that counts how often it makes one.
class CountingTable final : public RecordTable<std::string> {
 public:
  explicit CountingTable(std::size_t n) : n_(n) {}
  std::size_t Count() const override { return n_; }
  void Make(std::size_t i, std::string& out) const override {
    ++made;
    out = "r" + std::to_string(i);
  }
  mutable std::atomic<int> made{0};

 private:
  std::size_t n_;
};

TEST(RecordListTest, ATableMakesRecordsOnlyWhenAskedFor) {
  const auto table = std::make_shared<CountingTable>(5);
  const RecordList<std::string> list(table);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(table->made, 0);

  std::vector<std::string> seen;
  list.ForEach([&seen](const std::string& r) {
    seen.push_back(r);
    return seen.size() < 2;  // stops after the second
  });
  EXPECT_EQ(seen, (Texts{"r0", "r1"}));
  EXPECT_EQ(table->made, 2);
  EXPECT_NE(list.Table(), nullptr);

  // Element access makes every record once and keeps them.
  EXPECT_EQ(list[4], "r4");
  EXPECT_EQ(list.front(), "r0");
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), (Texts{"r0", "r1", "r2", "r3", "r4"}));
  EXPECT_EQ(table->made, 7);
  list.ForEach([](const std::string&) {});
  EXPECT_EQ(table->made, 7);
}

TEST(RecordListTest, ChangingACompactListMakesItAListOfRecords) {
  RecordList<std::string> list(std::make_shared<CountingTable>(2));
  const RecordList<std::string> copy = list;  // shares the table
  list.push_back("added");
  EXPECT_EQ(list.Table(), nullptr);
  EXPECT_EQ(list, (RecordList<std::string>{"r0", "r1", "added"}));
  EXPECT_NE(copy.Table(), nullptr);
  EXPECT_EQ(copy.size(), 2u);
  list = std::vector<std::string>{"x"};
  EXPECT_EQ(list.size(), 1u);
}

TEST(RecordListTest, ThreadsReadingACompactListSeeOneSetOfRecords) {
  const auto table = std::make_shared<CountingTable>(1000);
  const RecordList<std::string> list(table);
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      if (list[999] != "r999" || list.begin()->compare("r0") != 0) ++wrong;
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(table->made, 1000);
}

TEST(FeatureListTest, CsvRowsArePointFeaturesCarryingTheirFields) {
  const auto rows = FieldTable::OfRows({{"P1", "35"}, {"P2"}});
  GeoFeatureSet set;
  set.Features = FeatureList(std::make_shared<FieldRowPoints>(rows));
  EXPECT_EQ(set.VertexCount(), 2u);
  EXPECT_EQ(set.GeometrySummary(), "点 2");
  EXPECT_FALSE(set.HasNonPointFeatures());
  const std::vector<GeoPointRecord> points = set.Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].SourceFields, (Texts{"P2"}));
  EXPECT_EQ(points[1].SourceFields.Pointer(), FieldRow(rows, 1).Pointer());
  // The same records as the reader would have listed.
  GeoPointRecord second;
  second.SourceFields = FieldRow(rows, 1);
  EXPECT_EQ(set.Features[1], GeoFeatureRecord(Geometry<GeoPointRecord>::Point(second), ""));
}

TEST(AttributeMapTest, CopiesShareKeysButNotChanges) {
  AttributeMap a{{"種別", "国道"}, {"番号", "1"}};
  AttributeMap b = a;
  b.Set("番号", "2");        // an existing key: a value of b's own
  b.Set("幅員", "5.5");      // a new key: keys of b's own
  EXPECT_EQ(*a.Find("番号"), "1");
  EXPECT_EQ(a.Find("幅員"), nullptr);
  EXPECT_EQ(a.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : b) keys.push_back(k + "=" + v);
  EXPECT_EQ(keys, (Texts{"種別=国道", "番号=2", "幅員=5.5"}));
  AttributeMap c = a;
  EXPECT_TRUE(c.Remove("種別"));
  EXPECT_EQ(a.begin()->first, "種別");
  EXPECT_EQ(c.begin()->first, "番号");
  EXPECT_EQ(*c.Find("番号"), "1");
  EXPECT_EQ(a, (AttributeMap{{"番号", "1"}, {"種別", "国道"}}));  // order does not count
}

// Beyond 16 names the map searches an index of them in name order; it must
// keep giving what a scan gives through changes of every kind.
TEST(AttributeMapTest, ManyKeysKeepOrderAndLookups) {
  AttributeMap m;
  Texts order;
  for (int i = 40; i-- > 0;) {
    const std::string key = "k" + std::to_string(i * 7 % 40);
    m.Set(key, std::to_string(i));
    order.push_back(key);
  }
  EXPECT_FALSE(m.TryAdd("k0", "x"));
  m.Set("k13", "replaced");
  EXPECT_TRUE(m.Remove("k21"));
  EXPECT_FALSE(m.Remove("k21"));
  EXPECT_TRUE(m.TryAdd("k21", "back"));
  std::erase(order, "k21");
  order.push_back("k21");
  Texts keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, order);
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_NE(m.Find(order[i]), nullptr) << order[i];
  EXPECT_EQ(*m.Find("k13"), "replaced");
  EXPECT_EQ(*m.Find("k21"), "back");
  EXPECT_EQ(m.Find("k40"), nullptr);
  EXPECT_EQ(m.Find("k"), nullptr);
}

TEST(AttributeMapTest, SharedNamesAndSharedMapsChangeApart) {
  AttributeMap a{{"name", "A"}, {"code", "1"}};
  AttributeMap b{{"name", "B"}, {"code", "2"}};
  b.ShareKeysWith(a);
  b.Set("code", "3");
  b.Set("new", "x");  // names of b's own now
  EXPECT_EQ(a, (AttributeMap{{"name", "A"}, {"code", "1"}}));
  EXPECT_EQ(b, (AttributeMap{{"name", "B"}, {"code", "3"}, {"new", "x"}}));
  AttributeMap c{{"code", "1"}, {"name", "A"}};
  c.ShareKeysWith(a);  // other order: kept as it was
  EXPECT_EQ(c.begin()->first, "code");

  // A point feature and its vertex hold one map until one of them changes.
  GeoPointRecord p;
  p.Attributes = a;
  GeoFeatureRecord f(p);
  EXPECT_EQ(f.Attributes.Find("name"), p.Attributes->Find("name"));
  f.Attributes.Remove("name");
  EXPECT_EQ(*p.Attributes->Find("name"), "A");
  EXPECT_EQ(f.Attributes.Find("name"), nullptr);
}

}  // namespace
}  // namespace geodata
