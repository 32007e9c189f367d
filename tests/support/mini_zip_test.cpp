/*
 * Checks MiniZip by building archives in memory, or loading fixtures, and comparing the entries,
 * bytes or error text that come back. Archives made by Zip are fed to Unzip, then patched at byte
 * offsets of the ZIP layout to reach the error paths. Those offsets rest on record sizes of 30
 * bytes for a local header, 46 for a directory record and 22 for the end record, plus names and
 * data. The later tests hold UnzipPrefixes and UnzipFirst to the results of Unzip, so a change in
 * Unzip's rules must be carried into both.
 */
#include "support/MiniZip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace support {
namespace {

// A missing fixture records a failure and yields empty bytes. EXPECT is used because an ASSERT
// macro can't return from a function that has a return value.
Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TOVC_TEST_DATA_DIR) + "/zip/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs f and returns the detail of the archive error it raises.
template <typename F>
std::string ZipError(F f) {
  // Other exception types pass through and fail the test, so a call that raises, say,
  // std::out_of_range doesn't count as an archive error.
  try {
    f();
  } catch (const ZipException& e) {
    return e.what();
  }
  // Differs from the messages compared below, so a call that wrongly succeeds shows up as a
  // mismatch.
  return "(no error)";
}

// Builds a bare 22-byte end record with no comment. The values aren't checked, which lets the
// tests claim directories that don't exist.
Bytes EndRecord(std::uint16_t entries, std::uint32_t directorySize, std::uint32_t directoryOffset) {
  Bytes b = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0};
  // The count is stored twice, for this disk and for the whole archive, low byte first: 1 gives 01
  // 00 01 00.
  for (int k = 0; k < 2; ++k) b.insert(b.end(), {static_cast<std::uint8_t>(entries), static_cast<std::uint8_t>(entries >> 8)});
  // Size comes before offset in the record, low byte first, so an offset of 0x80000000 becomes 00
  // 00 00 80.
  for (std::uint32_t v : {directorySize, directoryOffset})
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  b.insert(b.end(), {0, 0});
  return b;
}

TEST(MiniZip, WritesOneStoredEntryExactly) {
  // The expected bytes were laid out field by field in Python from the
  // format's tables (CRC from zlib.crc32).
  const std::string expected(
      "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x00\x86\xa6\x10\x36\x05\x00\x00\x00\x05\x00\x00\x00"
      "\x07\x00\x00\x00\x64\x6f\x63\x2e\x6b\x6d\x6c\x68\x65\x6c\x6c\x6f\x50\x4b\x01\x02\x14\x00\x14\x00\x00\x00"
      "\x00\x00\x00\x00\x21\x00\x86\xa6\x10\x36\x05\x00\x00\x00\x05\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x64\x6f\x63\x2e\x6b\x6d\x6c\x50\x4b\x05\x06\x00\x00\x00\x00\x01"
      "\x00\x01\x00\x35\x00\x00\x00\x2a\x00\x00\x00\x00\x00",
      117);
  // The layout adds up to 30 + 7 + 5 = 42 bytes for the local record, 46 + 7 = 53 for the
  // directory and 22 for the end record, 117 in all. The explicit length of expected is needed
  // because the literal contains NUL bytes.
  const Bytes archive = MiniZip::Zip({{"doc.kml", ToBytes("hello")}});
  EXPECT_EQ(archive, ToBytes(expected));
  const auto entries = MiniZip::Unzip(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "doc.kml");
  EXPECT_EQ(entries[0].Data, ToBytes("hello"));
}

TEST(MiniZip, RoundTripsKanjiNamesAndEmptyEntries) {
  const std::vector<MiniZip::Entry> in = {
      {"\xE5\xBA\xA7\xE6\xA8\x99.csv", ToBytes("a,b\n1,2")}, {"empty.txt", {}}, {"z", ToBytes("z")}};
  const Bytes archive = MiniZip::Zip(in);
  // 76 is a local header plus a directory record (30 + 46). Names of 10, 9 and 1 bytes appear in
  // both, while data of 7, 0 and 1 bytes appears once. The total of 298 also proves that the data
  // is stored without compression.
  EXPECT_EQ(archive.size(), 3 * 76 + 2 * (10 + 9 + 1) + 7 + 0 + 1 + 22u);
  EXPECT_EQ(MiniZip::Unzip(archive), in);
}

