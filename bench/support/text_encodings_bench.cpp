// DecodeData over whole files: 200 MB of ASCII and of Shift_JIS CSV text.
#include <benchmark/benchmark.h>

#include <string>

#include "support/TextEncodings.h"

namespace {

constexpr std::size_t kSize = 200u * 1000 * 1000;

std::string MakeCsv(bool japanese) {
  // A survey CSV line; the Shift_JIS one carries a point name in kanji and
  // half-width kana (東京ﾎﾟｲﾝﾄ), as real files do.
  const std::string line = japanese ? "12345,\x93\x8C\x8B\x9E\xCE\xDF\xB2\xDD\xC4,-12345.678,23456.789,12.345\r\n"
                                    : "12345,TOKYO-POINT,-12345.678,23456.789,12.345\r\n";
  std::string text;
  text.reserve(kSize + line.size());
  while (text.size() < kSize) text += line;
  return text;
}

void Decode(benchmark::State& state, bool japanese) {
  const std::string text = MakeCsv(japanese);
  for (auto _ : state) {
    auto decoded = support::TextEncodings::DecodeData(support::AsBytes(text));
    if (decoded.Label != (japanese ? "Shift-JIS" : "UTF-8")) state.SkipWithError("wrong label");
    benchmark::DoNotOptimize(decoded.Text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeData_Ascii200MB(benchmark::State& state) { Decode(state, false); }
void BM_DecodeData_ShiftJis200MB(benchmark::State& state) { Decode(state, true); }

// What a plain copy of the same text into a new string costs on this machine
// (allocation and first touch of 200 MB), the floor of any decoder that
// returns a new text.
void BM_CopyBaseline200MB(benchmark::State& state) {
  const std::string text = MakeCsv(false);
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CopyBaseline200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeData_Ascii200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeData_ShiftJis200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
