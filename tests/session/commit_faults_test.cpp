// Every operation of a commit disturbed in turn: failed with an errno, or the
// process killed before it (or in the middle of a write). The clean run is
// counted first, so the sequence of operations is never written down here.

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "commit_fixture.h"
#include "support/FaultInjection.h"
#include "session/CommitFiles.h"

namespace session {
namespace {

namespace fi = support::testing;
using namespace session::testfixture;

// Checks that a commit of three files takes full effect or leaves the folder as it was when one
// file system operation fails, and that old content can still be found when the process dies.
// CleanRecord commits once undisturbed; each test then repeats the commit in a newly prepared
// folder per recorded operation, with the layer set to disturb that number, and compares snapshots
// from before and after. This needs the same starting state to give the same sequence, so that
// number k is the same step in both runs.
struct Scenario {
  const char* name;
  std::array<bool, 3> present;
};

// A present target adds a move to a backup and the deletion of that backup, so the rows give
// different sequences; the last one mixes both paths in one commit.
const Scenario kScenarios[] = {
    {"all present", {true, true, true}},
    {"none present", {false, false, false}},
    {"only the report present", {false, true, false}},
};

int IndexOfTarget(const std::string& folder, const std::string& path) {
  for (int i = 0; i < 3; ++i) {
    if (Target(folder, i) == path) return i;
  }
  return -1;
}

int IndexOfBackup(const std::string& path) {
  for (int i = 0; i < 3; ++i) {
    if (IsReplacementOf(FileNameOf(path), kNames[i], "bak")) return i;
  }
  return -1;
}

// The steps that write a temporary.
bool IsTemporaryStep(fi::OpKind kind) {
  // SyncFolder is not among these: it concerns no single target, and its error is expected exactly
  // as injected.
  return kind == fi::OpKind::Create || kind == fi::OpKind::Write || kind == fi::OpKind::SyncFile ||
         kind == fi::OpKind::Close;
}

// The target whose hidden temporary the path is.
std::string TargetOfTemporary(const std::string& folder, const std::string& temporary) {
  for (int i = 0; i < 3; ++i) {
    if (IsReplacementOf(FileNameOf(temporary), kNames[i], "tmp")) return Target(folder, i);
  }
  return "(no target)";
}

// The record comes from a folder of its own, so only Number and Kind carry over to later runs; its
// paths name other files.
std::vector<fi::Operation> CleanRecord(Folders& folders, std::array<bool, 3> present) {
  const std::string folder = folders.Fresh();
  Prepare(folder, present);
  fi::FaultInjectingFileSystem layer;
  CommitFiles(Outputs(folder), true, {}, layer);
  return layer.Record();
}

TEST(CommitFaults, FailureAtEveryOperation) {
  Folders folders;
  for (const auto& scenario : kScenarios) {
    const auto clean = CleanRecord(folders, scenario.present);
    ASSERT_FALSE(clean.empty());
    for (const auto& cleanOp : clean) {
      const int k = cleanOp.Number;
      const fi::OpKind kind = cleanOp.Kind;
      SCOPED_TRACE(std::string(scenario.name) + ", operation " + std::to_string(k) + " " +
                   std::string(fi::OpName(kind)));
      const std::string folder = folders.Fresh();
      Prepare(folder, scenario.present);
      const Snapshot before = Take(folder);
      fi::FaultInjectingFileSystem layer;
      layer.FailAt(k, fi::TypicalError(kind));
      std::vector<std::string> log;
      std::exception_ptr raised;
      try {
        CommitFiles(Outputs(folder), true, [&](const std::string& line) { log.push_back(line); }, layer);
      } catch (...) {
        raised = std::current_exception();
      }
      // Numbers start at 1, hence k - 1 below. A run that ended before step k would make that
      // index invalid.
      ASSERT_GE(layer.Count(), k);
      const fi::Operation op = layer.Record()[k - 1];
      ASSERT_EQ(op.Kind, kind);
      const Snapshot after = Take(folder);

      const int target = IndexOfTarget(folder, op.Path);
      // Failures the commit survives: a Stat, an Lstat of a target that really is absent, and the
      // deletion of a backup, when the new bytes are already in place. The index may be -1, for
      // example for a backup's path, so present is read only for an Lstat.
      const bool succeeds = kind == fi::OpKind::Stat ||
                            (kind == fi::OpKind::Lstat && !scenario.present[target]) ||
                            kind == fi::OpKind::Delete;
      if (succeeds) {
        ASSERT_EQ(raised, nullptr);
        Snapshot expected = WithNewBytes(before);
        if (kind == fi::OpKind::Delete) {
          const int owner = IndexOfBackup(op.Path);
          ASSERT_GE(owner, 0) << op.Path;
          // The backup that could not be deleted stays beside the new file with the old bytes.
          expected[FileNameOf(op.Path)] = {'f', Old(owner)};
          ASSERT_TRUE(layer.LastInjected().has_value());
          EXPECT_EQ(log, std::vector<std::string>{std::string(kBackupNotDeleted) + op.Path + "（" +
                                                  *layer.LastInjected() + "）"});
        } else {
          EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(after, expected) << Describe(after);
        continue;
      }

      ASSERT_NE(raised, nullptr);
      try {
        std::rethrow_exception(raised);
      } catch (const std::system_error& e) {
        if (kind == fi::OpKind::Lstat) {
          // Counted as absent: the move without replacing refuses.
          EXPECT_EQ(e.code().value(), EEXIST);
          // The injected Lstat error itself is not reported. With no backup made, the old file
          // still occupies the name when the placement comes, and that later step raises EEXIST.
          EXPECT_EQ(std::string(e.what()), SystemText(EEXIST, op.Path));
        } else if (IsTemporaryStep(kind)) {
          // A temporary's failure is told of its target.
          EXPECT_EQ(e.code().value(), fi::TypicalError(kind));
          EXPECT_EQ(std::string(e.what()), SystemText(e.code().value(), TargetOfTemporary(folder, op.Path)));
        } else {
          // What remains, the moves and the folder sync, must pass the injected message on
          // unchanged.
          EXPECT_EQ(e.code().value(), fi::TypicalError(kind));
          ASSERT_TRUE(layer.LastInjected().has_value());
          EXPECT_EQ(std::string(e.what()), *layer.LastInjected());
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
      }
      // This holds even for a failed folder sync, which comes after all three placements: they are
      // undone too.
      EXPECT_EQ(after, before) << Describe(after);
      EXPECT_TRUE(log.empty());
    }
  }
}

// What a folder may hold after the process died at any moment: every target
// holds its old bytes, its new bytes, is absent as before, or is absent while
// exactly one backup of its name holds its old bytes; old bytes leave only
// once every target holds its new bytes; nothing else changed.
void ExpectNothingLost(const Snapshot& before, const Snapshot& after, std::array<bool, 3> present) {
  // oldGone is set once a formerly present target has neither its old bytes nor a backup. If the
  // first backup is deleted while target 2 still holds old bytes, oldGone is true and allNew
  // false, and the check after the loop fails.
  bool oldGone = false;
  bool allNew = true;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kNames[i]);
    int oldBackups = 0;
    for (const auto& [name, entry] : after) {
      if (IsReplacementOf(name, kNames[i], "bak")) {
        EXPECT_EQ(entry, (Entry{'f', Old(i)})) << name;
        ++oldBackups;
      }
    }
    EXPECT_LE(oldBackups, 1);
    const auto at = after.find(kNames[i]);
    if (at == after.end()) {
      allNew = false;
      if (present[i]) {
        EXPECT_EQ(oldBackups, 1);
      }
      continue;
    }
    const bool holdsNew = at->second == Entry{'f', New(i)};
    const bool holdsOld = present[i] && at->second == Entry{'f', Old(i)};
    EXPECT_TRUE(holdsNew || holdsOld) << "partial or foreign content: " << at->second.Content.size() << " bytes";
    allNew = allNew && holdsNew;
    if (present[i] && !holdsOld && oldBackups == 0) oldGone = true;
  }
  if (oldGone) {
    EXPECT_TRUE(allNew) << "old bytes left before every target held its new bytes";
  }
  for (const auto& [name, entry] : before) {
    bool isTarget = false;
    for (const auto& targetName : kNames) isTarget = isTarget || name == targetName;
    if (!isTarget) {
      EXPECT_EQ(after.at(name), entry) << name;
    }
  }
  for (const auto& [name, entry] : after) {
    bool isTarget = false;
    for (const auto& targetName : kNames) isTarget = isTarget || name == targetName;
    if (!isTarget && !before.contains(name)) {
      EXPECT_TRUE(IsLeftover(name)) << name;
    }
  }
}

TEST(CommitFaults, KillAtEveryStepLosesNothing) {
  Folders folders;
  for (const auto& scenario : kScenarios) {
    const auto clean = CleanRecord(folders, scenario.present);
    std::vector<std::pair<int, fi::KillPoint>> kills;
    for (const auto& op : clean) {
      // A kill before step k leaves the effects of steps 1 to k - 1; a Write can also stop midway,
      // so it gets a second entry.
      kills.emplace_back(op.Number, fi::KillPoint::Before);
      if (op.Kind == fi::OpKind::Write) kills.emplace_back(op.Number, fi::KillPoint::HalfWritten);
    }
    for (const auto& [k, point] : kills) {
      SCOPED_TRACE(std::string(scenario.name) + ", operation " + std::to_string(k) + " " +
                   std::string(fi::OpName(clean[k - 1].Kind)) +
                   (point == fi::KillPoint::HalfWritten ? " half written" : " before"));
      const std::string folder = folders.Fresh();
      Prepare(folder, scenario.present);
      const Snapshot before = Take(folder);
      // The commit runs in a child so that the kill spares the test process, which then inspects
      // the folder with nobody left to undo anything.
      const int status = fi::RunInChild([&, k = k, point = point] {
        fi::FaultInjectingFileSystem layer;
        layer.KillAt(k, point);
        CommitFiles(Outputs(folder), true, {}, layer);
      });
      // A normal exit would mean the commit ended without reaching step k.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      ExpectNothingLost(before, Take(folder), scenario.present);
    }
  }
}

}  // namespace
}  // namespace session
