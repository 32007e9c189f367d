// How long the views of handed-over command results take on the UI thread,
// files read included:
// - a diff of two CSV files of 100,000 points with 100,000 rows (goal: under
//   3 s), and its overlay rebuilt at a new arrow scale with a cap of 8,192
//   rows (goal: under 50 ms);
// - a geometry result over polygons of 5,000 vertices, every drawn ring
//   thinned to 1,000 (goal for 10,000 polygons: under 3 s). The sizes are
//   the arguments (polygons, vertices). The full size writes a GeoJSON file
//   of 1.4 GB and holds it with its 50 million vertices (about 2.5 GB at the
//   peak), so it runs only with TOVC_BENCH_FULL=1; the default run takes a
//   tenth of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "desktop/core/AppSettings.h"
#include "desktop/map/MapRecords.h"
#include "desktop/map/MapViewModel.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/shell/ScreenFactory.h"
#include "desktop/ui/UiApplication.h"
#include "engine/VelkorDesktop.h"
#include "formats/JsonDocument.h"
#include "memory_probe.h"
#include "support/Bytes.h"

namespace {

// The program's own screens; the map keeps the builder to call it again.
class KeptMap final : public desktop::MapViewModel {
 public:
  using MapViewModel::MapViewModel;
  // Both benchmarks call the kept builder again after the view has been shown, to rebuild the
  // overlay outside the timed part.
  void ShowTovc(desktop::TovcDisplay display, desktop::OverlayBuilder builder) override {
    // The copy has to come before the move below; in the other order Builder would be taken from a
    // moved-from object.
    Builder = builder;
    MapViewModel::ShowTovc(std::move(display), std::move(builder));
  }
  // Replaced by every ShowTovc call, so it belongs to the latest result shown.
  desktop::OverlayBuilder Builder;
};

class BenchScreens final : public desktop::Screens {
 public:
  std::unique_ptr<desktop::IMapScreen> MakeMap(desktop::AppSettings& settings) override {
    auto made = std::make_unique<KeptMap>(settings);
    // Ownership goes to the caller with the return, so this pointer is valid only while the caller
    // keeps the screen.
    map = made.get();
    return made;
  }
  KeptMap* map = nullptr;
};

struct Shell {
  // The folder override is set before the view model is built, so construction already sees the
  // temporary folder and not the user's own data.
  Shell() : data(), screens() {
    engine::VelkorDesktop::SetAppDataDirectoryOverride(data.path().toStdString());
    vm = std::make_unique<desktop::MainWindowViewModel>(screens, [](auto, auto) {});
  }
  // The view model goes first, while the screens and the folder it was given still exist and the
  // override is in force. The members then die in reverse order, and the temporary folder is
  // removed last.
  ~Shell() {
    vm.reset();
    engine::VelkorDesktop::SetAppDataDirectoryOverride(std::nullopt);
  }
  std::string Folder() const { return data.path().toStdString(); }

  QTemporaryDir data;
  BenchScreens screens;
  std::unique_ptr<desktop::MainWindowViewModel> vm;
};

formats::JsonDocument Parse(const std::string& text) {
  return formats::JsonDocument::Parse(support::AsBytes(text), 64);
}

// Lays the points out in rows of 1,000 along the latitude. With shift 0, point 1234 becomes
// "P001234,35.234000000,139.001000000".
void WritePoints(const std::string& path, int count, double shift) {
  std::ofstream out(path, std::ios::binary);
  out << "name,lat,lon\n";
  char line[96];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "P%06d,%.9f,%.9f\n", i, 35 + (i % 1000) * 0.001 + shift, 139 + (i / 1000) * 0.001);
    out << line;
  }
}

// Builds the keys with the same P%06d pattern as WritePoints, so each row names a point present in
// both CSV files; change the two together.
std::string DiffResult(int count) {
  std::string text = R"({"result":{"crs":"jgd2011","matched":)" + std::to_string(count) +
                     R"(,"added":0,"removed":0,"maxHorizontal":1.0,"points":[)";
  char row[160];
  for (int i = 0; i < count; ++i) {
    // For i = 10, i % 7 is 3, which gives dX 0.1300, dY 0.2000 and horizontal 0.2800. Every row
    // but the first brings its own leading comma.
    std::snprintf(row, sizeof row, R"(%s{"key":"P%06d","status":"matched","dX":%.4f,"dY":%.4f,"horizontal":%.4f})",
                  i ? "," : "", i, 0.1 + (i % 7) * 0.01, 0.2, 0.25 + (i % 7) * 0.01);
    text += row;
  }
  return text + "]}}";
}

