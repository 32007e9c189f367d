/*
 * Reading finds the end record at the tail of the archive, walks the central directory from there
 * and hands each entry's bytes to an extraction step; the public readers share that walk and
 * differ mainly in the step they pass in. An archive with no usable structure raises ZipException,
 * while an entry that does not extract is passed over. Sizes and offsets taken from the archive
 * are checked against its real length before they are used. Writing checks the limits first, then
 * puts out local records with stored data, the directory built alongside them, and the end record.
 */
#include "support/MiniZip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <new>
#include <optional>

#include "support/Text.h"

namespace support {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kMaxCommentLength = 65535;
// Upper bound for the first buffer only. An entry that declares more starts with 64 MiB and grows
// as real data arrives.
constexpr std::uint64_t kMaxInitialReserve = 64ull << 20;
constexpr std::uint64_t kMaxDeflateRatio = 1032;

[[noreturn]] void Fail(const char* detail) { throw ZipException(detail); }

// Entry n is the remainder of the single byte n, worked out bit by bit from the low end. For n =
// 128, seven plain shifts give 1 and the eighth step gives 0xEDB88320. The table is built once, on
// first use, and the language makes that initialisation thread-safe.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Sizes and offsets above 0x7FFFFFFF turn negative here, so one test for a negative value refuses
// them; 0xFFFFFFFF becomes -1.
std::int32_t AsSigned(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Valid UTF-8 is kept byte for byte. Other names are rebuilt code point by code point, so the
// result can be compared and shown as UTF-8. The loop relies on NextCodePoint moving i forward.
std::string DecodeName(BytesView raw) {
  const std::string_view bytes = AsChars(raw);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) AppendUtf8(out, NextCodePoint(bytes, i));
  return out;
}

// Raw deflate into a buffer that grows as data arrives. None for corrupt or
// truncated data; a result beyond maxSize is an error of the whole archive.
std::optional<Bytes> Inflate(BytesView input, std::uint32_t declaredSize, std::uint64_t maxSize) {
  z_stream zs{};
  // Negative window bits select raw deflate: ZIP keeps neither the zlib header nor its checksum
  // around the data.
  if (inflateInit2(&zs, -15) != Z_OK) throw std::bad_alloc();
  // Releases the zlib state on every way out, including the exceptions thrown by Fail and by a
  // failed buffer growth.
  struct Guard {
    z_stream* zs;
    ~Guard() { inflateEnd(zs); }
  } guard{&zs};

  const std::int32_t declared = AsSigned(declaredSize);
  // The declared size is only a hint for the buffer; zero or a negative value falls back to 64
  // KiB, and the result's length comes from what was really produced.
  std::uint64_t capacity = declared > 0 ? static_cast<std::uint64_t>(declared) : 65536;
  // Deflate expands at most 1032:1, so the real compressed bytes bound what a
  // lying header can make us reserve.
  const std::uint64_t possible = static_cast<std::uint64_t>(input.size()) * kMaxDeflateRatio + 64;
  // The smallest bound wins: 100 input bytes that claim 1,000,000 start with 100 * 1032 + 64 =
  // 103,264 bytes. The limit counts as maxSize + 1 so that one byte too many has room to appear
  // and be noticed.
  capacity = std::min({capacity, possible, kMaxInitialReserve, maxSize + 1});
  Bytes out(static_cast<std::size_t>(std::max<std::uint64_t>(capacity, 1)));
  std::uint64_t produced = 0;

  const std::uint8_t* next = input.data();
  std::uint64_t remaining = input.size();
  for (;;) {
    // A full buffer means either that the limit is passed or that more room is needed. Growing
    // before the call keeps avail_out above zero, which inflate needs to make progress.
    if (produced == out.size()) {
      if (produced > maxSize) Fail("展開後のサイズが大きすぎます（2 GiB 超）");
      // Double, but trust a larger declared size once this much real data has
      // arrived, so a correct header costs no second reallocation.
      std::uint64_t grown = std::max<std::uint64_t>(out.size() * 2, 65536);
      // Caps the doubling at the declared size while that is still larger than the buffer: 64 MiB
      // with 100 MiB declared grows to 100, not 128. Once the declared size is reached, plain
      // doubling goes on.
      if (declared > 0 && static_cast<std::uint64_t>(declared) > out.size())
        grown = std::min<std::uint64_t>(grown, static_cast<std::uint64_t>(declared));
      grown = std::min(grown, maxSize + 1);
      out.resize(static_cast<std::size_t>(grown));
    }
    // zlib counts its input and output in 32-bit fields, so larger buffers are passed in pieces of
    // at most 1 GiB. The pointers are set anew in each round because resize may have moved the
    // buffer.
    const std::uint32_t inChunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, 1u << 30));
    const std::uint32_t outChunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size() - produced, 1u << 30));
    zs.next_in = const_cast<Bytef*>(next);
    zs.avail_in = inChunk;
    zs.next_out = out.data() + produced;
    zs.avail_out = outChunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::uint32_t consumed = inChunk - zs.avail_in;
    next += consumed;
    remaining -= consumed;
    produced += outChunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return std::nullopt;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_BUF_ERROR || rc == Z_OK) {
      // No progress possible: the input ended before the deflate stream did.
      if (remaining == 0 && zs.avail_out != 0) return std::nullopt;
      if (rc == Z_BUF_ERROR && consumed == 0 && outChunk == zs.avail_out && zs.avail_out != 0) return std::nullopt;
      continue;
    }
    return std::nullopt;  // Z_STREAM_ERROR cannot happen with a valid stream
  }
  // The stream can end in the same call that fills the extra byte, and then the check at the top
  // of the loop is not reached again.
  if (produced > maxSize) Fail("展開後のサイズが大きすぎます（2 GiB 超）");
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

