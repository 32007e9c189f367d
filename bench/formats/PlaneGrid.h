#pragma once
// What the benchmarks of the plane survey formats (SIMA, J-LandXML) share:
// points on a grid in JGD2011 plane zone 9, their converted vertices, and
// the counters every run reports (MB/s of the file, peak and added resident
// memory, the file's size).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "../support/memory_probe.h"
#include "geodata/ConversionResult.h"

namespace formats::bench {

inline const geodata::CoordRef kPlane9{geodata::Datum::Jgd2011, geodata::Zone::Jp(9)};

// Point i lies on a grid of 1000 columns, 1 m apart.
inline double GridX(std::int64_t i) { return -35000.0 + static_cast<double>(i / 1000); }
inline double GridY(std::int64_t i) { return -6000.0 + static_cast<double>(i % 1000); }

// Grid point i converted to zone 9, with an ellipsoidal and a geoid height.
inline geodata::ConvertedPoint GridVertex(std::int64_t i) {
  geodata::ConvertedPoint p;
  p.Wgs84Latitude = 36.0;
  p.Wgs84Longitude = 139.5;
  geodata::CoordinateValue v(kPlane9);
  v.X = GridX(i) + 0.0004;
  v.Y = GridY(i);
  v.EllipsoidalHeight = 50.0;
  v.GeoidHeight = 37.655;
  v.ZoneNumber = 9;
  p.Values.emplace_back(std::move(v));
  return p;
}

// The counters of a run over a file of fileBytes bytes; beforeMiB is the
// resident memory before the first iteration.
inline void ReportFileRun(::benchmark::State& state, std::size_t fileBytes, double beforeMiB) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileBytes));
  state.counters["peak_MiB"] = support::bench::PeakMiB();
  state.counters["added_MiB"] = support::bench::PeakMiB() - beforeMiB;
  state.counters["text_MiB"] = static_cast<double>(fileBytes) / 1048576.0;
}

}  // namespace formats::bench
