// A data file committed without a sidecar never stays beside another run's
// sidecar, and a kept copy of an old file is made in the same commit.

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "session/CommitFiles.h"
#include "support/CommitJournal.h"
#include "support/FaultInjection.h"
#include "support/IOException.h"

namespace session {
namespace {

namespace fi = support::testing;
namespace cj = support::CommitJournal;
using namespace session::testfixture;

// Runs CommitFiles against small folders and compares snapshots from before and after, so an entry
// that is changed, added or lost anywhere in the folder fails the test. PrepareOldSet builds the
// old state and returns its snapshot, NewData gives the one output to commit, and WithNewData
// turns the old snapshot into the expected one. The failure and kill tests first run a clean
// commit on a counting layer, then repeat it in a fresh folder for each recorded operation, with
// the fault placed at that operation's number. This relies on equal start states giving the same
// order of operations.
std::string WithdrawnLine(const std::string& name) {
  return std::string(kOldSidecarWithdrawn) + name + kOldSidecarWithdrawnTail;
}

const CommitExtras kWithdraw{.WithdrawsOldSidecars = true};

// An old data file with its old sidecar, and files that only look related:
// the sidecar of the stem (another file's as much as this one's), a report,
// another data file's sidecar.
Snapshot PrepareOldSet(const std::string& folder) {
  WriteBytes(folder + "/a.csv", "old data\n");
  WriteBytes(folder + "/a.csv.acrs", "{\"old\":\"sidecar\"}\n");
  WriteBytes(folder + "/a.acrs", "stem sidecar");
  WriteBytes(folder + "/a_ccq.csv", "report");
  WriteBytes(folder + "/b.csv.acrs", "another file's sidecar");
  return Take(folder);
}

// The new text is longer than the old one and starts differently, so a file cut short while being
// written equals neither of them.
std::vector<OutputFile> NewData(const std::string& folder) {
  return {{folder + "/a.csv", support::ToBytes("new data, longer than the old\n")}};
}

// Erasing a name that the snapshot does not hold does nothing, so this serves folders with one,
// both or neither of the sidecar names. The other entries stay in the expectation and must
// therefore survive unchanged.
Snapshot WithNewData(Snapshot snapshot) {
  snapshot["a.csv"] = {'f', "new data, longer than the old\n"};
  snapshot.erase("a.csv.acrs");
  snapshot.erase("a.csv.crs.json");
  return snapshot;
}

TEST(OldSidecars, GoWithTheOldDataFileAndNothingElseDoes) {
  Folders folders;
  const std::string folder = folders.Fresh();
  // Written before PrepareOldSet, because the snapshot it returns has to include this file too.
  WriteBytes(folder + "/a.csv.crs.json", "older sidecar");
  const Snapshot before = PrepareOldSet(folder);
  std::vector<std::string> log;
  CommitFiles(NewData(folder), true, [&](const std::string& line) { log.push_back(line); },
              support::RealFileSystem(), kWithdraw);
  EXPECT_EQ(Take(folder), WithNewData(before)) << Describe(Take(folder));
  // Comparing the whole log fixes the order of the two lines and rules out any further line.
  EXPECT_EQ(log, (std::vector<std::string>{WithdrawnLine("a.csv.acrs"), WithdrawnLine("a.csv.crs.json")}));
}

TEST(OldSidecars, StayWhenNotAskedOrWhenTheCommitWritesTheSidecar) {
  Folders folders;
  {
    const std::string folder = folders.Fresh();
    Snapshot expected = PrepareOldSet(folder);
    std::vector<std::string> log;
    // No extras are passed here, so the old sidecar is expected to stay beside the new data file,
    // without a word in the log.
    CommitFiles(NewData(folder), true, [&](const std::string& line) { log.push_back(line); },
                support::RealFileSystem());
    expected["a.csv"] = {'f', "new data, longer than the old\n"};
    EXPECT_EQ(Take(folder), expected);
    EXPECT_TRUE(log.empty());
  }
  {
    // The older name is its caller's to remove once the new sidecar stands.
    const std::string folder = folders.Fresh();
    WriteBytes(folder + "/a.csv.crs.json", "older sidecar");
    Snapshot expected = PrepareOldSet(folder);
    std::vector<OutputFile> files = NewData(folder);
    // The sidecar is itself an output of this commit, so it is replaced like any other target.
    // Although kWithdraw is passed, nothing is withdrawn, and a.csv.crs.json stays as well.
    files.push_back({folder + "/a.csv.acrs", support::ToBytes("new sidecar")});
    std::vector<std::string> log;
    CommitFiles(files, true, [&](const std::string& line) { log.push_back(line); }, support::RealFileSystem(),
                kWithdraw);
    expected["a.csv"] = {'f', "new data, longer than the old\n"};
    expected["a.csv.acrs"] = {'f', "new sidecar"};
    EXPECT_EQ(Take(folder), expected);
    EXPECT_TRUE(log.empty());
  }
}

TEST(OldSidecars, LinkGoesItselfAndAFolderIsNoSidecar) {
  Folders folders;
  const std::string folder = folders.Fresh();
  const std::string elsewhere = folders.Fresh();
  WriteBytes(elsewhere + "/shared.acrs", "linked sidecar");
  const Snapshot elsewhereBefore = Take(elsewhere);
  Snapshot before = PrepareOldSet(folder);
  // The regular file has to go first, since create_symlink fails on a name that exists.
  std::filesystem::remove(folder + "/a.csv.acrs");
  std::filesystem::create_symlink(elsewhere + "/shared.acrs", folder + "/a.csv.acrs");
  std::filesystem::create_directory(folder + "/a.csv.crs.json");
  // Taken again because the first snapshot still shows a regular sidecar and lacks the folder.
  before = Take(folder);
  std::vector<std::string> log;
  CommitFiles(NewData(folder), true, [&](const std::string& line) { log.push_back(line); },
              support::RealFileSystem(), kWithdraw);
  Snapshot expected = WithNewData(before);
  // WithNewData erases both sidecar names, so the folder, which is expected to stay, is put back
  // into the expectation.
  expected["a.csv.crs.json"] = before.at("a.csv.crs.json");
  EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
  // Had the removal followed the link, shared.acrs would be missing here.
  EXPECT_EQ(Take(elsewhere), elsewhereBefore);
  EXPECT_EQ(log, std::vector<std::string>{WithdrawnLine("a.csv.acrs")});
}

// The data file's own name is free, yet the commit is refused: with overwriting off, an old
// sidecar that would have to be withdrawn counts as a taken name, and the error names the sidecar
// rather than the data file.
TEST(OldSidecars, OverwriteOffRefusesAnOrphanSidecarAndTouchesNothing) {
  Folders folders;
  const std::string folder = folders.Fresh();
  WriteBytes(folder + "/a.csv.acrs", "sidecar of a data file that is gone");
  const Snapshot before = Take(folder);
  try {
    CommitFiles(NewData(folder), false, {}, support::RealFileSystem(), kWithdraw);
    ADD_FAILURE() << "no error";
  } catch (const support::IOException& e) {
    EXPECT_EQ(std::string(e.what()), kTargetAppeared + folder + "/a.csv.acrs");
  }
  EXPECT_EQ(Take(folder), before);
}

// Every operation failed once: the commit either raised with the folder as
// before, or succeeded (a failed removal only reported), the old sidecar gone.
TEST(OldSidecars, ComeBackAfterAFailureAtAnyOperation) {
  Folders folders;
  // No fault is set on this layer. Its record supplies the operation numbers that are failed one
  // by one below.
  fi::FaultInjectingFileSystem counting;
  {
    const std::string folder = folders.Fresh();
    PrepareOldSet(folder);
    CommitFiles(NewData(folder), true, {}, counting, kWithdraw);
  }
  for (const auto& cleanOp : counting.Record()) {
    SCOPED_TRACE("operation " + std::to_string(cleanOp.Number) + " " + std::string(fi::OpName(cleanOp.Kind)) +
                 " " + FileNameOf(cleanOp.Path));
    const std::string folder = folders.Fresh();
    const Snapshot before = PrepareOldSet(folder);
    // A new layer for each pass starts counting at 1 again, so cleanOp.Number means the same
    // operation as in the clean run.
    fi::FaultInjectingFileSystem layer;
    const bool move = cleanOp.Kind == fi::OpKind::MoveNoReplace || cleanOp.Kind == fi::OpKind::MoveReplace;
    layer.FailAt(cleanOp.Number, move ? EIO : fi::TypicalError(cleanOp.Kind));
    std::vector<std::string> log;
    bool raised = false;
    try {
      CommitFiles(NewData(folder), true, [&](const std::string& line) { log.push_back(line); }, layer, kWithdraw);
    } catch (const std::exception&) {
      raised = true;
    }
    Snapshot after = Take(folder);
    if (raised) {
      EXPECT_EQ(after, before) << Describe(after);
      continue;
    }
    // What could not be removed stays hidden and reported.
    const fi::Operation failed = layer.Record().at(cleanOp.Number - 1);
    // Numbers start at 1 and the record is indexed from 0, hence the minus one. Only the file
    // whose deletion was made to fail is forgiven; any other leftover still breaks the comparison.
    std::erase_if(after, [&](const auto& entry) {
      return failed.Kind == fi::OpKind::Delete && entry.first == FileNameOf(failed.Path);
    });
    EXPECT_EQ(after, WithNewData(before)) << Describe(after);
    // Expected even when the deletion failed, because the old sidecar has then already left its
    // visible name.
    EXPECT_NE(std::find(log.begin(), log.end(), WithdrawnLine("a.csv.acrs")), log.end());
  }
}

// SIGKILL at the entry to every operation: (a) the old data file with its
// old sidecar or none, or the new data file with none; (b) never the new
// data file beside the old sidecar; (c) the next commit leaves exactly its
// set, with no hidden file, and says what it recovered.
TEST(OldSidecars, KillAtEveryStepNeverLeavesTheNewDataBesideTheOldSidecar) {
  Folders folders;
  fi::FaultInjectingFileSystem counting;
  {
    const std::string folder = folders.Fresh();
    PrepareOldSet(folder);
    CommitFiles(NewData(folder), true, {}, counting, kWithdraw);
  }
  for (const auto& cleanOp : counting.Record()) {
    for (const fi::KillPoint point : {fi::KillPoint::Before, fi::KillPoint::HalfWritten}) {
      if (point == fi::KillPoint::HalfWritten && cleanOp.Kind != fi::OpKind::Write) continue;
      SCOPED_TRACE("operation " + std::to_string(cleanOp.Number) + " " + std::string(fi::OpName(cleanOp.Kind)) +
                   " " + FileNameOf(cleanOp.Path) + (point == fi::KillPoint::HalfWritten ? " half written" : ""));
      const std::string folder = folders.Fresh();
      const Snapshot before = PrepareOldSet(folder);
      // The kill ends the whole process, so the commit runs in a child and the parent looks at
      // what it left on disk.
      const int status = fi::RunInChild([&] {
        fi::FaultInjectingFileSystem layer;
        layer.KillAt(cleanOp.Number, point);
        CommitFiles(NewData(folder), true, {}, layer, kWithdraw);
      });
      // Ending by SIGKILL proves that the chosen operation was reached. A child that ended in
      // another way would make the checks below meaningless.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      ASSERT_EQ(WTERMSIG(status), SIGKILL);

      const Snapshot killed = Take(folder);
      ASSERT_TRUE(killed.contains("a.csv")) << "the data file is missing";
      const bool dataIsNew = killed.at("a.csv") == WithNewData(before).at("a.csv");
      EXPECT_TRUE(dataIsNew || killed.at("a.csv") == before.at("a.csv"));
      if (killed.contains("a.csv.acrs")) {
        EXPECT_FALSE(dataIsNew) << "the new data file beside the old sidecar";
        EXPECT_EQ(killed.at("a.csv.acrs"), before.at("a.csv.acrs"));
      } else if (!dataIsNew) {
        // Aside, whole, for the recovery to put back.
        int kept = 0;
        for (const auto& [name, entry] : killed) {
          if (IsReplacementOf(name, "a.csv.acrs", "bak") && entry == before.at("a.csv.acrs")) ++kept;
        }
        // The old data file without its sidecar is allowed only if exactly one hidden backup holds
        // the sidecar's full content.
        EXPECT_EQ(kept, 1);
      }
      bool journalLeft = false;
      for (const auto& [name, entry] : killed) {
        if (name == "a.csv") continue;
        if (before.contains(name)) {
          EXPECT_EQ(entry, before.at(name)) << name;
          continue;
        }
        EXPECT_TRUE(IsLeftover(name)) << name;
        // An empty journal gives the recovery nothing to report, so it must not lead to a demand
        // for a log line.
        if (IsJournal(name) && !entry.Content.empty()) journalLeft = true;
      }

      std::vector<std::string> log;
      // The same commit again, now on the real file system. It ends in the same set whether the
      // killed run is finished or undone first.
      CommitFiles(NewData(folder), true, [&](const std::string& line) { log.push_back(line); },
                  support::RealFileSystem(), kWithdraw);
      Snapshot now = Take(folder);
      // A journal cut before its first line cannot be told from one being
      // written, so it stays, empty and ignored.
      std::erase_if(now, [](const auto& entry) { return IsJournal(entry.first) && entry.second.Content.empty(); });
      EXPECT_EQ(now, WithNewData(before)) << Describe(now);
      if (journalLeft) {
        ASSERT_FALSE(log.empty());
        // The recovery's line is expected first, ahead of anything this commit logs about its own
        // work.
        EXPECT_TRUE(log[0].starts_with(cj::kFinished) || log[0].starts_with(cj::kUndone) ||
                    log[0].starts_with(cj::kTornRemoved))
            << log[0];
      }
    }
  }
}

TEST(KeptCopies, StandBeforeTheOldFileMovesAndNeverReplaceAnything) {
  Folders folders;
  const std::string folder = folders.Fresh();
  WriteBytes(folder + "/x.acrs", "old sidecar");
  // The third value is the file mode, in octal. The copy asks for 0640 and the new sidecar for
  // 0600, so a mix-up of the two would show.
  const CommitExtras keep{.Kept = {{folder + "/x.acrs.bak", support::ToBytes("old sidecar"), 0640}}};
  fi::FaultInjectingFileSystem layer;
  CommitFiles({{folder + "/x.acrs", support::ToBytes("new sidecar"), 0600}}, true, {}, layer, keep);
  Snapshot expected{{"x.acrs", {'f', "new sidecar"}}, {"x.acrs.bak", {'f', "old sidecar"}}};
  EXPECT_EQ(Take(folder), expected);
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/x.acrs.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((folder + "/x.acrs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The copy is in place before the old file moves at all.
  int copyPlaced = 0;
  int oldKept = 0;
  for (const auto& op : layer.Record()) {
    if (op.To == folder + "/x.acrs.bak") copyPlaced = op.Number;
    // The old file may be set aside by a hard link or by a move, so both count. If neither is
    // found, oldKept stays 0 and the comparison below fails.
    if (op.Path == folder + "/x.acrs" && (op.Kind == fi::OpKind::Link || op.Kind == fi::OpKind::MoveNoReplace))
      oldKept = op.Number;
  }
  EXPECT_GT(copyPlaced, 0);
  EXPECT_LT(copyPlaced, oldKept);

  // A name taken meanwhile: refused, and nothing changes.
  const Snapshot before = Take(folder);
  try {
    // The first commit created x.acrs.bak, so the same extras now name a taken file. Overwriting
    // is on, but that covers the outputs and not the kept copies.
    CommitFiles({{folder + "/x.acrs", support::ToBytes("newer sidecar")}}, true, {}, support::RealFileSystem(), keep);
    ADD_FAILURE() << "no error";
  } catch (const support::IOException& e) {
    EXPECT_EQ(std::string(e.what()), kTargetAppeared + folder + "/x.acrs.bak");
  }
  EXPECT_EQ(Take(folder), before);
}

}  // namespace
}  // namespace session