TEST(MiniZip, Crc32) {
  EXPECT_EQ(MiniZip::Crc32(AsBytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(MiniZip::Crc32({}), 0u);
  EXPECT_EQ(MiniZip::Crc32(AsBytes("hello")), 0x3610A686u);
}

TEST(MiniZip, LittleEndianReaders) {
  const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05};
  // A read that doesn't fit entirely inside the buffer gives 0 instead of raising. With 5 bytes, a
  // 16-bit read fits at offset 3 but not at 4, and a 32-bit read fits at 1 but not at 2. Callers
  // can't tell such a 0 from a stored one.
  EXPECT_EQ(MiniZip::ReadUInt16(b, 0), 0x0201);
  EXPECT_EQ(MiniZip::ReadUInt16(b, 3), 0x0504);
  EXPECT_EQ(MiniZip::ReadUInt16(b, 4), 0);
  EXPECT_EQ(MiniZip::ReadUInt16(b, -1), 0);
  EXPECT_EQ(MiniZip::ReadUInt32(b, 1), 0x05040302u);
  EXPECT_EQ(MiniZip::ReadUInt32(b, 2), 0u);
  EXPECT_EQ(MiniZip::ReadUInt32({}, 0), 0u);
}

TEST(MiniZip, ReadsArchivesOfAnotherTool) {
  const auto entries = MiniZip::Unzip(ReadFixture("mixed.zip"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Name, "points.csv");
  EXPECT_EQ(entries[0].Data, ReadFixture("mixed-points.csv"));
  EXPECT_EQ(entries[1].Name, "raw.bin");
  // The size must be settled before the loop indexes the data. The loop asserts too, so that a
  // wrong byte stops the test at once instead of reporting hundreds of mismatches.
  ASSERT_EQ(entries[1].Data.size(), 768u);
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(entries[1].Data[i], i % 256);
  // A folder record comes back as an entry with a trailing slash and no data; it isn't filtered
  // out.
  EXPECT_EQ(entries[2].Name, "folder/");
  EXPECT_TRUE(entries[2].Data.empty());
  EXPECT_EQ(entries[3].Name, "\xE5\xBA\xA7\xE6\xA8\x99.csv");  // 座標.csv
  EXPECT_EQ(entries[3].Data, ToBytes("\xE6\x9D\xB1\xE4\xBA\xAC,35.681236,139.767125\n"));
}

TEST(MiniZip, ReadsAnArchiveWithTheLongestComment) {
  // A comment length has 16 bits, so the longest comment is 65,535 bytes and the end record then
  // starts 65,557 bytes before the end of the file.
  const auto entries = MiniZip::Unzip(ReadFixture("comment.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "doc.kml");
  EXPECT_EQ(entries[0].Data, ToBytes("<kml/>"));
}

TEST(MiniZip, SkipsDamagedAndEmptyEntries) {
  // A damaged entry is dropped without an error as long as another entry can be extracted. When
  // none is left, Unzip raises instead, as the truncation test below shows.
  const auto good = MiniZip::Unzip(ReadFixture("one-corrupt.zip"));
  ASSERT_EQ(good.size(), 1u);
  EXPECT_EQ(good[0].Name, "good.txt");
  std::string five;
  for (int i = 0; i < 50; ++i) five += "good ";
  EXPECT_EQ(good[0].Data, ToBytes(five));

  // Being empty isn't by itself a reason to drop an entry: the stored empty.txt survives the round
  // trip above.
  const auto full = MiniZip::Unzip(ReadFixture("empty-deflated.zip"));
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].Name, "full.txt");
}

TEST(MiniZip, TruncatedDeflateDataIsSkipped) {
  Bytes archive = ReadFixture("zeros-2mib.zip");
  // Cut the deflate data of the only entry short by patching its sizes in the
  // local header and the directory to half the stored length.
  const std::uint32_t compressed = MiniZip::ReadUInt32(archive, 18);
  const std::uint32_t half = compressed / 2;
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int s = 0; s < 4; ++s) archive[at + s] = static_cast<std::uint8_t>(v >> (8 * s));
  };
  put32(18, half);
  // The directory offset sits at byte 16 of the end record, which is 22 bytes long when it has no
  // comment. Byte 20 of a directory record is the compressed size, and both copies are changed so
  // that they still agree.
  const std::int64_t directory = MiniZip::ReadUInt32(archive, static_cast<std::int64_t>(archive.size()) - 22 + 16);
  put32(static_cast<std::size_t>(directory + 20), half);
  EXPECT_EQ(ZipError([&] { MiniZip::Unzip(archive); }), "展開できるファイルがありません");
}

