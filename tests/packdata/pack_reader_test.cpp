#include "packdata/PackReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "TestPacks.h"
#include "support/PackTestFiles.h"
#include "packdata/Crypto.h"
#include "packdata/DbProtection.h"
#include "packdata/PackedDataException.h"
#include "support/Hex.h"

namespace {

using packdata::PackedDataException;
using packdata::PackReader;
using namespace packdata_test;
using packtool_test::ConfiguredKey;
using packtool_test::TempDir;
using packtool_test::WriteBytes;
using Json = nlohmann::ordered_json;

PackReader OpenTestPack(const std::vector<std::uint8_t>& bytes) {
  return PackReader::Open(bytes, TestKey(), kPackId, packdata::Sha256Hex(bytes));
}

TEST(PackReader, OpensAGoodPack) {
  const auto bytes = TestPack();
  EXPECT_EQ(bytes.size() % 262144, 0u);
  const auto reader = OpenTestPack(bytes);
  const auto& d = reader.Directory();
  EXPECT_EQ(d.PackId, kPackId);
  EXPECT_EQ(d.Edition, "test");
  EXPECT_EQ(d.Created, "2026-01-01");
  EXPECT_EQ(d.Format, 2);
  ASSERT_EQ(d.Sections.size(), 3u);
  EXPECT_EQ(d.Sections[0].Name, "TKY2JGD");
  EXPECT_EQ(d.Sections[0].DataVersion, "v1");
  EXPECT_EQ(d.Sections[0].Tag("source"), "first");
  EXPECT_EQ(d.Sections[1].Index, 1);
  EXPECT_EQ(d.Find("tky2jgd"), &d.Sections[0]);

  const auto mesh = reader.OpenMesh(d.Sections[0]);
  std::int32_t v[2];
  ASSERT_TRUE(mesh.TryGet(53394525, v));
  EXPECT_EQ(v[0], 1165143);
  EXPECT_EQ(v[1], -1161831);
  const auto events = reader.OpenMesh(d.Sections[1]);
  EXPECT_EQ(events.Keys(), (std::vector<std::int32_t>{0, 7}));
  const auto grid = reader.OpenGrid(d.Sections[2]);
  EXPECT_EQ(grid.ValidCount(), 11);
  EXPECT_EQ(grid.TryGet(1200, 760), std::make_pair(true, 1));
  EXPECT_EQ(grid.TryGet(1201, 761), std::make_pair(false, INT32_MIN));
}

TEST(PackReader, SameInputsGiveTheSameBytes) { EXPECT_EQ(TestPack(), TestPack()); }

TEST(PackReader, DigestIsComparedIgnoringCase) {
  const auto bytes = TestPack();
  std::string upper = packdata::Sha256Hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(PackReader::Open(bytes, TestKey(), kPackId, upper));
}

void ExpectOpenFailure(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& key,
                       const std::string& id, const std::string& sha, const std::string& message) {
  try {
    PackReader::Open(bytes, key, id, sha);
    ADD_FAILURE() << "opened; expected " << message;
  } catch (const PackedDataException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(PackReader, WholeFileChecks) {
  const auto bytes = TestPack();
  const auto sha = packdata::Sha256Hex(bytes);
  ExpectOpenFailure(bytes, TestKey(), kPackId, std::string(64, '0'), "同梱データを開けません（パックが違います）");
  auto longer = bytes;
  longer.push_back(0);
  // A different digest wins over the length.
  ExpectOpenFailure(longer, TestKey(), kPackId, sha, "同梱データを開けません（パックが違います）");
  ExpectOpenFailure(longer, TestKey(), kPackId, packdata::Sha256Hex(longer), "同梱データを開けません（パックの長さ）");
  const std::vector<std::uint8_t> tiny(16, 0);
  ExpectOpenFailure(tiny, TestKey(), kPackId, packdata::Sha256Hex(tiny), "同梱データを開けません（パックの長さ）");
  auto padded = bytes;
  padded.resize(bytes.size() + 262144, 0);
  EXPECT_NO_THROW(OpenTestPack(padded));
}

TEST(PackReader, WrongKeyOrIdFailsAtTheDirectoryWithoutSecrets) {
  const auto bytes = TestPack();
  const auto sha = packdata::Sha256Hex(bytes);
  auto otherKey = TestKey();
  otherKey[0] ^= 1;
  for (const auto& [key, id] : {std::make_pair(otherKey, kPackId), std::make_pair(TestKey(), std::string("fedcba9876543210"))}) {
    try {
      PackReader::Open(bytes, key, id, sha);
      ADD_FAILURE() << "opened";
    } catch (const PackedDataException& e) {
      EXPECT_STREQ(e.what(), "同梱データを開けません（目次）");
      const std::string inner = InnerMessage(e);
      EXPECT_FALSE(inner.empty());
      EXPECT_EQ(inner.find(support::HexLower(TestKey())), std::string::npos);
      EXPECT_EQ(inner.find("velkor"), std::string::npos);
    }
  }
}

TEST(PackReader, ShortMasterKeyIsAnArgumentError) {
  const auto bytes = TestPack();
  auto key = TestKey();
  key.pop_back();
  EXPECT_THROW(PackReader::Open(bytes, key, kPackId, packdata::Sha256Hex(bytes)), std::invalid_argument);
}

struct FaultCase {
  const char* what;
  std::function<void(packtool::PackFaults&)> fault;
  int section;  // -1: the failure comes from Open
  const char* message;
  const char* inner;  // nullptr: not checked; "": no cause
};

packtool::DirectoryEdit Edit(std::optional<std::int32_t> section, const char* key, std::optional<Json> value) {
  return packtool::DirectoryEdit{section, key, std::move(value)};
}

std::vector<std::uint8_t> Ints(std::initializer_list<std::int32_t> v) {
  return packtool::EncodeInts(std::vector<std::int32_t>(v));
}

std::int32_t BodyLength(int section) {
  return static_cast<std::int32_t>(TestSections()[static_cast<std::size_t>(section)].Body.size());
}

TEST(PackReader, EveryFaultGivesItsMessage) {
  const char* kSection1 = "同梱データを開けません（区画 1）";
  const char* kSection0 = "同梱データを開けません（区画 0）";
  const char* kSection2 = "同梱データを開けません（区画 2）";
  const char* kDirectory = "同梱データを開けません（目次）";
  const FaultCase cases[] = {
      {"D = 16", [](auto& f) { f.D = 16; }, -1, "同梱データを開けません（目次の長さ）", nullptr},
      {"D = 1,048,577", [](auto& f) { f.D = 1048577; }, -1, "同梱データを開けません（目次の長さ）", nullptr},
      {"D + 16 > length", [](auto& f) { f.D = 262144 - 15; }, -1, "同梱データを開けません（目次の長さ）", nullptr},
      {"format 3", [](auto& f) { f.Edits.push_back(Edit({}, "format", Json(3))); }, -1, "同梱データを開けません（形式の版）", nullptr},
      {"format 2.0", [](auto& f) { f.Edits.push_back(Edit({}, "format", Json(2.0))); }, -1, kDirectory, nullptr},
      {"format as text", [](auto& f) { f.Edits.push_back(Edit({}, "format", Json("2"))); }, -1, kDirectory, nullptr},
      {"created removed", [](auto& f) { f.Edits.push_back(Edit({}, "created", std::nullopt)); }, -1, kDirectory, nullptr},
      {"scale 2147483648", [](auto& f) { f.Edits.push_back(Edit(0, "scale", Json(2147483648u))); }, -1, kDirectory, nullptr},
      {"tag pair [\"a\"]", [](auto& f) { f.Edits.push_back(Edit(0, "tags", Json::parse(R"([["a"]])"))); }, -1, kDirectory, nullptr},
      {"not JSON", [](auto& f) { f.DirectoryText = "{\"format\": 2,"; }, -1, kDirectory, "目次の JSON を読めません"},
      {"kind table", [](auto& f) { f.Edits.push_back(Edit(1, "kind", Json("table"))); }, -1, "目次の値が不正です", ""},
      {"packId differs", [](auto& f) { f.DirectoryPackId = "fedcba9876543210"; }, -1, "同梱データを開けません（パックが違います）", nullptr},
      {"length 28", [](auto& f) { f.Edits.push_back(Edit(1, "length", Json(28))); }, -1, kSection1, nullptr},
      {"offset near int64 max", [](auto& f) { f.Edits.push_back(Edit(1, "offset", Json(9223372036854775000LL))); }, -1, kSection1, nullptr},
      {"offset inside the directory", [](auto& f) { f.Edits.push_back(Edit(1, "offset", Json(20))); }, -1, kSection1, nullptr},
      {"bodyLength 0", [](auto& f) { f.Edits.push_back(Edit(1, "bodyLength", Json(0))); }, -1, kSection1, nullptr},
      {"flipped section byte", [](auto& f) { f.FlipSection.push_back({1, 20}); }, 1, kSection1, "暗号の認証に失敗しました"},
      {"flipped directory byte", [](auto& f) { f.FlipDirectory = 3; }, -1, kDirectory, "暗号の認証に失敗しました"},
      {"equal layer keys", [](auto& f) { f.Bodies[1] = Ints({2, 2, 100000, 0, 1, 53394525, 1, 2, 0, 1, 53394525, 1, 2}); }, 1, kSection1, "層の並びが不正です"},
      {"codes descending", [](auto& f) { f.Bodies[0] = Ints({1, 2, 100000, 0, 2, 53394526, 53394525, 1, 2, 3, 4}); }, 0, kSection0, "メッシュコードの並びが不正です"},
      {"C = 4 in body and directory",
       [](auto& f) {
         f.Bodies[0] = Ints({1, 4, 100000, 0, 0});
         f.Edits.push_back(Edit(0, "columnCount", Json(4)));
       },
       0, kSection0, "本体の値が不正です"},
      {"columnCount 3, body C 2", [](auto& f) { f.Edits.push_back(Edit(0, "columnCount", Json(3))); }, 0, kSection0, "本体とヘッダーが一致しません"},
      {"records one too many", [](auto& f) { f.Edits.push_back(Edit(1, "records", Json(4))); }, 1, kSection1, "本体の件数が合いません"},
      {"bodyLength one too many", [](auto& f) { f.Edits.push_back(Edit(0, "bodyLength", Json(BodyLength(0) + 1))); }, 0, kSection0, "本体の長さが合いません"},
      {"bytes after the Brotli stream", [](auto& f) { f.AfterBrotli[0] = {0x00}; }, 0, kSection0, "本体の長さが合いません"},
      {"grid rows over the whole int range", [](auto& f) { f.Bodies[2] = Ints({INT32_MIN, INT32_MAX, 0, 0, 10000, INT32_MIN}); }, 2, kSection2, "本体の長さが合いません"},
      {"grid body of 23 bytes", [](auto& f) { f.Bodies[2] = std::vector<std::uint8_t>(23, 0); }, 2, kSection2, "本体が短すぎます"},
      {"mesh N = 2,147,483,647 in 40 bytes", [](auto& f) { f.Bodies[0] = Ints({1, 2, 100000, 0, INT32_MAX, 0, 0, 0, 0, 0}); }, 0, kSection0, "本体が短すぎます"},
      {"body digest differs", [](auto& f) { f.Edits.push_back(Edit(0, "bodySha256", Json(std::string(64, 'a')))); }, 0, kSection0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    packtool::PackFaults faults;
    c.fault(faults);
    const auto bytes = TestPack(faults);
    try {
      const auto reader = OpenTestPack(bytes);
      ASSERT_GE(c.section, 0) << "opened";
      const auto& s = reader.Directory().Sections[static_cast<std::size_t>(c.section)];
      if (s.Kind == packdata::PackSectionKind::Mesh) {
        (void)reader.OpenMesh(s);
      } else {
        (void)reader.OpenGrid(s);
      }
      ADD_FAILURE() << "read the section";
    } catch (const PackedDataException& e) {
      EXPECT_EQ(e.what(), std::string(c.message));
      if (c.inner != nullptr) {
        EXPECT_EQ(InnerMessage(e), c.inner);
      }
    }
  }
}

TEST(PackReader, NullTextsAreEmptyAndLongTagPairsUseTheFirstTwo) {
  packtool::PackFaults faults;
  faults.Edits.push_back(Edit({}, "edition", Json(nullptr)));
  faults.Edits.push_back(Edit(2, "tags", Json::parse(R"([["k", null, "ignored"], [null, "v"]])")));
  faults.Edits.push_back(Edit(2, "unknown", Json::parse(R"({"a": [1, 2]})")));
  const auto reader = OpenTestPack(TestPack(faults));
  EXPECT_EQ(reader.Directory().Edition, "");
  const auto& tags = reader.Directory().Sections[2].Tags;
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0], std::make_pair(std::string("k"), std::string()));
  EXPECT_EQ(tags[1], std::make_pair(std::string(), std::string("v")));
  EXPECT_NO_THROW(reader.OpenGrid(reader.Directory().Sections[2]));
}

TEST(PackReader, AFlippedSectionFailsOnlyWhenRead) {
  packtool::PackFaults faults;
  faults.FlipSection.push_back({1, 5});
  const auto reader = OpenTestPack(TestPack(faults));
  EXPECT_NO_THROW(reader.OpenMesh(reader.Directory().Sections[0]));
  EXPECT_NO_THROW(reader.OpenGrid(reader.Directory().Sections[2]));
  EXPECT_THROW(reader.OpenMesh(reader.Directory().Sections[1]), PackedDataException);
}

TEST(PackReader, OnlyItsOwnSectionsAndTheRightKind) {
  auto reader = OpenTestPack(TestPack());
  const packdata::PackSection copy = reader.Directory().Sections[0];
  try {
    (void)reader.OpenBody(copy);
    ADD_FAILURE() << "opened a copy";
  } catch (const PackedDataException& e) {
    EXPECT_STREQ(e.what(), "同梱データを開けません（区画）");
  }
  try {
    (void)reader.OpenGrid(reader.Directory().Sections[0]);
    ADD_FAILURE() << "opened a mesh as a grid";
  } catch (const PackedDataException& e) {
    EXPECT_STREQ(e.what(), "同梱データを開けません（区画 0）");
  }
  const PackReader moved = std::move(reader);
  EXPECT_NO_THROW(moved.OpenMesh(moved.Directory().Sections[0]));
}

TEST(PackReader, OpensFromAFileAndReportsMissingOnes) {
  TempDir dir;
  const auto bytes = TestPack();
  WriteBytes(dir.path() / kPackId, bytes);
  EXPECT_NO_THROW(PackReader::Open(dir.path() / kPackId, TestKey(), kPackId, packdata::Sha256Hex(bytes)));
  for (const auto& path : {dir.path() / "missing", dir.path()}) {
    try {
      PackReader::Open(path, TestKey(), kPackId, packdata::Sha256Hex(bytes));
      ADD_FAILURE() << "opened " << path;
    } catch (const PackedDataException& e) {
      EXPECT_STREQ(e.what(), "同梱データを開けません（パックが見つかりません）");
      EXPECT_TRUE(e.Inner() != nullptr);
    }
  }
}

TEST(DbProtection, MasterKeyIsTheConfiguredKey) {
  const auto key = packdata::DbProtection::MasterKey();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(std::vector<std::uint8_t>(key.data(), key.data() + 32), ConfiguredKey());
}

TEST(DbProtection, OpensAPackMadeWithTheConfiguredKey) {
  TempDir dir;
  const auto bytes = packtool::WritePack(ConfiguredKey(), kPackId, "test", "now", TestSections());
  WriteBytes(dir.path() / kPackId, bytes);
  const auto reader = packdata::DbProtection::OpenPack(dir.path() / kPackId, kPackId, packdata::Sha256Hex(bytes));
  EXPECT_EQ(reader.Directory().Sections.size(), 3u);
  EXPECT_THROW(packdata::DbProtection::OpenPack(dir.path() / "nothing", kPackId, packdata::Sha256Hex(bytes)),
               PackedDataException);
}

TEST(DbKeyDerivation, RecognisesAnUnencipheredDatabase) {
  TempDir dir;
  const std::string signature("SQLite format 3\0", 16);
  WriteBytes(dir.path() / "plain.db", std::vector<std::uint8_t>(signature.begin(), signature.end()));
  WriteBytes(dir.path() / "short.db", std::vector<std::uint8_t>(signature.begin(), signature.begin() + 15));
  std::string other = signature;
  other[15] = ' ';
  WriteBytes(dir.path() / "other.db", std::vector<std::uint8_t>(other.begin(), other.end()));
  EXPECT_TRUE(packdata::DbKeyDerivation::IsPlaintextSqlite(dir.path() / "plain.db"));
  EXPECT_FALSE(packdata::DbKeyDerivation::IsPlaintextSqlite(dir.path() / "short.db"));
  EXPECT_FALSE(packdata::DbKeyDerivation::IsPlaintextSqlite(dir.path() / "other.db"));
  EXPECT_FALSE(packdata::DbKeyDerivation::IsPlaintextSqlite(dir.path() / "missing.db"));
  EXPECT_FALSE(packdata::DbKeyDerivation::IsPlaintextSqlite(dir.path()));
}

}  // namespace
