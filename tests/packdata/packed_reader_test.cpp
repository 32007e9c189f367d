#include "packdata/PackedReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "PackWriter.h"
#include "packdata/PackedDataException.h"

namespace {

using packdata::PackedDataException;
using packdata::PackedReader;

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

void ExpectFailure(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const PackedDataException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(Decompress, ExactLengthRoundTrips) {
  for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{3} << 20}) {
    const auto body = Bytes(n);
    EXPECT_EQ(PackedReader::Decompress(packtool::BrotliCompress(body), static_cast<std::int32_t>(n)), body);
  }
}

TEST(Decompress, LengthMismatchesAreRefused) {
  const auto body = Bytes(1000);
  const auto stream = packtool::BrotliCompress(body);
  ExpectFailure([&] { PackedReader::Decompress(stream, 1001); }, "本体の長さが合いません");
  ExpectFailure([&] { PackedReader::Decompress(stream, 999); }, "本体の長さが合いません");
  auto trailing = stream;
  trailing.push_back(0);
  ExpectFailure([&] { PackedReader::Decompress(trailing, 1000); }, "本体の長さが合いません");
  const std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  ExpectFailure([&] { PackedReader::Decompress(cut, 1000); }, "本体の長さが合いません");
}

TEST(Decompress, GarbageIsACorruptStream) {
  const std::vector<std::uint8_t> garbage(64, 0xFF);
  EXPECT_THROW(PackedReader::Decompress(garbage, 100), PackedDataException);
}

std::vector<std::uint8_t> Ints(std::initializer_list<std::int32_t> v) {
  return packtool::EncodeInts(std::vector<std::int32_t>(v));
}

TEST(ParseMeshBody, ReadsLayersAndAllowsAnEmptyLayer) {
  const auto body = Ints({2, 2, 10, 0, 0, 4, 2, 100, 200, 1, 2, 3, 4});
  const auto t = PackedReader::ParseMeshBody(2, 10, 2, body);
  ASSERT_EQ(t.Layers().size(), 2u);
  EXPECT_TRUE(t.Layers()[0].Codes.empty());
  EXPECT_EQ(t.Layers()[1].Codes, (std::vector<std::int32_t>{100, 200}));
  EXPECT_EQ(t.Layers()[1].Values[1], (std::vector<std::int32_t>{3, 4}));
  std::int32_t v[2];
  ASSERT_TRUE(t.TryGet(200, 4, v));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 4);
}

TEST(ParseMeshBody, Failures) {
  struct Case {
    const char* what;
    std::int32_t columns;
    std::int64_t records;
    std::vector<std::uint8_t> body;
    const char* message;
  };
  const Case cases[] = {
      {"header cut", 1, 0, Ints({1, 1}), "本体が短すぎます"},
      {"negative N", 1, 0, Ints({1, 1, 1, 0, -1}), "本体が短すぎます"},
      {"N past the end", 1, 1, Ints({1, 1, 1, 0, 2, 100, 1}), "本体が短すぎます"},
      {"huge N", 2, 0, Ints({1, 2, 1, 0, INT32_MAX, 0, 0, 0, 0, 0}), "本体が短すぎます"},
      {"C differs", 1, 0, Ints({1, 2, 1, 0, 0}), "本体とヘッダーが一致しません"},
      {"C = 4", 4, 0, Ints({1, 4, 1, 0, 0}), "本体の値が不正です"},
      {"L = 0", 1, 0, Ints({0, 1, 1}), "本体の値が不正です"},
      {"L = 1025", 1, 0, Ints({1025, 1, 1}), "本体の値が不正です"},
      {"first key INT32_MIN", 1, 0, Ints({1, 1, 1, INT32_MIN, 0}), "層の並びが不正です"},
      {"equal keys", 1, 0, Ints({2, 1, 1, 3, 0, 3, 0}), "層の並びが不正です"},
      {"codes descending", 1, 2, Ints({1, 1, 1, 0, 2, 53394526, 53394525, 1, 2}), "メッシュコードの並びが不正です"},
      {"codes equal", 1, 2, Ints({1, 1, 1, 0, 2, 53394525, 53394525, 1, 2}), "メッシュコードの並びが不正です"},
      {"records differ", 1, 2, Ints({1, 1, 1, 0, 1, 100, 1}), "本体の件数が合いません"},
      {"bytes left", 1, 1, Ints({1, 1, 1, 0, 1, 100, 1, 0}), "本体の件数が合いません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure([&] { PackedReader::ParseMeshBody(c.columns, 1, c.records, c.body); }, c.message);
  }
}

TEST(ParseGridBody, ReadsValuesAndCountsData) {
  const auto body = packtool::EncodeGridBody(-1, 0, 5, 6, 10, std::vector<std::int32_t>{1, INT32_MIN, 3, 4});
  const auto g = PackedReader::ParseGridBody(10, 3, body);
  EXPECT_EQ(g.FirstRow(), -1);
  EXPECT_EQ(g.LastColumn(), 6);
  EXPECT_EQ(g.TryGet(0, 6), std::make_pair(true, 4));
  EXPECT_EQ(g.ValidCount(), 3);
}

TEST(ParseGridBody, Failures) {
  struct Case {
    const char* what;
    std::int64_t records;
    std::vector<std::uint8_t> body;
    const char* message;
  };
  const auto one = std::vector<std::int32_t>{7};
  const Case cases[] = {
      {"23 bytes", 1, std::vector<std::uint8_t>(23, 0), "本体が短すぎます"},
      {"scale differs", 1, packtool::EncodeGridBody(0, 0, 0, 0, 11, one), "本体とヘッダーが一致しません"},
      {"no-data marker", 1, Ints({0, 0, 0, 0, 10, 0, 7}), "本体とヘッダーが一致しません"},
      {"rows reversed", 1, Ints({1, 0, 0, 0, 10, INT32_MIN, 7}), "本体とヘッダーが一致しません"},
      {"columns reversed", 1, Ints({0, 0, 1, 0, 10, INT32_MIN, 7}), "本体とヘッダーが一致しません"},
      {"whole int range of rows", 1, Ints({INT32_MIN, INT32_MAX, 0, 0, 10, INT32_MIN}), "本体の長さが合いません"},
      {"whole int range both ways", 1, Ints({INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 10, INT32_MIN}),
       "本体の長さが合いません"},
      {"one value short", 2, packtool::EncodeGridBody(0, 0, 0, 1, 10, one), "本体の長さが合いません"},
      {"count differs", 2, packtool::EncodeGridBody(0, 0, 0, 0, 10, one), "本体の件数が合いません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure([&] { PackedReader::ParseGridBody(10, c.records, c.body); }, c.message);
  }
}

}  // namespace
