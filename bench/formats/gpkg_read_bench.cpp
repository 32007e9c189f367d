// Reading a GeoPackage of 1,000,000 points with three attribute columns: the
// bytes are copied to the temporary file once, each query is prepared once
// and stepped. Reports the file size and the peak resident memory of the
// process (VmHWM, reset before the benchmark).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "../support/memory_probe.h"
#include "formats/GeoPackageFormat.h"

namespace {

using support::bench::PeakMiB;
using support::bench::ResetPeak;

// Made by SQL alone: the three GeoPackage tables, the EPSG:6677 row and a
// table of points that share one blob with Z (the coordinates do not change
// the work of reading).
support::Bytes Points(std::int64_t rows) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  const std::string script =
      "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT "
      "NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);"
      "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, srs_id INTEGER);"
      "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name "
      "TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL);"
      "INSERT INTO gpkg_spatial_ref_sys VALUES ('JGD2011 / 9', 6677, 'EPSG', 6677, 'undefined', '');"
      "INSERT INTO gpkg_contents VALUES ('points', 'features', 6677);"
      "INSERT INTO gpkg_geometry_columns VALUES ('points', 'geom', 'POINT', 6677, 1, 0);"
      "CREATE TABLE points (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom BLOB, name TEXT, h REAL, code INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO points (geom, name, h, code) SELECT "
      "X'47500001151A000001E9030000000000004070C7C0000000000817E1400000000000002B40', 'P' || i, i * 0.001, i % 97 "
      "FROM n;";
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error("setup");
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
  support::Bytes bytes(data, data + size);
  sqlite3_free(data);
  sqlite3_close(db);
  return bytes;
}

void BM_GpkgRead(benchmark::State& state) {
  const support::Bytes bytes = Points(state.range(0));
  ResetPeak();
  const double before = support::bench::CurrentMiB();
  for (auto _ : state) {
    geodata::GeoFeatureSet set = formats::GeoPackageFormat::Read(bytes);
    benchmark::DoNotOptimize(set.Features.size());
  }
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / 1048576.0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["added_MiB"] = PeakMiB() - before;
}
BENCHMARK(BM_GpkgRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
