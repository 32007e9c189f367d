// One CSV run over the real engine and the synthetic sample pack. The
// expected plane coordinates are the zone-9 projection of the point as
// PROJ gives it (cs2cs EPSG:6668 -> EPSG:6677); JGD2011 to WGS84 is the
// identity here and the ellipsoidal height is kept, so nothing below depends
// on the pack's grid values.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SessionFolder.h"
#include "engine/EngineTesting.h"
#include "engine/JapanToday.h"
#include "engine/PackIdentity.h"
#include "engine/VelkorDesktop.h"
#include "engine/VelkorTransformer.h"
#include "session/FileConversionSession.h"
#include "support/scratch_folder.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;

// Converts small CSV files with the real engine, once against known coordinates and once on eight
// threads against a serial baseline. SamplePack gives the pack folder, or nothing when the build
// names none or the pack file isn't there, and both tests then skip before touching the engine.
// The engine's configuration, its date and its data folder are process-wide, so each test saves
// the folder setting, resets and configures the engine, runs in an inner block, and puts the state
// back afterwards.
std::optional<std::string> SamplePack() {
#ifdef TOVC_SAMPLE_PACK_DIR
  const std::string id(engine::CompiledPackName());
  std::error_code ec;
  if (id.empty() || !std::filesystem::is_regular_file(std::filesystem::path(TOVC_SAMPLE_PACK_DIR) / id, ec))
    return std::nullopt;
  return std::string(TOVC_SAMPLE_PACK_DIR);
#else
  return std::nullopt;
#endif
}

TEST(SessionRealEngineTest, CsvIntoZone9AndWgs84) {
  const auto pack = SamplePack();
  if (!pack) GTEST_SKIP() << "no sample pack in this build";
  support::testing::ScratchFolder appData;
  // Read before Configure is given the scratch folder, so that the setting found at the start can
  // be restored at the end.
  const auto savedAppData = engine::VelkorDesktop::AppDataDirectoryOverride();
  engine::testing::ResetEngineForTests();
  // Fixes the engine's idea of today, so the result doesn't depend on the day the test runs.
  engine::testing::FixJapanToday(
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
  engine::VelkorDesktop::Configure(appData.Path(), *pack);

  {
    // The inner block ends the session, the engine object and the folders before the engine is
    // reset below.
    testing::SessionFolder in;
    testing::SessionFolder out;
    const std::string path = in.Write("p.csv", "点名,lat,lon,h\nP1,35.6895,139.6917,10\n");
    in.Sidecar("p.csv", R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"ellipsoidal"}})");
    engine::VelkorTransformer engine;
    FileConversionSession s{engine};
    s.LoadFile(path, false);
    ASSERT_FALSE(s.ErrorMessage) << *s.ErrorMessage;
    // Set after loading, by the name in the CSV header, so that ConvertFile takes the heights from
    // that column.
    s.Columns.Height = "h";
    s.OutputFormat = geodata::GeoFileFormat::Csv;
    s.MainOutputRef = {Datum::Jgd2011, Zone::Jp(9)};
    s.AdditionalOutputRefs = {{Datum::Wgs84, Zone::Geographic}};
    s.OutputFolder = out.Path();
    s.OutputFileName = "p_out.csv";
    s.WritesSidecar = false;
    ASSERT_TRUE(s.ConvertFile()) << s.ErrorMessage.value_or("");
    const std::string text = out.Read("p_out.csv");
    // The first two are the plane coordinates; the next two are the input degrees 35.6895 and
    // 139.6917 unchanged, written with nine decimals. Searching the text leaves the column order
    // open.
    for (const char* want : {"-34439.189", "-12818.777", "35.689500000", "139.691700000", "-/-"}) {
      EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    }
    std::size_t heights = 0;
    // The leading comma ties the match to the start of a field, so 110.000 doesn't count. Two hits
    // are needed because the input height of 10 is kept for both output references.
    for (std::size_t at = text.find(",10.000"); at != std::string::npos; at = text.find(",10.000", at + 1)) ++heights;
    EXPECT_GE(heights, 2u) << text;
  }

  engine::testing::ResetEngineForTests();
  engine::SetJapanTodayClock(nullptr);
  engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData);
}