// Where an entry's local record lies: from its local header to the end of
// its compressed data. None when the header or the data do not fit.
struct Located {
  std::int64_t recordStart;
  std::int64_t dataStart;
  std::int64_t dataEnd;
};

std::optional<Located> Locate(BytesView data, std::uint32_t localOffsetField, std::uint32_t compressedSize) {
  const std::int64_t n = static_cast<std::int64_t>(data.size());
  const std::int64_t offset = AsSigned(localOffsetField);
  if (offset < 0 || n - offset < 30) return std::nullopt;
  if (MiniZip::ReadUInt32(data, offset) != kLocalSignature) return std::nullopt;
  // The name and extra lengths come from the local header, since its extra field may differ in
  // length from the one in the central directory. The compressed size comes from the directory.
  const std::int64_t start =
      offset + 30 + MiniZip::ReadUInt16(data, offset + 26) + MiniZip::ReadUInt16(data, offset + 28);
  const std::int64_t size = AsSigned(compressedSize);
  // The order matters: start > n is ruled out first, so n - start cannot be negative. Comparing
  // with the difference also avoids adding an unchecked size.
  if (size < 0 || start > n || size > n - start) return std::nullopt;
  return Located{offset, start, start + size};
}

std::optional<Bytes> Extract(BytesView body, std::uint16_t method, std::uint32_t uncompressedSize,
                             std::uint64_t maxSize) {
  // Method 0 is stored and 8 is deflate. A stored entry may be empty and still counts, but a
  // deflated one that yields no bytes is treated as unreadable.
  if (method == 0) {
    if (body.size() > maxSize) Fail("展開後のサイズが大きすぎます（2 GiB 超）");
    return Bytes(body.begin(), body.end());
  }
  if (method == 8) {
    auto inflated = Inflate(body, uncompressedSize, maxSize);
    if (!inflated || inflated->empty()) return std::nullopt;
    return inflated;
  }
  return std::nullopt;
}

