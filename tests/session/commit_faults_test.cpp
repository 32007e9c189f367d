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
#include "support/CommitJournal.h"
#include "support/FileSystem.h"

namespace session {
namespace {

namespace fi = support::testing;
using namespace session::testfixture;

struct Scenario {
  const char* name;
  std::array<bool, 3> present;
};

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
  return kind == fi::OpKind::Create || kind == fi::OpKind::Write || kind == fi::OpKind::SyncFile ||
         kind == fi::OpKind::Close;
}

// The target whose hidden temporary the path is; the journal is told of the
// first target.
std::string TargetOfTemporary(const std::string& folder, const std::string& temporary) {
  for (int i = 0; i < 3; ++i) {
    if (IsReplacementOf(FileNameOf(temporary), kNames[i], "tmp")) return Target(folder, i);
  }
  if (IsReplacementOf(FileNameOf(temporary), kNames[0], "journal")) return Target(folder, 0);
  return "(no target)";
}

Snapshot WithoutJournals(Snapshot snapshot) {
  std::erase_if(snapshot, [](const auto& entry) { return IsJournal(entry.first); });
  return snapshot;
}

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
      ASSERT_GE(layer.Count(), k);
      const fi::Operation op = layer.Record()[k - 1];
      ASSERT_EQ(op.Kind, kind);
      const Snapshot after = Take(folder);

