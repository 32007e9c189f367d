// Flattening a long line into its vertices and writing the annotation
// columns of many features: both run once per output file, so they must stay
// linear and cheap per element. The result of Points is new memory
// (sizeof(ConvertedPoint) per vertex); on a virtual machine with costly page
// faults the first touch of that memory can outweigh the copying itself
// (compare with MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=4000000000, which
// lets repeated runs reuse the pages).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "geodata/ConversionResult.h"

namespace {

using namespace geodata;

double MaxRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

ConversionResultSet OneLongLine(std::int64_t vertices) {
  std::vector<ConvertedPoint> points;
  points.reserve(static_cast<std::size_t>(vertices));
  for (std::int64_t i = 0; i < vertices; ++i) {
    GeoPointRecord p;
    p.X = -35000.0 + static_cast<double>(i);
    p.Y = -6000.0;
    ConvertedPoint c(std::move(p));
    c.Wgs84Latitude = 35.68;
    c.Wgs84Longitude = 139.76;
    points.push_back(std::move(c));
  }
  GeoFeatureRecord src(Geometry<GeoPointRecord>::Line({}), "L");
  ConversionResultSet set;
  set.Features.emplace_back(src, Geometry<ConvertedPoint>::Line(std::move(points)));
  return set;
}

void BM_PointsOfOneLine(benchmark::State& state) {
  ConversionResultSet set = OneLongLine(state.range(0));
  for (auto _ : state) {
    auto points = set.Points();
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["maxrss_MiB"] = MaxRssMiB();
  state.counters["point_bytes"] = sizeof(ConvertedPoint);
}
BENCHMARK(BM_PointsOfOneLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AnnotationsOfFeatures(benchmark::State& state) {
  ConversionResultSet set;
  set.InputRef = CoordRef{Datum::Jgd2011, Zone::Jp(9)};
  set.OutputRefs = {CoordRef{Datum::Wgs84}, CoordRef{Datum::Jgd2024, Zone::UtmAuto}};
  const auto n = static_cast<std::size_t>(state.range(0));
  set.Features.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    GeoPointRecord p;
    p.X = -35367.23;
    p.Y = -5995.185;
    ConvertedPoint c(p);
    CoordinateValue geo(set.OutputRefs[0]);
    geo.Latitude = 35.6812;
    geo.Longitude = 139.7671;
    geo.EllipsoidalHeight = 50;
    CoordinateValue utm(set.OutputRefs[1]);
    utm.X = 3949290.0134;
    utm.Y = 388433.3746;
    utm.ZoneNumber = 54;
    c.Values = {geo, utm};
    ConvertedFeature f(GeoFeatureRecord(Geometry<GeoPointRecord>::Line({p, p}), "L"),
                       Geometry<ConvertedPoint>::Line({c, c}));
    f.Ccq = Ccq{4, 4};
    set.Features.push_back(std::move(f));
  }
  for (auto _ : state) {
    std::size_t chars = 0;
    for (const ConvertedFeature& f : set.Features) {
      for (const auto& [label, text] : set.Annotations(f)) chars += label.size() + text.size();
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnnotationsOfFeatures)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