// As Inflate, keeping only the first keep bytes: the data passes through a
// fixed window. None for corrupt, truncated or empty data, like Extract.
std::optional<Bytes> InflatePrefix(BytesView input, std::uint64_t maxSize, std::size_t keep) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) throw std::bad_alloc();
  struct Guard {
    z_stream* zs;
    ~Guard() { inflateEnd(zs); }
  } guard{&zs};

  // The window is overwritten in each round, so memory stays at 256 KiB plus the kept prefix,
  // however large the entry is.
  constexpr std::size_t kWindow = 256 * 1024;
  Bytes window(kWindow);
  Bytes prefix;
  std::uint64_t produced = 0;
  const std::uint8_t* next = input.data();
  std::uint64_t remaining = input.size();
  for (;;) {
    const std::uint32_t inChunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, 1u << 30));
    zs.next_in = const_cast<Bytef*>(next);
    zs.avail_in = inChunk;
    zs.next_out = window.data();
    zs.avail_out = static_cast<uInt>(window.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::uint32_t consumed = inChunk - zs.avail_in;
    const std::size_t made = window.size() - zs.avail_out;
    next += consumed;
    remaining -= consumed;
    // Once the prefix is full, inflating still goes on to the end of the stream. Stopping early
    // would accept entries whose later data is corrupt or too large, and the result would no
    // longer match Unzip.
    if (prefix.size() < keep) {
      const std::size_t take = std::min(made, keep - prefix.size());
      prefix.insert(prefix.end(), window.begin(), window.begin() + static_cast<std::ptrdiff_t>(take));
    }
    produced += made;
    if (produced > maxSize) Fail("展開後のサイズが大きすぎます（2 GiB 超）");
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return std::nullopt;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_BUF_ERROR || rc == Z_OK) {
      // No progress possible: the input ended before the deflate stream did.
      if (remaining == 0 && zs.avail_out != 0) return std::nullopt;
      if (rc == Z_BUF_ERROR && consumed == 0 && made == 0) return std::nullopt;
      continue;
    }
    return std::nullopt;
  }
  if (produced == 0) return std::nullopt;
  return prefix;
}

// Must accept and refuse the same entries as Extract. The size limit therefore looks at the whole
// body, not at the part that is kept.
std::optional<Bytes> ExtractPrefix(BytesView body, std::uint16_t method, std::uint64_t maxSize, std::size_t keep) {
  if (method == 0) {
    if (body.size() > maxSize) Fail("展開後のサイズが大きすぎます（2 GiB 超）");
    const auto n = static_cast<std::ptrdiff_t>(std::min(body.size(), keep));
    return Bytes(body.begin(), body.begin() + n);
  }
  if (method == 8) return InflatePrefix(body, maxSize, keep);
  return std::nullopt;
}

// Local records already read, to refuse entries that share bytes with
// another: no ZIP writer makes them, and reusing one deflate stream for many
// entries would multiply the inflated size without bound.
class UsedRanges {
 public:
  // Ranges are half-open and those stored do not overlap, so only the two neighbours of begin can
  // collide. With [0, 50) stored, [50, 80) is free, while [49, 80) is refused because 50 > 49.
  bool Overlaps(std::int64_t begin, std::int64_t end) const {
    auto it = ranges_.upper_bound(begin);  // first range starting after begin
    if (it != ranges_.end() && it->first < end) return true;
    if (it != ranges_.begin() && std::prev(it)->second > begin) return true;
    return false;
  }
  void Add(std::int64_t begin, std::int64_t end) { ranges_.emplace(begin, end); }

 private:
  std::map<std::int64_t, std::int64_t> ranges_;
};

// Writes the low 16 bits, low byte first, and drops the rest without notice, so the caller must
// have checked the range.
void PutU16(Bytes& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutU32(Bytes& out, std::uint64_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, (v >> 16) & 0xFFFF);
}

}  // namespace

std::uint16_t MiniZip::ReadUInt16(BytesView data, std::int64_t offset) {
  // The subtraction is signed, so data shorter than the field gives a negative bound and every
  // offset is refused. With one byte, offset 0 is greater than -1 and the result is 0.
  if (offset < 0 || offset > static_cast<std::int64_t>(data.size()) - 2) return 0;
  const auto o = static_cast<std::size_t>(offset);
  return static_cast<std::uint16_t>(data[o] | data[o + 1] << 8);
}

std::uint32_t MiniZip::ReadUInt32(BytesView data, std::int64_t offset) {
  if (offset < 0 || offset > static_cast<std::int64_t>(data.size()) - 4) return 0;
  const auto o = static_cast<std::size_t>(offset);
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit.
  return static_cast<std::uint32_t>(data[o]) | static_cast<std::uint32_t>(data[o + 1]) << 8 |
         static_cast<std::uint32_t>(data[o + 2]) << 16 | static_cast<std::uint32_t>(data[o + 3]) << 24;
}

