// Format detection of a 1 GB zipped Shapefile, with the peak memory it needs
// beyond the archive itself; beside it the full unzip that detection once
// used, for comparison. The archive holds a stored ".shp" of about 1 GB, a
// deflated ".dbf" and small ".shx" and ".prj" entries.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "../support/memory_probe.h"
#include "geodata/GeoFileFormat.h"
#include "support/MiniZip.h"

namespace {

using support::Bytes;

// One billion bytes fits the 32-bit size fields that Put writes and the uInt lengths that crc32
// takes. Past 4,294,967,295 both would keep just the low 32 bits.
constexpr std::size_t kShpSize = 1000u * 1000 * 1000;
constexpr std::size_t kDbfSize = 64u * 1000 * 1000;

// Appends the low bytes of v, least significant first, as zip fields are stored. Put(b,
// 0x04034B50, 4) appends 50 4B 03 04. Higher bytes of v are dropped without notice.
void Put(support::Bytes& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The negative window size makes zlib emit a bare deflate stream, without its own header and
// checksum, which is the form a zip entry holds. deflateBound sizes the output for the worst case,
// so one Z_FINISH call can take the whole input.
support::Bytes RawDeflate(const support::Bytes& in) {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  support::Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes really produced, since the caller uses the
  // vector's size as the packed size.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// What the local header and the directory record of an entry both need. The offset is where the
// local header starts, so it is taken before that header is appended. Method 0 is stored, with
// packed equal to size, and 8 is deflated.
struct Member {
  std::string name;
  std::uint16_t method;
  std::uint64_t offset;
  std::uint32_t crc;
  std::uint64_t packed;
  std::uint64_t size;
};

// Writes 30 fixed bytes and then the name; the entry's data must follow at once. The CRC lies 14
// bytes in (4 + 2 + 2 + 2 + 4), and MakeArchive relies on that when it patches the field.
void LocalHeader(support::Bytes& archive, const Member& m) {
  Put(archive, 0x04034B50, 4); Put(archive, 20, 2); Put(archive, 0, 2); Put(archive, m.method, 2);
  Put(archive, 0, 4); Put(archive, m.crc, 4); Put(archive, m.packed, 4); Put(archive, m.size, 4);
  Put(archive, m.name.size(), 2); Put(archive, 0, 2);
  archive.insert(archive.end(), m.name.begin(), m.name.end());
}

// Builds the archive front to back: the entries, then the directory that lists them, then the end
// record. The reserve covers the shapes, a quarter of the raw attribute size and 1 MiB, so appends
// within that total don't move the large buffer.
support::Bytes MakeArchive() {
  support::Bytes archive;
  archive.reserve(kShpSize + kDbfSize / 4 + (1 << 20));
  std::vector<Member> members;

  // The shapes: stored, filled in place so that building needs no second copy.
  {
    // The CRC is 0 for now because the shape bytes don't exist yet.
    Member m{"parcels.shp", 0, archive.size(), 0, kShpSize, kShpSize};
    LocalHeader(archive, m);
    const std::size_t start = archive.size();
    archive.resize(start + kShpSize);
    // A fixed start makes the same bytes on each run. The multiplication wraps modulo 2^32, which
    // is well defined for unsigned values.
    std::uint32_t x = 1;
    for (std::size_t i = start; i < archive.size(); i += 4) {
      x = x * 1664525u + 1013904223u;
      std::memcpy(&archive[i], &x, std::min<std::size_t>(4, archive.size() - i));
    }
    m.crc = static_cast<std::uint32_t>(crc32(0, archive.data() + start, static_cast<uInt>(kShpSize)));
    // Patches the header already in the archive. The copy in members gets the same CRC through m,
    // so the directory record agrees with it.
    std::memcpy(&archive[m.offset + 14], &m.crc, 4);
    members.push_back(m);
  }
  // The attributes: deflated text.
  {
    support::Bytes text;
    text.reserve(kDbfSize);
    char line[64];
    for (unsigned i = 0; text.size() < kDbfSize; ++i) {
      const int n = std::snprintf(line, sizeof line, " %08u地番%05u東京都千代田区%04u", i, i % 99991, i % 7919);
      text.insert(text.end(), line, line + std::min<std::size_t>(n, kDbfSize - text.size()));
    }
    const support::Bytes packed = RawDeflate(text);
    // A zip CRC covers the unpacked data, so it is taken over text and not over packed.
    Member m{"parcels.dbf", 8, archive.size(), static_cast<std::uint32_t>(crc32(0, text.data(), static_cast<uInt>(text.size()))),
             packed.size(), text.size()};
    LocalHeader(archive, m);
    archive.insert(archive.end(), packed.begin(), packed.end());
    members.push_back(m);
  }
  for (const char* name : {"parcels.shx", "parcels.prj"}) {
    const support::Bytes data(std::string(name) == "parcels.prj" ? 400 : 80000, 0x20);
    Member m{name, 0, archive.size(), static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))),
             data.size(), data.size()};
    LocalHeader(archive, m);
    archive.insert(archive.end(), data.begin(), data.end());
    members.push_back(m);
  }
  support::Bytes directory;
  for (const Member& m : members) {
    // 46 fixed bytes and then the name. The fields repeat the local header's values, and the last
    // one points back to that header.
    Put(directory, 0x02014B50, 4); Put(directory, 20, 2); Put(directory, 20, 2); Put(directory, 0, 2);
    Put(directory, m.method, 2); Put(directory, 0, 4); Put(directory, m.crc, 4); Put(directory, m.packed, 4);
    Put(directory, m.size, 4); Put(directory, m.name.size(), 2); Put(directory, 0, 6); Put(directory, 0, 2);
    Put(directory, 0, 4); Put(directory, m.offset, 4);
    directory.insert(directory.end(), m.name.begin(), m.name.end());
  }
  // Must be read before the directory is appended, as the end record gives the place where the
  // directory starts.
  const std::uint64_t cdOffset = archive.size();
  archive.insert(archive.end(), directory.begin(), directory.end());
  Put(archive, 0x06054B50, 4); Put(archive, 0, 4); Put(archive, members.size(), 2); Put(archive, members.size(), 2);
  Put(archive, directory.size(), 4); Put(archive, cdOffset, 4); Put(archive, 0, 2);
  return archive;
}