// Sessions on eight threads share only the engine: each writes exactly what
// the same run writes alone.
TEST(SessionRealEngineTest, ParallelRunsWriteWhatSerialRunsWrite) {
  const auto pack = SamplePack();
  if (!pack) GTEST_SKIP() << "no sample pack in this build";
  support::testing::ScratchFolder appData;
  const auto savedAppData = engine::VelkorDesktop::AppDataDirectoryOverride();
  engine::testing::ResetEngineForTests();
  engine::testing::FixJapanToday(
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::May, std::chrono::day{1}});
  engine::VelkorDesktop::Configure(appData.Path(), *pack);
  {
    constexpr int kRuns = 8;
    testing::SessionFolder in;
    std::vector<std::string> inputs;
    for (int r = 0; r < kRuns; ++r) {
      std::string csv = "点名,lat,lon,h\n";
      for (int i = 0; i < 300; ++i) {
        // Each run shifts the latitude by 0.01, so run 0 starts at 35.00 and run 7 at 35.07. Rows
        // that strayed from one session into another would change the output.
        csv += "P" + std::to_string(i) + "," + std::to_string(35.0 + 0.001 * i + 0.01 * r) + "," +
               std::to_string(139.5 + 0.001 * i) + "," + std::to_string(i % 50) + "\n";
      }
      const std::string name = "in" + std::to_string(r) + ".csv";
      inputs.push_back(in.Write(name, csv));
      in.Sidecar(name, R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"TP"}})");
    }
    engine::VelkorTransformer shared;
    // Each call has its own session and output name, so threads can share one folder without
    // writing the same file. A load error gives false, like a failed conversion.
    const auto run = [&](int r, const std::string& folder) {
      FileConversionSession s{shared};
      s.LoadFile(inputs[static_cast<std::size_t>(r)], false);
      if (s.ErrorMessage) return false;
      s.Columns.Height = "h";
      s.OutputFormat = geodata::GeoFileFormat::Csv;
      s.MainOutputRef = {Datum::Jgd2011, Zone::Jp(9)};
      s.AdditionalOutputRefs = {{Datum::Wgs84, Zone::Geographic}, {Datum::Jgd2000, Zone::JpAuto}};
      s.OutputFolder = folder;
      s.OutputFileName = "out" + std::to_string(r) + ".csv";
      return s.ConvertFile();
    };
    testing::SessionFolder serial;
    testing::SessionFolder parallel;
    // The serial runs come first and give the baseline; the threads then start on an engine that
    // has already been used.
    for (int r = 0; r < kRuns; ++r) ASSERT_TRUE(run(r, serial.Path()));
    // One int per run, sized in advance, lets each thread write its own element without a lock. A
    // vector<bool> packs its flags into shared words, where such writes would race.
    std::vector<int> ok(kRuns, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < kRuns; ++r) {
      // r is captured by value because the loop changes it while threads run; the rest is captured
      // by reference and stays alive until the joins.
      threads.emplace_back([&, r] { ok[static_cast<std::size_t>(r)] = run(r, parallel.Path()) ? 1 : 0; });
    }
    // All threads must end before their results and files are read, and the comparisons then run
    // on the test's own thread.
    for (auto& t : threads) t.join();
    for (int r = 0; r < kRuns; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(ok[static_cast<std::size_t>(r)], 1);
      const std::string name = "out" + std::to_string(r) + ".csv";
      EXPECT_EQ(parallel.Read(name), serial.Read(name));
      EXPECT_EQ(parallel.Read(name + ".acrs"), serial.Read(name + ".acrs"));
    }
  }
  // Reached after the shared engine and the folders are gone; the date clock and the data folder
  // setting are put back for later tests.
  engine::testing::ResetEngineForTests();
  engine::SetJapanTodayClock(nullptr);
  engine::VelkorDesktop::SetAppDataDirectoryOverride(savedAppData);
}

}  // namespace
}  // namespace session