std::uint32_t MiniZip::Crc32(BytesView data) {
  const auto& table = CrcTable();
  // Starting from all ones makes leading zero bytes count; from zero they would leave the value
  // unchanged.
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// The central directory walk shared by Unzip, UnzipPrefixes and UnzipFirst;
// extract gives an entry's bytes from its name, body, method and declared
// size, or none when the entry does not extract (or is not wanted).
template <class ExtractFn>
std::vector<MiniZip::Entry> Walk(BytesView data, ExtractFn extract, bool failWhenEmpty = true) {
  using Entry = MiniZip::Entry;
  const auto ReadUInt16 = MiniZip::ReadUInt16;
  const auto ReadUInt32 = MiniZip::ReadUInt32;
  const std::int64_t n = static_cast<std::int64_t>(data.size());
  // At least one byte beyond the end record is required, so an archive that consists of the bare
  // 22-byte record is refused here.
  if (n < kEndRecordSize + 1) Fail("データが小さすぎます");

  std::int64_t end = -1;
  const std::int64_t lowest = std::max<std::int64_t>(0, n - kEndRecordSize - kMaxCommentLength);
  // The end record is followed by a comment of up to 65535 bytes, so its place is not fixed. The
  // search runs backwards from the last possible position and takes the first signature it meets.
  for (std::int64_t pos = n - kEndRecordSize; pos >= lowest; --pos) {
    if (ReadUInt32(data, pos) == kEndSignature) {
      end = pos;
      break;
    }
  }
  if (end < 0) Fail("ZIP の終端レコードが見つかりません");

  const std::uint16_t count = ReadUInt16(data, end + 10);
  const std::int64_t directory = AsSigned(ReadUInt32(data, end + 16));
  if (directory < 0 || directory >= n) Fail("中央ディレクトリの位置が不正です");

  std::vector<Entry> entries;
  UsedRanges used;
  std::int64_t pos = directory;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A damaged directory ends the walk without an error, and the entries read so far are kept.
    // This test also catches a position that the previous step moved past the end of the data.
    if (n - pos < 46 || ReadUInt32(data, pos) != kCentralSignature) break;
    const std::uint16_t method = ReadUInt16(data, pos + 10);
    const std::uint32_t compressed = ReadUInt32(data, pos + 20);
    const std::uint32_t uncompressed = ReadUInt32(data, pos + 24);
    const std::uint16_t nameLength = ReadUInt16(data, pos + 28);
    const std::uint16_t extraLength = ReadUInt16(data, pos + 30);
    const std::uint16_t commentLength = ReadUInt16(data, pos + 32);
    const std::uint32_t localOffset = ReadUInt32(data, pos + 42);
    if (nameLength > n - pos - 46) break;
    std::string name = DecodeName(data.subspan(static_cast<std::size_t>(pos + 46), nameLength));
    const auto located = Locate(data, localOffset, compressed);
    if (located && !used.Overlaps(located->recordStart, located->dataEnd)) {
      // The range is claimed before extraction, so an entry that fails or is not wanted still
      // blocks later ones that share its bytes. This keeps the choice of entries the same for the
      // different readers.
      used.Add(located->recordStart, located->dataEnd);
      const BytesView body = data.subspan(static_cast<std::size_t>(located->dataStart),
                                          static_cast<std::size_t>(located->dataEnd - located->dataStart));
      if (auto bytes = extract(name, body, method, uncompressed)) entries.push_back({std::move(name), std::move(*bytes)});
    }
    pos += 46 + static_cast<std::int64_t>(nameLength) + extraLength + commentLength;
  }
  if (entries.empty() && failWhenEmpty) Fail("展開できるファイルがありません");
  return entries;
}

}  // namespace

std::vector<MiniZip::Entry> MiniZip::Unzip(BytesView data, std::uint64_t maxInflatedSize) {
  return Walk(data, [maxInflatedSize](const std::string&, BytesView body, std::uint16_t method,
                                      std::uint32_t uncompressed) {
    return Extract(body, method, uncompressed, maxInflatedSize);
  });
}

std::vector<MiniZip::Entry> MiniZip::UnzipPrefixes(BytesView data, std::size_t prefixLength,
                                                   std::uint64_t maxInflatedSize) {
  return Walk(data, [maxInflatedSize, prefixLength](const std::string&, BytesView body, std::uint16_t method,
                                                    std::uint32_t) {
    return ExtractPrefix(body, method, maxInflatedSize, prefixLength);
  });
}

