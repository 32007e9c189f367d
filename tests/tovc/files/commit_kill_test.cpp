// acrs apply and the merge file killed at every step of their commit, and the
// recovery that runs before either touches a folder: nothing is lost, a data
// file never stands beside a sidecar of another run, and the next run
// leaves exactly one whole set and says what it finished.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/GeoFileIO.h"
#include "session/CommitFiles.h"
#include "session/commit_fixture.h"
#include "support/CommitJournal.h"
#include "support/FaultInjection.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

namespace fi = support::testing;
namespace cj = support::CommitJournal;
namespace fx = session::testfixture;
using fx::Snapshot;
using testing::ReadBytes;
using testing::Sha256Hex;
using testing::WriteBytes;

// The recovery lines as results carry them (without the warning sign).
bool SaysRecovered(const std::string& text) {
  for (const char* line : {cj::kFinished, cj::kUndone, cj::kTornRemoved}) {
    if (text.find(*ConvertCommand::WarningOf(line)) != std::string::npos) return true;
  }
  return false;
}

// A journal cut before its first line cannot be told from one being
// written, so it stays, empty and ignored.
Snapshot WithoutEmptyJournals(Snapshot snapshot) {
  std::erase_if(snapshot, [](const auto& entry) { return fx::IsJournal(entry.first) && entry.second.Content.empty(); });
  return snapshot;
}

bool HoldsAJournal(const Snapshot& snapshot) {
  for (const auto& [name, entry] : snapshot) {
    if (fx::IsJournal(name) && !entry.Content.empty()) return true;
  }
  return false;
}

// Every operation of the clean run, with SIGKILL before it (and half-way
// through each write): check sees the folder right after the kill, then the
// next run's result and the folder after it.
void KillAtEveryStep(const std::function<void(const std::string& folder)>& prepare,
                     const std::function<std::string(const std::string& folder)>& run,
                     const std::function<void(const Snapshot& before, const Snapshot& after,
                                              const Snapshot& killed)>& check) {
  fx::Folders folders;
  fi::FaultInjectingFileSystem counting;
  const std::string cleanFolder = folders.Fresh();
  prepare(cleanFolder);
  const Snapshot before = fx::Take(cleanFolder);
  {
    fi::CurrentLayer use(counting);
    run(cleanFolder);
  }
  const Snapshot after = fx::Take(cleanFolder);
  ASSERT_NE(before, after);
  for (const auto& op : counting.Record()) {
    for (const fi::KillPoint point : {fi::KillPoint::Before, fi::KillPoint::HalfWritten}) {
      if (point == fi::KillPoint::HalfWritten && op.Kind != fi::OpKind::Write) continue;
      SCOPED_TRACE("operation " + std::to_string(op.Number) + " " + std::string(fi::OpName(op.Kind)) + " " +
                   op.Path + (point == fi::KillPoint::HalfWritten ? " half written" : ""));
      // The same folder name every time: the files name their paths.
      std::filesystem::remove_all(cleanFolder);
      std::filesystem::create_directory(cleanFolder);
      prepare(cleanFolder);
      const int status = fi::RunInChild([&] {
        fi::FaultInjectingFileSystem killing;
        killing.KillAt(op.Number, point);
        fi::CurrentLayer use(killing);
        run(cleanFolder);
      });
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      ASSERT_EQ(WTERMSIG(status), SIGKILL);
      const Snapshot killed = fx::Take(cleanFolder);
      for (const auto& [name, entry] : killed) {
        if (!before.contains(name) && !after.contains(name)) {
          EXPECT_TRUE(fx::IsLeftover(name)) << name;
        }
      }
      check(before, after, killed);

      // (c) The next run: one whole set, nothing hidden, the recovery said.
      const std::string said = run(cleanFolder);
      const Snapshot now = WithoutEmptyJournals(fx::Take(cleanFolder));
      EXPECT_EQ(now, after) << fx::Describe(now);
      if (HoldsAJournal(killed)) {
        EXPECT_TRUE(SaysRecovered(said)) << said;
      }
    }
  }
}

// ---- acrs apply ----

void PrepareApply(const std::string& folder) {
  WriteBytes(folder + "/a.csv", testing::kPlaneCsv);
  WriteBytes(folder + "/a.csv.acrs", testing::Zone9Sidecar("a.csv"));
  Json row = Json::object();
  row["file"] = folder + "/a.csv";
  row["status"] = "ok";
  row["fileSha256"] = Sha256Hex(testing::kPlaneCsv);
  row["acrsSha256"] = Sha256Hex(testing::Zone9Sidecar("a.csv"));
  Json audit = Json::object();
  audit["files"] = Json::array({row});
  WriteBytes(folder + "/audit.json", audit.dump());
  WriteBytes(folder + "/ans.json", R"({"files":[{"file":")" + folder + R"(/a.csv","height.datum":"TP"}]})");
}