TEST(MiniZip, UnzipErrors) {
  // A bare end record of 22 bytes is refused for its size. One more byte, below, passes that check
  // and fails later because there are no entries.
  EXPECT_EQ(ZipError([] { MiniZip::Unzip(EndRecord(0, 0, 0)); }), "データが小さすぎます");
  EXPECT_EQ(ZipError([] { MiniZip::Unzip({}); }), "データが小さすぎます");

  Bytes oneMore = EndRecord(0, 0, 0);
  oneMore.push_back(0);
  EXPECT_EQ(ZipError([&] { MiniZip::Unzip(oneMore); }), "展開できるファイルがありません");

  Bytes farEnd = MiniZip::Zip({{"a.txt", ToBytes("a")}});
  // The search for the end record reaches back over at most 65,535 trailing bytes, so one more
  // hides it. The appended zeros needn't match the record's own comment length, which is 0 here.
  farEnd.resize(farEnd.size() + 65536, 0);
  EXPECT_EQ(ZipError([&] { MiniZip::Unzip(farEnd); }), "ZIP の終端レコードが見つかりません");
  Bytes nearEnd = MiniZip::Zip({{"a.txt", ToBytes("a")}});
  nearEnd.resize(nearEnd.size() + 65535, 0);  // as far as a comment can reach
  EXPECT_EQ(MiniZip::Unzip(nearEnd).size(), 1u);
  EXPECT_EQ(ZipError([] { MiniZip::Unzip(Bytes(100, 0)); }), "ZIP の終端レコードが見つかりません");

  Bytes pastEnd(10, 0);
  // The ten leading zeros make the data 10 + 22 = 32 bytes long, so an offset of 32 is the first
  // value outside it.
  const Bytes end1 = EndRecord(1, 46, 32);  // offset 32 = length of the data
  pastEnd.insert(pastEnd.end(), end1.begin(), end1.end());
  EXPECT_EQ(ZipError([&] { MiniZip::Unzip(pastEnd); }), "中央ディレクトリの位置が不正です");
  Bytes negative(10, 0);
  // This offset would be negative in a signed 32-bit integer, so a check for too large a value
  // alone could miss it after such a conversion.
  const Bytes end2 = EndRecord(1, 46, 0x80000000u);
  negative.insert(negative.end(), end2.begin(), end2.end());
  EXPECT_EQ(ZipError([&] { MiniZip::Unzip(negative); }), "中央ディレクトリの位置が不正です");

  EXPECT_EQ(ZipError([] { MiniZip::Unzip(ReadFixture("method12.zip")); }), "展開できるファイルがありません");
}

TEST(MiniZip, HostileHeadersStayInBounds) {
  // Directory entries whose sizes, offsets and name lengths point anywhere.
  const Bytes good = MiniZip::Zip({{"a.txt", ToBytes("abc")}, {"b.txt", ToBytes("def")}});
  // Offsets in a directory record: 20 and 24 are the compressed and full sizes, 28, 30 and 32 the
  // lengths of name, extra field and comment, and 42 the local header offset.
  for (std::size_t field : {20u, 24u, 28u, 30u, 32u, 42u}) {
    for (std::uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1000u}) {
      Bytes b = good;
      const std::int64_t directory = MiniZip::ReadUInt32(b, static_cast<std::int64_t>(b.size()) - 6);
      const std::size_t at = static_cast<std::size_t>(directory) + field;
      // The three length fields are 16 bits wide. Writing four bytes there would also change the
      // next field, so they get the low half: 0x7FFFFFFF becomes 0xFFFF and 0x80000000 becomes 0.
      const int width = (field == 28 || field == 30 || field == 32) ? 2 : 4;
      for (int s = 0; s < width; ++s) b[at + s] = static_cast<std::uint8_t>(v >> (8 * s));
      // Either outcome passes: an archive error, or at most the two entries that exist. Another
      // exception type or a crash fails the test.
      try {
        const auto entries = MiniZip::Unzip(b);
        EXPECT_LE(entries.size(), 2u);
      } catch (const ZipException&) {
      }
    }
  }
}

