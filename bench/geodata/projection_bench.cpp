// Per-vertex cost of the plane rectangular and UTM projections, 10^6 calls
// each, with a count of heap allocations made inside the timed loop (it must
// stay zero: these run once per vertex of every converted file).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "geodata/Ellipsoid.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/UtmProjection.h"

namespace {

// Constant-initialised, so it is ready even for allocations made while other globals are being set
// up.
std::atomic<long long> g_allocations{0};

}  // namespace

// The counting replacements below pair malloc with free on purpose; GCC
// cannot see that operator delete is replaced as well.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  // Relaxed order is enough for a plain count that guards no other data. The default operator
  // new[] forwards here and is counted too; direct malloc calls are not.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, but operator new must give a valid pointer even for size 0, so one
  // byte is requested.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form instead, so both have to release with free what came from
// malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using geodata::Ellipsoid;
using geodata::GaussKrugerProjection;
using geodata::GeodeticPoint;
using geodata::PlanePoint;
using geodata::UtmProjection;

constexpr int kCalls = 1000000;
// Must stay a power of two: the loops wrap their index with & (kPoints - 1), so index 4096 becomes
// 0 again without a division.
constexpr std::size_t kPoints = 4096;

// Points within +-1 degree of a centre, fixed seed.
std::vector<GeodeticPoint> PointsAround(double lat, double lon) {
  // The fixed seed gives the same offsets for each centre and run. Braces evaluate left to right,
  // so latitude takes the first draw and longitude the second.
  std::mt19937_64 rng(20240101);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<GeodeticPoint> points(kPoints);
  for (auto& p : points) p = {lat + d(rng), lon + d(rng)};
  return points;
}

// Reads the counter before touching state.counters, because adding an entry there can itself
// allocate and would be charged to the loop.
void Report(benchmark::State& state, long long allocationsBefore) {
  const long long allocations = g_allocations.load() - allocationsBefore;
  state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                         static_cast<double>(state.iterations()));
}

// The points are made before the count is taken, so their vector is not charged to the projection.
// They span latitude 35 to 37 and longitude about 138.83 to 140.83.
void BM_PlaneForwardZone9(benchmark::State& state) {
  const auto points = PointsAround(36.0, 139.83333333333334);
  std::size_t i = 0;
  const long long before = g_allocations.load();
  for (auto _ : state) {
    const GeodeticPoint& p = points[i++ & (kPoints - 1)];
    auto r =
        GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, p.Latitude, p.Longitude);
    benchmark::DoNotOptimize(r);
  }
  Report(state, before);
}

// Projects the forward benchmark's points first, so the inverse gets plane coordinates that belong
// to the zone. The results are dereferenced unchecked: a centre or spread that some point can't be
// projected from would break this setup.
void BM_PlaneInverseZone9(benchmark::State& state) {
  const auto geo = PointsAround(36.0, 139.83333333333334);
  std::vector<PlanePoint> points;
  for (const auto& p : geo) {
    points.push_back(
        *GaussKrugerProjection::ToPlaneRectangular(9, Ellipsoid::Grs80, p.Latitude, p.Longitude));
  }
  std::size_t i = 0;
  const long long before = g_allocations.load();
  for (auto _ : state) {
    const PlanePoint& p = points[i++ & (kPoints - 1)];
    auto r = GaussKrugerProjection::ToGeodetic(9, Ellipsoid::Grs80, p.X, p.Y);
    benchmark::DoNotOptimize(r);
  }
  Report(state, before);
}

// 141 degrees is the central meridian of zone 54, which spans 138 to 144, so points within one
// degree stay well inside it.
void BM_UtmForwardZone54(benchmark::State& state) {
  const auto points = PointsAround(36.0, 141.0);
  std::size_t i = 0;
  const long long before = g_allocations.load();
  for (auto _ : state) {
    const GeodeticPoint& p = points[i++ & (kPoints - 1)];
    auto r = UtmProjection::ToUtm(54, Ellipsoid::Grs80, p.Latitude, p.Longitude);
    benchmark::DoNotOptimize(r);
  }
  Report(state, before);
}

// Same scheme as the plane inverse: the forward results are collected before the count starts, so
// the growing vector stays out of it.
void BM_UtmInverseZone54(benchmark::State& state) {
  const auto geo = PointsAround(36.0, 141.0);
  std::vector<PlanePoint> points;
  for (const auto& p : geo) {
    points.push_back(*UtmProjection::ToUtm(54, Ellipsoid::Grs80, p.Latitude, p.Longitude));
  }
  std::size_t i = 0;
  const long long before = g_allocations.load();
  for (auto _ : state) {
    const PlanePoint& p = points[i++ & (kPoints - 1)];
    auto r = UtmProjection::ToGeodetic(54, Ellipsoid::Grs80, p.X, p.Y);
    benchmark::DoNotOptimize(r);
  }
  Report(state, before);
}

// Control: shows that the counter sees allocations (one per call here).
void BM_CountingControl(benchmark::State& state) {
  const long long before = g_allocations.load();
  for (auto _ : state) {
    auto* p = new int(1);
    // Letting the pointer escape keeps the compiler from removing the new and delete pair, which
    // it is otherwise allowed to do. 1,000 passes should then report 1 allocation per call.
    benchmark::DoNotOptimize(p);
    delete p;
  }
  Report(state, before);
}

BENCHMARK(BM_CountingControl)->Iterations(1000);
// A fixed count makes the runs comparable; one million calls go through the 4,096 points about 244
// times.
BENCHMARK(BM_PlaneForwardZone9)->Iterations(kCalls);
BENCHMARK(BM_PlaneInverseZone9)->Iterations(kCalls);
BENCHMARK(BM_UtmForwardZone54)->Iterations(kCalls);
BENCHMARK(BM_UtmInverseZone54)->Iterations(kCalls);

}  // namespace

BENCHMARK_MAIN();