std::string RunApply(const std::string& folder) {
  return testing::DispatchInProcess({"acrs", "apply", folder + "/audit.json", "--answers", folder + "/ans.json",
                                     "--json"})
      .Out;
}

TEST(CommitKill, AcrsApplyKeepsTheSidecarWholeAndItsBackupBeforeIt) {
  KillAtEveryStep(PrepareApply, RunApply, [](const Snapshot& before, const Snapshot& after, const Snapshot& killed) {
    ASSERT_TRUE(after.contains("a.csv.acrs.bak"));
    // (a) The sidecar is never missing and holds the old or the new bytes;
    // the backup, when there, the old ones; the rest is as it was.
    ASSERT_TRUE(killed.contains("a.csv.acrs")) << "the sidecar is missing";
    const fx::Entry& sidecar = killed.at("a.csv.acrs");
    const bool isNew = sidecar == after.at("a.csv.acrs");
    EXPECT_TRUE(isNew || sidecar == before.at("a.csv.acrs"));
    if (killed.contains("a.csv.acrs.bak")) {
      EXPECT_EQ(killed.at("a.csv.acrs.bak"), before.at("a.csv.acrs"));
    }
    for (const char* name : {"a.csv", "audit.json", "ans.json"}) EXPECT_EQ(killed.at(name), before.at(name)) << name;
    // (b) A new sidecar never stands without the copy of the old one.
    if (isNew) {
      EXPECT_TRUE(killed.contains("a.csv.acrs.bak"));
    }
  });
}

// ---- the merge file ----

// A stand-in for the GeoJSON writer, so that the merge needs no engine.
class StandInGeojsonWriter {
 public:
  StandInGeojsonWriter()
      : saved_(formats::GeoFileIO::RegisterExternal(
            geodata::GeoFileFormat::Geojson, [](support::BytesView) { return geodata::GeoFeatureSet{}; },
            [](const geodata::ConversionResultSet& results, const geodata::FileWriteOptions&) {
              const std::string text = "merged " + std::to_string(results.Features.size()) + " features\n";
              return support::Bytes(text.begin(), text.end());
            })) {}
  ~StandInGeojsonWriter() { formats::GeoFileIO::Restore(geodata::GeoFileFormat::Geojson, saved_); }
  StandInGeojsonWriter(const StandInGeojsonWriter&) = delete;
  StandInGeojsonWriter& operator=(const StandInGeojsonWriter&) = delete;

 private:
  decltype(formats::GeoFileIO::RegisterExternal(geodata::GeoFileFormat::Geojson, nullptr, nullptr)) saved_;
};

// An old merge file with a sidecar another run wrote beside it.
void PrepareMerge(const std::string& folder) {
  WriteBytes(folder + "/m.geojson", "old merge file\n");
  WriteBytes(folder + "/m.geojson.acrs", R"({"crs":{"datum":"Tokyo","system":"geographic"}})");
  WriteBytes(folder + "/other.txt", "unrelated");
}

std::string RunMerge(const std::string& folder) {
  std::vector<ConvertCommand::FileResult> results(2);
  for (auto& r : results) {
    r.Input = folder + "/in.csv";
    r.Status = "ok";
    r.ResultSet = geodata::ConversionResultSet{};
    r.ResultSet->OutputRefs = {geodata::CoordRef(geodata::Datum::Wgs84)};
    r.ResultSet->Features.resize(1);
  }
  return ConvertCommand::Merge(results, geodata::GeoFileFormat::Geojson, folder + "/m.geojson", false).dump();
}

TEST(CommitKill, MergeFileNeverStandsBesideAnOlderSidecar) {
  const StandInGeojsonWriter writer;
  KillAtEveryStep(PrepareMerge, RunMerge, [](const Snapshot& before, const Snapshot& after, const Snapshot& killed) {
    ASSERT_FALSE(after.contains("m.geojson.acrs"));
    // (a) The merge file is never missing, old or new; the old sidecar stays
    // only beside the old file.
    ASSERT_TRUE(killed.contains("m.geojson")) << "the merge file is missing";
    const bool isNew = killed.at("m.geojson") == after.at("m.geojson");
    EXPECT_TRUE(isNew || killed.at("m.geojson") == before.at("m.geojson"));
    EXPECT_EQ(killed.at("other.txt"), before.at("other.txt"));
    if (killed.contains("m.geojson.acrs")) {
      EXPECT_EQ(killed.at("m.geojson.acrs"), before.at("m.geojson.acrs"));
      // (b)
      EXPECT_FALSE(isNew) << "the new merge file beside the old sidecar";
    } else if (!isNew) {
      int aside = 0;
      for (const auto& [name, entry] : killed) {
        if (fx::IsReplacementOf(name, "m.geojson.acrs", "bak") && entry == before.at("m.geojson.acrs")) ++aside;
      }
      EXPECT_EQ(aside, 1) << "the old sidecar is lost";
    }
  });
}

