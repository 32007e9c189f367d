// The count-then-fail loop over every file the command-line program writes
// besides a conversion's outputs: acrs set --overwrite, acrs apply with its
// backup, the audit report, the merge file and the hand-over file. A clean
// run is counted first; then each of its operations is failed once, and the
// process is killed at each (and half-way through each write). After a
// failure every watched file holds its old or its new content whole and no
// temporary is left; after a kill every watched file is still whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "formats/GeoFileIO.h"
#include "support/FaultInjection.h"
#include "tovc/TovcOpen.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

namespace fi = support::testing;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The scenario's run with the layer as the process's current one.
void CountThenFail(const std::function<void(const std::string& folder)>& prepare,
                   const std::function<void(const std::string& folder)>& run) {
  ScratchFolder scratch;
  fi::CountThenFail(scratch / "w", prepare,
                    [&](const std::string& folder, support::FileSystem& layer) {
                      fi::CurrentLayer use(layer);
                      run(folder);
                    });
}

void Dispatch(const std::vector<std::string>& args) { (void)testing::DispatchInProcess(args); }

TEST(FileFaults, AcrsSetOverwrite) {
  CountThenFail(
      [](const std::string& folder) {
        WriteBytes(folder + "/a.csv", testing::kPlaneCsv);
        WriteBytes(folder + "/a.csv.acrs", R"({"crs":{"datum":"Tokyo","system":"geographic"}})");
      },
      [](const std::string& folder) {
        Dispatch({"acrs", "set", folder + "/a.csv", "--crs", "jgd2011:jp:9", "--overwrite"});
      });
}

TEST(FileFaults, AcrsApplyWithItsBackup) {
  CountThenFail(
      [](const std::string& folder) {
        WriteBytes(folder + "/a.csv", testing::kPlaneCsv);
        WriteBytes(folder + "/a.csv.acrs", testing::Zone9Sidecar("a.csv"));
        // The audit the answers refer to, made before the layer is disturbed.
        Dispatch({"acrs", "audit", folder + "/a.csv", "--report", folder + "/audit.json"});
        WriteBytes(folder + "/ans.json",
                   R"({"files":[{"file":")" + folder + R"(/a.csv","height.datum":"TP"}]})");
      },
      [](const std::string& folder) {
        Dispatch({"acrs", "apply", folder + "/audit.json", "--answers", folder + "/ans.json"});
      });
}

TEST(FileFaults, AuditReport) {
  CountThenFail(
      [](const std::string& folder) {
        WriteBytes(folder + "/a.csv", testing::kPlaneCsv);
        WriteBytes(folder + "/b.csv", testing::kPlaneCsv);
        WriteBytes(folder + "/a.csv.acrs", testing::Zone9Sidecar("a.csv"));
      },
      [](const std::string& folder) {
        Dispatch({"acrs", "audit", folder + "/*.csv", "--report", folder + "/report.csv"});
      });
}

// The merge file, written by a stand-in for the GeoJSON writer.
TEST(FileFaults, MergeThroughAStandInWriter) {
  const auto saved = formats::GeoFileIO::RegisterExternal(
      geodata::GeoFileFormat::Geojson, [](support::BytesView) { return geodata::GeoFeatureSet{}; },
      [](const geodata::ConversionResultSet& results, const geodata::FileWriteOptions&) {
        const std::string text =
            "merged " + std::to_string(results.Features.size()) + " features\n";
        return support::Bytes(text.begin(), text.end());
      });
  CountThenFail([](const std::string& folder) { WriteBytes(folder + "/m.geojson", "old"); },
                [](const std::string& folder) {
                  std::vector<ConvertCommand::FileResult> results(2);
                  for (auto& r : results) {
                    r.Input = folder + "/in.csv";
                    r.Status = "ok";
                    r.ResultSet = geodata::ConversionResultSet{};
                    r.ResultSet->OutputRefs = {geodata::CoordRef(geodata::Datum::Wgs84)};
                    r.ResultSet->Features.resize(1);
                  }
                  (void)ConvertCommand::Merge(results, geodata::GeoFileFormat::Geojson,
                                              folder + "/m.geojson", false);
                });
  formats::GeoFileIO::Restore(geodata::GeoFileFormat::Geojson, saved);
}

TEST(FileFaults, HandOverFile) {
  CountThenFail([](const std::string&) {},
                [](const std::string& folder) {
                  TovcOpen::WriteHandoffFile(folder + "/tovc-open-0123456789abcdef.json",
                                             R"({"open":{"version":1}})");
                });
}

}  // namespace
}  // namespace tovc