TEST(MiniZip, CapsTheInflatedSize) {
  // The second argument lowers the cap so that a small fixture can reach it. The message names 2
  // GiB whatever cap was passed.
  EXPECT_EQ(ZipError([] { MiniZip::Unzip(ReadFixture("zeros-2mib.zip"), 1024 * 1024); }),
            "展開後のサイズが大きすぎます（2 GiB 超）");
  // The cap is inclusive: exactly 2 MiB of output is allowed under a cap of 2 MiB.
  const auto full = MiniZip::Unzip(ReadFixture("zeros-2mib.zip"), 2 * 1024 * 1024);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].Data, Bytes(2 * 1024 * 1024, 0));

  // A claimed size of 2,147,483,647 reserves no such buffer.
  const auto small = MiniZip::Unzip(ReadFixture("huge-declared.zip"));
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].Data, ToBytes("only a few bytes"));
}

TEST(MiniZip, RefusesToWriteBeyondTheFormatLimits) {
  const std::string limit = "ZIP の上限（65535 件・4 GiB）を超えます";
  std::vector<MiniZip::Entry> many(65536);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].Name = std::to_string(i);
  EXPECT_EQ(ZipError([&] { MiniZip::Zip(many); }), limit);
  many.pop_back();
  const Bytes archive = MiniZip::Zip(many);
  // Twelve bytes before the end is offset 10 of the end record, the total count. 65,535 is the
  // largest value its 16 bits hold.
  EXPECT_EQ(MiniZip::ReadUInt16(archive, static_cast<std::int64_t>(archive.size()) - 12), 65535);

  EXPECT_EQ(ZipError([] { MiniZip::Zip({{std::string(65536, 'n'), {}}}); }), limit);
  // With a limit of 100 for sizes and offsets: an entry of 101 bytes, an
  // offset of 101, or a directory of 101 bytes is refused; 100 is allowed.
  EXPECT_EQ(ZipError([] { MiniZip::Zip({{"a", Bytes(101)}}, 100); }), limit);
  EXPECT_NO_THROW(MiniZip::Zip({{"a", Bytes(69)}}, 100));  // offset of directory 30 + 1 + 69 = 100
  // One more data byte moves the directory to offset 30 + 1 + 70 = 101, although the entry itself
  // is well under the limit.
  EXPECT_EQ(ZipError([] { MiniZip::Zip({{"a", Bytes(70)}}, 100); }), limit);
  // The directory starts at 3 * 31 = 93, which is allowed, so it is the directory's size of 3 *
  // (46 + 1) = 141 that is refused.
  EXPECT_EQ(ZipError([] { MiniZip::Zip({{"a", {}}, {"b", {}}, {"c", {}}}, 100); }), limit);  // directory 141
}

}  // namespace
}  // namespace support

namespace support {
namespace {

TEST(MiniZip, EntriesSharingOneLocalRecordAreReadOnce) {
  // Two directory records pointing at the same local header and data: the
  // second would multiply the inflated size, so it is skipped.
  Bytes archive = MiniZip::Zip({{"a.txt", ToBytes("abc")}, {"b.txt", ToBytes("def")}});
  const std::int64_t directory = MiniZip::ReadUInt32(archive, static_cast<std::int64_t>(archive.size()) - 6);
  // The first directory record takes 46 bytes plus the 5 of "a.txt", so the second begins 51 bytes
  // after the directory's start.
  const std::size_t second = static_cast<std::size_t>(directory) + 46 + 5;
  for (int k = 0; k < 4; ++k) archive[second + 42 + k] = 0;  // local header offset 0
  const auto entries = MiniZip::Unzip(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "a.txt");
}

}  // namespace
}  // namespace support