TEST(CommitKill, MergeSaysItRemovedTheOlderSidecar) {
  const StandInGeojsonWriter writer;
  fx::Folders folders;
  const std::string folder = folders.Fresh();
  PrepareMerge(folder);
  const Json merged = Json::parse(RunMerge(folder));
  EXPECT_FALSE(merged.contains("error")) << merged.dump();
  EXPECT_EQ(merged["warnings"], Json::array({std::string(*ConvertCommand::WarningOf(session::kOldSidecarWithdrawn)) +
                                             "m.geojson.acrs" + session::kOldSidecarWithdrawnTail}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/m.geojson.acrs"));
}

// ---- recovery before the commands read the folder ----

// A conversion's commit of a.csv and its sidecar killed once the old sidecar
// is aside and before the data file moves, with the new data file's
// temporary damaged afterwards, so that the recovery must put the old files
// back: until it has, the folder holds no a.csv.acrs.
void LeaveAnUndoneCommit(const std::string& folder) {
  const std::vector<session::OutputFile> outputs = {{folder + "/a.csv", support::ToBytes("new data\n")},
                                                    {folder + "/a.csv.acrs", support::ToBytes("{}")}};
  int sidecarAside = 0;
  {
    fx::Folders scratch;
    const std::string copy = scratch.Fresh();
    PrepareApply(copy);
    fi::FaultInjectingFileSystem counting;
    std::vector<session::OutputFile> copyOutputs = {{copy + "/a.csv", outputs[0].Bytes},
                                                    {copy + "/a.csv.acrs", outputs[1].Bytes}};
    session::CommitFiles(copyOutputs, true, {}, counting);
    for (const auto& op : counting.Record()) {
      if (op.Kind == fi::OpKind::MoveNoReplace && op.Path == copy + "/a.csv.acrs") sidecarAside = op.Number;
    }
  }
  ASSERT_GT(sidecarAside, 0);
  const int status = fi::RunInChild([&] {
    fi::FaultInjectingFileSystem killing;
    killing.KillAt(sidecarAside + 1, fi::KillPoint::Before);
    session::CommitFiles(outputs, true, {}, killing);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(std::filesystem::exists(folder + "/a.csv.acrs"));
  for (const auto& [name, entry] : fx::Take(folder)) {
    if (fx::IsReplacementOf(name, "a.csv", "tmp")) WriteBytes(folder + "/" + name, "damaged");
  }
}

TEST(CommitKill, AcrsApplyRecoversTheFolderBeforeComparingFingerprints) {
  fx::Folders folders;
  const std::string folder = folders.Fresh();
  PrepareApply(folder);
  const Snapshot before = fx::Take(folder);
  LeaveAnUndoneCommit(folder);
  if (::testing::Test::HasFatalFailure()) return;

  const Json result = Json::parse(RunApply(folder));
  const Json& row = result["files"][0];
  // Without the recovery first, the sidecar would be missing and the row
  // refused as changed since the audit.
  EXPECT_EQ(row["status"], "written") << result.dump();
  ASSERT_TRUE(row.contains("warnings")) << result.dump();
  EXPECT_TRUE(row["warnings"][0].get<std::string>().starts_with(*ConvertCommand::WarningOf(cj::kUndone)));
  const Snapshot now = fx::Take(folder);
  EXPECT_EQ(now.at("a.csv"), before.at("a.csv"));
  EXPECT_EQ(now.at("a.csv.acrs.bak"), before.at("a.csv.acrs"));
  for (const auto& [name, entry] : now) EXPECT_FALSE(fx::IsLeftover(name)) << name;
}

TEST(CommitKill, MergeRecoversItsFolderFirst) {
  const StandInGeojsonWriter writer;
  fx::Folders folders;
  const std::string folder = folders.Fresh();
  PrepareApply(folder);
  const Snapshot before = fx::Take(folder);
  LeaveAnUndoneCommit(folder);
  if (::testing::Test::HasFatalFailure()) return;

  const Json merged = Json::parse(RunMerge(folder));
  EXPECT_FALSE(merged.contains("error")) << merged.dump();
  ASSERT_TRUE(merged.contains("warnings")) << merged.dump();
  EXPECT_TRUE(merged["warnings"][0].get<std::string>().starts_with(*ConvertCommand::WarningOf(cj::kUndone)));
  Snapshot now = fx::Take(folder);
  EXPECT_TRUE(now.contains("m.geojson"));
  now.erase("m.geojson");
  EXPECT_EQ(now, before) << fx::Describe(now);
}

}  // namespace
}  // namespace tovc