std::optional<MiniZip::Entry> MiniZip::UnzipFirst(BytesView data, std::string_view name,
                                                  std::uint64_t maxInflatedSize) {
  bool found = false;
  std::vector<Entry> entries = Walk(
      data,
      [&](const std::string& entryName, BytesView body, std::uint16_t method,
          std::uint32_t uncompressed) -> std::optional<Bytes> {
        // After a hit, later entries are refused without being inflated, though the walk still
        // runs to its end. A damaged entry leaves found false, so the next one of the same name
        // gets its chance.
        if (found || entryName != name) return std::nullopt;
        auto bytes = Extract(body, method, uncompressed, maxInflatedSize);
        found = bytes.has_value();
        return bytes;
      },
      false);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

Bytes MiniZip::Zip(const std::vector<Entry>& entries, std::uint64_t maxFieldValue) {
  constexpr const char* kTooLarge = "ZIP の上限（65535 件・4 GiB）を超えます";
  if (entries.size() > kMaxEntries) Fail(kTooLarge);
  // Every field is checked in 64 bits before anything is written, so no
  // count, size or offset can wrap into a corrupt archive.
  std::uint64_t total = 0, directorySize = 0;
  for (const Entry& e : entries) {
    // At this point total is the offset at which this entry's local header will start, so testing
    // it also covers the offset field.
    if (e.Name.size() > 0xFFFF || e.Data.size() > maxFieldValue || total > maxFieldValue) Fail(kTooLarge);
    total += 30 + e.Name.size() + e.Data.size();
    directorySize += 46 + e.Name.size();
  }
  if (total > maxFieldValue || directorySize > maxFieldValue) Fail(kTooLarge);

  Bytes out;
  // The reserve is exact: one entry with a 5-byte name and 10 bytes of data takes 45 + 51 + 22 =
  // 118 bytes.
  out.reserve(static_cast<std::size_t>(total + directorySize + kEndRecordSize));
  Bytes directory;
  directory.reserve(static_cast<std::size_t>(directorySize));
  for (const Entry& e : entries) {
    const std::uint32_t crc = Crc32(e.Data);
    const std::uint64_t offset = out.size();
    PutU32(out, kLocalSignature);
    PutU16(out, 20);  // version needed
    PutU16(out, 0);   // flags
    PutU16(out, 0);   // stored
    PutU16(out, 0);   // time
    // A DOS date is (year - 1980) * 512 + month * 32 + day, here 0 + 32 + 1. With time and date
    // fixed, equal entries give equal archives.
    PutU16(out, 33);  // date 1980-01-01
    PutU32(out, crc);
    PutU32(out, e.Data.size());
    PutU32(out, e.Data.size());
    PutU16(out, e.Name.size());
    PutU16(out, 0);
    out.insert(out.end(), e.Name.begin(), e.Name.end());
    out.insert(out.end(), e.Data.begin(), e.Data.end());

    // Repeats the checksum, sizes and name of the local record and adds its offset, by which a
    // reader finds it. The directory grows in its own buffer because it has to follow the last
    // local record.
    PutU32(directory, kCentralSignature);
    PutU16(directory, 20);  // made by
    PutU16(directory, 20);  // needed
    PutU16(directory, 0);
    PutU16(directory, 0);
    PutU16(directory, 0);
    PutU16(directory, 33);
    PutU32(directory, crc);
    PutU32(directory, e.Data.size());
    PutU32(directory, e.Data.size());
    PutU16(directory, e.Name.size());
    PutU16(directory, 0);  // extra
    PutU16(directory, 0);  // comment
    PutU16(directory, 0);  // disk
    PutU16(directory, 0);  // internal attributes
    PutU32(directory, 0);  // external attributes
    PutU32(directory, offset);
    directory.insert(directory.end(), e.Name.begin(), e.Name.end());
  }
  const std::uint64_t directoryOffset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  PutU32(out, kEndSignature);
  PutU16(out, 0);
  PutU16(out, 0);
  // The count appears twice, for this disk and for the whole archive; they agree because there is
  // a single disk.
  PutU16(out, entries.size());
  PutU16(out, entries.size());
  PutU32(out, directory.size());
  PutU32(out, directoryOffset);
  PutU16(out, 0);
  return out;
}

}  // namespace support