// Built on the first call and then shared by both benchmarks. They call it ahead of their loops,
// so building is not timed and the archive is already part of the memory baseline.
const support::Bytes& Archive() {
  static const support::Bytes archive = MakeArchive();
  return archive;
}

void BM_Detect_ZippedShapefile_1GB(benchmark::State& state) {
  const support::Bytes& archive = Archive();
  double peakGrowth = 0;
  for (auto _ : state) {
    // The baseline is read and the peak reset right before the call. Otherwise the higher peak
    // from building the archive would hide what detection needs.
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    const auto format = geodata::GeoFileFormatInfo::Detect("parcels.zip", archive);
    peakGrowth = std::max(peakGrowth, support::bench::PeakMiB() - before);
    // A wrong answer is reported as an error, so its time can't pass for a valid result.
    if (format != geodata::GeoFileFormat::Shapefile) state.SkipWithError("not detected as a Shapefile");
    benchmark::DoNotOptimize(format);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
  state.counters["archive_MiB"] = static_cast<double>(archive.size()) / (1 << 20);
  state.counters["peak_growth_MiB"] = peakGrowth;
}

// What detection cost when it unzipped every entry whole.
void BM_FullUnzip_ZippedShapefile_1GB(benchmark::State& state) {
  const support::Bytes& archive = Archive();
  double peakGrowth = 0;
  for (auto _ : state) {
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    // The entries are still alive when the peak is read, and are freed at the end of the pass,
    // before the next baseline.
    auto entries = support::MiniZip::Unzip(archive);
    peakGrowth = std::max(peakGrowth, support::bench::PeakMiB() - before);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["peak_growth_MiB"] = peakGrowth;
}

BENCHMARK(BM_Detect_ZippedShapefile_1GB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullUnzip_ZippedShapefile_1GB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