void Diff(benchmark::State& state) {
  constexpr int kCount = 100'000;
  Shell shell;
  shell.vm->Settings().SetMapMaxItems(8192);
  WritePoints(shell.Folder() + "/old.csv", kCount, 0);
  // The shift of 0.00001 degrees moves each point about 1.1 m north of its old position.
  WritePoints(shell.Folder() + "/new.csv", kCount, 0.00001);
  const auto result = Parse(DiffResult(kCount));
  // The names are relative and match the two files written into the folder that is passed along to
  // ShowDiff.
  const auto request = Parse(R"({"positionals":["old.csv","new.csv"],"options":{"--from":"jgd2011"}})");
  double rebuild = 0;
  for (auto _ : state) {
    QElapsedTimer started;
    started.start();
    shell.vm->ShowDiff(result.Root(), shell.Folder(), request.Root());
    // The time is taken here, in seconds, so the rebuild below stays out of the reported figure.
    state.SetIterationTime(static_cast<double>(started.nsecsElapsed()) / 1e9);
    QElapsedTimer again;
    again.start();
    // Needs a map made through MakeMap and a finished ShowTovc call, since both the pointer and
    // the builder come from there.
    const desktop::MapOverlay overlay = shell.screens.map->Builder(250);
    // Keeps the slowest rebuild of all iterations, in milliseconds.
    rebuild = std::max(rebuild, static_cast<double>(again.nsecsElapsed()) / 1e6);
    benchmark::DoNotOptimize(overlay.Paths.size());
  }
  state.counters["rebuild_ms_at_cap_8192"] = rebuild;
}
BENCHMARK(Diff)->Name("BM_ShowDiff_100kPoints")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes circles of radius 0.004 degrees with centres 0.01 degrees apart, so neighbours never
// touch. Polygon 250 is centred on latitude 35.5, longitude 139.02.
void WritePolygons(const std::string& path, int polygons, int vertices) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"type":"FeatureCollection","features":[)";
  std::string feature;
  auto put = [&feature](double value) {
    char text[32];
    // to_chars writes no terminating zero, so the text is appended as the range up to the returned
    // end pointer.
    feature.append(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 8).ptr);
  };
  for (int p = 0; p < polygons; ++p) {
    const double lat = 35 + (p % 100) * 0.01;
    const double lon = 139 + (p / 100) * 0.01;
    feature = (p ? "," : "") + std::string(R"({"type":"Feature","properties":{"name":"F)") + std::to_string(p) +
              R"("},"geometry":{"type":"Polygon","coordinates":[[)";
    // Runs one step past the last vertex: at k = vertices the modulo gives angle 0 again, so the
    // ring closes on exactly its first position, as GeoJSON requires. 5,000 vertices make 5,001
    // positions.
    for (int k = 0; k <= vertices; ++k) {
      const double a = 2 * std::numbers::pi * (k % vertices) / vertices;
      feature += k ? ",[" : "[";
      put(lon + 0.004 * std::cos(a));
      feature += ',';
      put(lat + 0.004 * std::sin(a));
      feature += ']';
    }
    feature += "]]}}";
    // Written feature by feature, so the writer holds the text of one polygon and not of the whole
    // file.
    out << feature;
  }
  out << "]}";
}

void Geometry(benchmark::State& state) {
  const int polygons = static_cast<int>(state.range(0));
  const int vertices = static_cast<int>(state.range(1));
  Shell shell;
  shell.vm->Settings().SetMapMaxItems(8192);
  WritePolygons(shell.Folder() + "/p.geojson", polygons, vertices);
  std::string entries;
  // Indexes count from 1, with one entry for each polygon in the file.
  for (int i = 1; i <= polygons; ++i) {
    entries += (i > 1 ? "," : "") + std::string(R"({"index":)") + std::to_string(i) + R"(,"name":"F","area":1})";
  }
  const auto result = Parse(R"({"operation":"area","method":"geodesic","files":[{"status":"ok","file":"p.geojson",)"
                            R"("features":[)" + entries + R"(]}],"summary":{"area":1,"features":1}})");
  const auto request = Parse("{}");
  double growth = 0;
  std::size_t longest = 0;
  for (auto _ : state) {
    // The baseline is read before the peak is reset; the growth is the later peak less this value.
    const double before = support::bench::CurrentMiB();
    support::bench::ResetPeak();
    QElapsedTimer started;
    started.start();
    shell.vm->ShowGeometry(result.Root(), shell.Folder(), request.Root());
    state.SetIterationTime(static_cast<double>(started.nsecsElapsed()) / 1e9);
    growth = std::max(growth, support::bench::PeakMiB() - before);
    // Runs after time and peak are taken, so this extra overlay counts in neither. The loop keeps
    // the temporary overlay alive through its Areas member. The longest ring shows whether the
    // thinning took effect.
    for (const desktop::MapArea& area : shell.screens.map->Builder(1).Areas) longest = std::max(longest, area.Outer->size());
  }
  state.counters["peak_growth_MiB"] = growth;
  state.counters["longest_drawn_ring"] = static_cast<double>(longest);
}
// Registered at run time because the sizes depend on the environment; must run before
// RunSpecifiedBenchmarks.
void RegisterGeometry() {
  auto* bench = benchmark::RegisterBenchmark("BM_ShowGeometry", Geometry)->Args({1000, 5000});
  // The null test comes first because getenv returns null for an unset variable. Any value other
  // than exactly "1" leaves just the smaller size.
  if (const char* full = std::getenv("TOVC_BENCH_FULL"); full && std::string(full) == "1") bench->Args({10000, 5000});
  bench->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Created after the platform variable is set, because Qt reads it when the application starts,
  // and kept until main returns so that it outlives the benchmarks.
  const auto application = desktop::CreateApplication(argc, argv);
  RegisterGeometry();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