namespace support {
namespace {

// The prefix listing gives exactly the entries Unzip gives (names, order,
// and each entry's first bytes), or the same error.
TEST(MiniZip, PrefixesAgreeWithUnzip) {
  Bytes truncated = ReadFixture("zeros-2mib.zip");
  // Cutting the file in half removes the end record, which puts an archive that can't be opened
  // among the cases.
  truncated.resize(truncated.size() / 2);
  std::vector<Bytes> archives;
  for (const char* name : {"mixed.zip", "comment.zip", "one-corrupt.zip", "empty-deflated.zip", "zeros-2mib.zip",
                           "huge-declared.zip", "method12.zip"}) {
    archives.push_back(ReadFixture(name));
  }
  archives.push_back(truncated);
  archives.push_back(MiniZip::Zip({{"a.txt", ToBytes("abc")}, {"b.txt", {}}}));
  archives.push_back(EndRecord(0, 0, 0));
  for (std::size_t i = 0; i < archives.size(); ++i) {
    std::string fullError;
    std::vector<MiniZip::Entry> full;
    try {
      full = MiniZip::Unzip(archives[i]);
    } catch (const ZipException& e) {
      fullError = e.what();
    }
    // The lengths run from nothing to more than the 2 MiB (2,097,152 bytes) of the largest zeros
    // entry, so both cut and whole entries are compared.
    for (std::size_t prefix : {0u, 5u, 100u, 300000u, 3000000u}) {
      std::string prefixError;
      std::vector<MiniZip::Entry> prefixes;
      try {
        prefixes = MiniZip::UnzipPrefixes(archives[i], prefix);
      } catch (const ZipException& e) {
        prefixError = e.what();
      }
      // Both strings stay empty when neither call raises, so this also catches an error raised by
      // just one of them.
      EXPECT_EQ(prefixError, fullError) << i;
      ASSERT_EQ(prefixes.size(), full.size()) << i;
      for (std::size_t k = 0; k < full.size(); ++k) {
        EXPECT_EQ(prefixes[k].Name, full[k].Name);
        // A prefix longer than the entry gives the whole entry, without padding.
        const std::size_t n = std::min(prefix, full[k].Data.size());
        EXPECT_EQ(prefixes[k].Data, Bytes(full[k].Data.begin(), full[k].Data.begin() + static_cast<std::ptrdiff_t>(n)))
            << i << " " << k << " " << prefix;
      }
    }
  }
  // The cap counts the full inflated size, not the bytes kept: asking for 10 bytes of a 2 MiB
  // entry still fails under a 1 MiB cap.
  EXPECT_EQ(ZipError([] { MiniZip::UnzipPrefixes(ReadFixture("zeros-2mib.zip"), 10, 1024 * 1024); }),
            "展開後のサイズが大きすぎます（2 GiB 超）");
  EXPECT_EQ(MiniZip::UnzipPrefixes(ReadFixture("zeros-2mib.zip"), 10, 2 * 1024 * 1024).size(), 1u);
}

}  // namespace
}  // namespace support

namespace support {
namespace {

// UnzipFirst gives the entry Unzip gives first under that name, and nothing
// of the other entries.
TEST(MiniZip, FirstEntryOfAName) {
  for (const char* fixture : {"mixed.zip", "one-corrupt.zip", "zeros-2mib.zip", "huge-declared.zip"}) {
    const Bytes archive = ReadFixture(fixture);
    const auto all = MiniZip::Unzip(archive);
    for (const auto& entry : all) {
      const auto first = MiniZip::UnzipFirst(archive, entry.Name);
      ASSERT_TRUE(first.has_value()) << fixture << " " << entry.Name;
      // The comparison is with the first entry of that name rather than with the loop's own entry,
      // because names in an archive may repeat.
      const auto expected = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.Name == entry.Name; });
      EXPECT_EQ(*first, *expected);
    }
    // An unknown name gives an empty result, while an unreadable archive raises.
    EXPECT_FALSE(MiniZip::UnzipFirst(archive, "no such entry").has_value());
  }
  const Bytes twice = MiniZip::Zip({{"d.kml", ToBytes("1")}, {"d.kml", ToBytes("2")}});
  EXPECT_EQ(MiniZip::UnzipFirst(twice, "d.kml")->Data, ToBytes("1"));
  // The archive's own errors stay errors, also when they are the chosen entry's.
  EXPECT_EQ(ZipError([] { MiniZip::UnzipFirst(Bytes{1, 2}, "a"); }),
            "データが小さすぎます");
  EXPECT_EQ(ZipError([] { MiniZip::UnzipFirst(ReadFixture("zeros-2mib.zip"), "zeros.bin", 1024 * 1024); }),
            "展開後のサイズが大きすぎます（2 GiB 超）");
}

}  // namespace
}  // namespace support
