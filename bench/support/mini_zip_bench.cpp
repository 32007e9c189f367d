// Unzip of a 100 MB deflated archive, with the peak memory it needs. The
// archive is built here with zlib (the library support links anyway).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "memory_probe.h"
#include "support/MiniZip.h"

namespace {

using support::Bytes;

constexpr std::size_t kEntrySize = 50u * 1000 * 1000;  // two entries, 100 MB in all

Bytes MakeText(unsigned seed) {
  Bytes text;
  text.reserve(kEntrySize);
  unsigned x = seed;
  char line[96];
  while (text.size() < kEntrySize) {
    // Unsigned overflow wraps, so the sequence depends on the seed alone and the text is the same
    // on each run.
    x = x * 1103515245u + 12345u;
    // The remainder becomes an int before 30000 is taken off; in unsigned arithmetic a remainder
    // of 0 would wrap instead of giving -30000.
    const int n = std::snprintf(line, sizeof line, "%u,P%u,%d.%03u,%d.%03u,%u.%03u\n", x % 100000, x % 977,
                                static_cast<int>(x % 60000) - 30000, x % 1000, static_cast<int>((x >> 8) % 60000) - 30000,
                                (x >> 4) % 1000, (x >> 12) % 100, (x >> 2) % 1000);
    // The last line is cut to the room left, so the text ends at exactly kEntrySize bytes, perhaps
    // in mid-line.
    text.insert(text.end(), line, line + std::min<std::size_t>(n, kEntrySize - text.size()));
  }
  return text;
}

Bytes RawDeflate(const Bytes& in) {
  z_stream zs{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
  // what a ZIP entry holds.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so the single Z_FINISH call below can take the whole
  // input; the buffer is then trimmed to total_out.
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Low byte first, as ZIP stores numbers: 0x04034B50 in 4 bytes becomes 50 4B 03 04. A zero may
// span several adjacent fields in one call.
void Put(Bytes& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Deflated entries laid out by the format's tables.
Bytes MakeArchive() {
  Bytes archive, directory;
  for (unsigned e = 0; e < 2; ++e) {
    const std::string name = "part" + std::to_string(e) + ".csv";
    Bytes data = MakeText(e + 1);
    const std::uint32_t crc = support::MiniZip::Crc32(data);
    const Bytes packed = RawDeflate(data);
    // Taken before the local header is appended, since the directory record must point at that
    // header: 0 for the first entry.
    const std::uint64_t offset = archive.size();
    // The flags are 0, so the checksum and both sizes stand in this header; the data is therefore
    // packed before the header is written.
    Put(archive, 0x04034B50, 4); Put(archive, 20, 2); Put(archive, 0, 2); Put(archive, 8, 2);
    Put(archive, 0, 4); Put(archive, crc, 4); Put(archive, packed.size(), 4); Put(archive, data.size(), 4);
    Put(archive, name.size(), 2); Put(archive, 0, 2);
    archive.insert(archive.end(), name.begin(), name.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
    Put(directory, 0x02014B50, 4); Put(directory, 20, 2); Put(directory, 20, 2); Put(directory, 0, 2);
    Put(directory, 8, 2); Put(directory, 0, 4); Put(directory, crc, 4); Put(directory, packed.size(), 4);
    Put(directory, data.size(), 4); Put(directory, name.size(), 2); Put(directory, 0, 6); Put(directory, 0, 2);
    Put(directory, 0, 4); Put(directory, offset, 4);
    directory.insert(directory.end(), name.begin(), name.end());
  }
  const std::uint64_t cdOffset = archive.size();
  archive.insert(archive.end(), directory.begin(), directory.end());
  // Both 2s are the entry count and must match the loop above.
  Put(archive, 0x06054B50, 4); Put(archive, 0, 4); Put(archive, 2, 2); Put(archive, 2, 2);
  Put(archive, directory.size(), 4); Put(archive, cdOffset, 4); Put(archive, 0, 2);
  return archive;
}

void BM_Unzip_100MB(benchmark::State& state) {
  const Bytes archive = MakeArchive();
  double peakGrowth = 0;
  std::size_t total = 0;
  for (auto _ : state) {
    // The archive is already resident here, so it is not counted as growth. Resetting the peak
    // then drops what building the archive used.
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    auto entries = support::MiniZip::Unzip(archive);
    peakGrowth = std::max(peakGrowth, support::bench::PeakMiB() - before);
    // Restarted each run, so total stays one run's unpacked bytes, 100,000,000, and can be
    // multiplied by the iterations below.
    total = 0;
    for (const auto& e : entries) total += e.Data.size();
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["archive_MiB"] = static_cast<double>(archive.size()) / (1 << 20);
  state.counters["entries_MiB"] = static_cast<double>(total) / (1 << 20);
  state.counters["peak_growth_MiB"] = peakGrowth;
}

BENCHMARK(BM_Unzip_100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