      const int target = IndexOfTarget(folder, op.Path);
      const bool ofJournal = IsJournal(FileNameOf(op.Path));
      const bool succeeds = kind == fi::OpKind::Stat ||
                            (kind == fi::OpKind::Lstat && !scenario.present[target]) ||
                            kind == fi::OpKind::Delete || (kind == fi::OpKind::Close && ofJournal);
      if (succeeds) {
        ASSERT_EQ(raised, nullptr);
        Snapshot expected = WithNewBytes(before);
        if (kind == fi::OpKind::Delete && ofJournal) {
          // The journal stays, reported; a later recovery finishes it.
          ASSERT_TRUE(layer.LastInjected().has_value());
          EXPECT_EQ(log, std::vector<std::string>{std::string(support::CommitJournal::kNotRemoved) + op.Path + "（" +
                                                  *layer.LastInjected() + "）"});
          EXPECT_EQ(WithoutJournals(after), expected) << Describe(after);
          EXPECT_EQ(after.size(), expected.size() + 1);
          continue;
        }
        if (kind == fi::OpKind::Delete) {
          const int owner = IndexOfBackup(op.Path);
          ASSERT_GE(owner, 0) << op.Path;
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
          EXPECT_EQ(std::string(e.what()), SystemText(EEXIST, op.Path));
        } else if (IsTemporaryStep(kind)) {
          // A temporary's failure is told of its target.
          EXPECT_EQ(e.code().value(), fi::TypicalError(kind));
          EXPECT_EQ(std::string(e.what()), SystemText(e.code().value(), TargetOfTemporary(folder, op.Path)));
        } else {
          EXPECT_EQ(e.code().value(), fi::TypicalError(kind));
          ASSERT_TRUE(layer.LastInjected().has_value());
          EXPECT_EQ(std::string(e.what()), *layer.LastInjected());
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
      }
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

// Which run a folder's files come from: the data file and every companion
// present must be of one run (an absent data file counts as the old run's,
// which had none). A data file that existed is never missing.
void ExpectNoMixedSet(const Snapshot& after, std::array<bool, 3> present) {
  const auto data = after.find(kNames[0]);
  if (present[0]) {
    EXPECT_NE(data, after.end()) << "the data file is missing";
  }
  const bool dataIsNew = data != after.end() && data->second == Entry{'f', New(0)};
  for (int i = 1; i < 3; ++i) {
    const auto companion = after.find(kNames[i]);
    if (companion == after.end()) continue;
    EXPECT_EQ(companion->second, (Entry{'f', dataIsNew ? New(i) : Old(i)}))
        << kNames[i] << " beside a data file of the other run";
  }
}

std::string Third(int i) { return "third content " + std::to_string(i + 1) + "\n"; }

std::vector<OutputFile> ThirdOutputs(const std::string& folder) {
  std::vector<OutputFile> files;
  for (int i = 0; i < 3; ++i) files.push_back({Target(folder, i), support::ToBytes(Third(i))});
  return files;
}

// The folder as it was before, or with every target of the new run, and
// nothing else.
bool IsOneWholeSet(const Snapshot& before, const Snapshot& now) {
  return now == before || now == WithNewBytes(before);
}

bool IsRecoveryLine(const std::string& line) {
  namespace cj = support::CommitJournal;
  return line.starts_with(cj::kFinished) || line.starts_with(cj::kUndone) || line.starts_with(cj::kTornRemoved);
}

// SIGKILL at the entry to every operation of the commit (and half-way through
// every write): (a) nothing is lost and the folder holds the old files or the
// new ones, (b) never a data file beside a companion of the other run, (c) a
// recovery then leaves exactly one whole set with no hidden file and says
// so in the log, and the next commit writes its set cleanly.
TEST(CommitFaults, KillAtEveryStepLosesNothing) {
  Folders folders;
  for (const auto& scenario : kScenarios) {
    const auto clean = CleanRecord(folders, scenario.present);
    std::vector<std::pair<int, fi::KillPoint>> kills;
    for (const auto& op : clean) {
      kills.emplace_back(op.Number, fi::KillPoint::Before);
      if (op.Kind == fi::OpKind::Write) kills.emplace_back(op.Number, fi::KillPoint::HalfWritten);
    }
    for (const auto& [k, point] : kills) {
      SCOPED_TRACE(std::string(scenario.name) + ", operation " + std::to_string(k) + " " +
                   std::string(fi::OpName(clean[k - 1].Kind)) + " " + FileNameOf(clean[k - 1].Path) +
                   (point == fi::KillPoint::HalfWritten ? " half written" : " before"));
      const std::string folder = folders.Fresh();
      Prepare(folder, scenario.present);
      const Snapshot before = Take(folder);
      const int status = fi::RunInChild([&, k = k, point = point] {
        fi::FaultInjectingFileSystem layer;
        layer.KillAt(k, point);
        CommitFiles(Outputs(folder), true, {}, layer);
      });
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      const Snapshot killed = Take(folder);
      ExpectNothingLost(before, killed, scenario.present);
      ExpectNoMixedSet(killed, scenario.present);

      // A journal cut before its first line was written cannot be told from
      // one being written right now, so it stays (empty) and is ignored.
      Snapshot emptyJournal;
      bool journalLeft = false;
      for (const auto& [name, entry] : killed) {
        if (!IsJournal(name)) continue;
        if (entry.Content.empty()) {
          emptyJournal[name] = entry;
        } else {
          journalLeft = true;
        }
      }

      std::vector<std::string> log;
      const auto logger = [&](const std::string& line) { log.push_back(line); };
      support::CommitJournal::Recover(folder, support::RealFileSystem(), logger);
      Snapshot recovered = Take(folder);
      for (const auto& entry : emptyJournal) recovered.erase(entry.first);
      EXPECT_TRUE(IsOneWholeSet(before, recovered)) << Describe(recovered);
      ASSERT_EQ(log.size(), journalLeft ? 1u : 0u);
      if (journalLeft) {
        EXPECT_TRUE(IsRecoveryLine(log[0])) << log[0];
      }

      ASSERT_NO_THROW(CommitFiles(ThirdOutputs(folder), true, logger, support::RealFileSystem()));
      Snapshot expected = before;
      for (int i = 0; i < 3; ++i) expected[kNames[i]] = {'f', Third(i)};
      for (const auto& entry : emptyJournal) expected.insert(entry);
      EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
    }
  }
}

// The commit run by the next process finishes what the killed one left, the
// way the command line meets it.
TEST(CommitFaults, NextCommitFinishesAKilledOne) {
  Folders folders;
  const auto clean = CleanRecord(folders, {true, true, true});
  for (const auto& op : clean) {
    if (op.Kind != fi::OpKind::MoveNoReplace && op.Kind != fi::OpKind::MoveReplace && op.Kind != fi::OpKind::Link) {
      continue;
    }
    SCOPED_TRACE("operation " + std::to_string(op.Number) + " " + std::string(fi::OpName(op.Kind)));
    const std::string folder = folders.Fresh();
    Prepare(folder, {true, true, true});
    const Snapshot before = Take(folder);
    const int status = fi::RunInChild([&] {
      fi::FaultInjectingFileSystem layer;
      layer.KillAt(op.Number, fi::KillPoint::Before);
      CommitFiles(Outputs(folder), true, {}, layer);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> log;
    CommitFiles(ThirdOutputs(folder), true, [&](const std::string& line) { log.push_back(line); },
                support::RealFileSystem());
    Snapshot expected = before;
    for (int i = 0; i < 3; ++i) expected[kNames[i]] = {'f', Third(i)};
    EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
    // Every move comes after the ready line, so the killed commit is finished.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with(support::CommitJournal::kFinished)) << log[0];
    EXPECT_NE(log[0].find(Target(folder, 0)), std::string::npos);
  }
}

}  // namespace
}  // namespace session
