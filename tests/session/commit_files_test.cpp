/*
 * Tests how CommitFiles puts several files in place as one unit, and the helpers and file system
 * layer beneath it. A typical test prepares a folder, takes a snapshot, commits through a
 * FaultInjectingFileSystem and compares the folder, the error and the log with what is expected.
 * That layer records the operations in order and can inject an error or run a hook at a chosen
 * one, which lets a test change the folder in the middle of a commit. The fixture's Commit hands
 * errors back as pointers, which MessageOf and CodeOf unpack. The last tests call TryIo, the name
 * makers and the POSIX moves directly.
 */
#include "session/CommitFiles.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>

#include "commit_fixture.h"
#include "support/FaultInjection.h"
#include "support/FileWriter.h"
#include "support/FileAccessGuard.h"
#include "support/IOException.h"

namespace session {
namespace {

namespace fi = support::testing;
using namespace session::testfixture;
using support::IOException;

class CommitFilesTest : public ::testing::Test {
 protected:
  // The hook is shared by the whole process and the tests' hooks capture locals by reference, so
  // one left set would run in later tests with dangling references.
  void TearDown() override { support::FileAccessGuard::SetHook(nullptr); }

  // The lines gather in one log for the whole test; a test that commits in a loop and expects
  // lines must clear it between rounds.
  LogFunction Logger() {
    return [this](const std::string& line) { log.push_back(line); };
  }

  // Runs the commit and returns the error it raised, if any.
  std::exception_ptr Commit(const std::vector<OutputFile>& files, bool overwrite, support::FileSystem& layer) {
    try {
      CommitFiles(files, overwrite, Logger(), layer);
    } catch (...) {
      // Keeps the original exception object, so its exact type and an error nested in it can still
      // be examined.
      return std::current_exception();
    }
    return nullptr;
  }

  Folders folders;
  std::vector<std::string> log;
};

// Strict about the type: a standard exception that is not an E comes back with a prefix, so a
// comparison with the expected message fails and shows what was thrown instead.
template <typename E>
std::string MessageOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
  return "no error";
}

// 0 stands both for no error and for an error that carries no code, so compare it only with a
// nonzero errno.
int CodeOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code().value();
  } catch (...) {
  }
  return 0;
}

std::vector<fi::Operation> OfKind(const fi::FaultInjectingFileSystem& layer, fi::OpKind kind) {
  std::vector<fi::Operation> found;
  for (const auto& op : layer.Record()) {
    if (op.Kind == kind) found.push_back(op);
  }
  return found;
}

// The number of the first operation of the kind whose destination (for a
// move) or path is the given one; 0 when there is none.
int NumberOf(const fi::FaultInjectingFileSystem& layer, fi::OpKind kind, const std::string& path) {
  // Operation numbers start at 1, which leaves 0 free for "none". In a chain of less-than checks a
  // missing step therefore fails by itself: 3 < 0 is false.
  for (const auto& op : layer.Record()) {
    if (op.Kind == kind && (op.To.empty() ? op.Path : op.To) == path) return op.Number;
  }
  return 0;
}

// The .tmp ending sets a placement apart from other moves; moving an old file aside has the target
// as its source, not its destination.
bool IsPlacement(const fi::Operation& op, const std::string& target) {
  return op.Kind == fi::OpKind::MoveNoReplace && op.To == target && op.Path.ends_with(".tmp");
}

// --- Success ---------------------------------------------------------------

// Every temporary and backup is named for its target in its folder, all names
// differ, each temporary is created, written, synced and closed before it is
// moved into place, and the folder is synced after the last placement and
// before the first backup is deleted.
void ExpectSoundRecord(const fi::FaultInjectingFileSystem& layer, const std::string& folder,
                       std::array<bool, 3> present) {
  // Collects the temporaries and backups over all three targets, so that a name used twice shows
  // up in the final count.
  std::set<std::string> names;
  int lastPlacement = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string target = Target(folder, i);
    std::vector<fi::Operation> creations;
    for (const auto& op : OfKind(layer, fi::OpKind::Create)) {
      if (IsReplacementOf(FileNameOf(op.Path), kNames[i], "tmp")) creations.push_back(op);
    }
    // Must stop here on a mismatch, since creations[0] is read next. Being an ASSERT in a helper,
    // it leaves only this function, not the calling test.
    ASSERT_EQ(creations.size(), 1u) << target;
    const std::string temporary = creations[0].Path;
    // A rename cannot cross file systems, so the temporary has to lie in the target's own folder.
    EXPECT_EQ(temporary, folder + "/" + FileNameOf(temporary));
    names.insert(temporary);
    const int create = creations[0].Number;
    const int write = NumberOf(layer, fi::OpKind::Write, temporary);
    const int sync = NumberOf(layer, fi::OpKind::SyncFile, temporary);
    const int close = NumberOf(layer, fi::OpKind::Close, temporary);
    const int place = NumberOf(layer, fi::OpKind::MoveNoReplace, target);
    EXPECT_LT(create, write);
    EXPECT_LT(write, sync);
    EXPECT_LT(sync, close);
    // Stays 0 when no placement is found, which makes the comparison with close below fail.
    int placement = 0;
    for (const auto& op : layer.Record()) {
      if (IsPlacement(op, target)) {
        EXPECT_EQ(op.Path, temporary);
        placement = op.Number;
      }
    }
    // The bytes must be synced and the file closed before it gets the target's name; otherwise a
    // crash could show an incomplete file there.
    EXPECT_LT(close, placement);
    lastPlacement = std::max(lastPlacement, placement);

    int backups = 0;
    for (const auto& op : OfKind(layer, fi::OpKind::MoveNoReplace)) {
      if (op.Path != target) continue;
      ++backups;
      EXPECT_TRUE(IsReplacementOf(FileNameOf(op.To), kNames[i], "bak")) << op.To;
      EXPECT_EQ(op.To, folder + "/" + FileNameOf(op.To));
      // Placing does not replace, so the old file has to be out of the way first.
      EXPECT_LT(op.Number, placement);
      names.insert(op.To);
    }
    EXPECT_EQ(backups, present[i] ? 1 : 0);
    (void)place;
  }
  const int folderSync = NumberOf(layer, fi::OpKind::SyncFolder, folder);
  // Syncing the folder makes the renames durable. If a backup were deleted earlier, a power cut
  // could lose the old file before the new name had reached the disk.
  EXPECT_GT(folderSync, lastPlacement);
  for (const auto& op : OfKind(layer, fi::OpKind::Delete)) EXPECT_GT(op.Number, folderSync);
  // One deletion per old file and no more: the temporaries disappear by being moved, not deleted.
  EXPECT_EQ(OfKind(layer, fi::OpKind::Delete).size(),
            static_cast<std::size_t>(std::count(present.begin(), present.end(), true)));
  // Three temporaries plus one backup per old file; for {false, true, false} that is 3 + 1 = 4
  // different names.
  EXPECT_EQ(names.size(), 3u + static_cast<std::size_t>(std::count(present.begin(), present.end(), true)));
}

TEST_F(CommitFilesTest, ReplacesEveryTargetAndLeavesNothingBehind) {
  const std::array<bool, 3> cases[] = {{true, true, true}, {false, false, false}, {false, true, false}};
  for (const auto present : cases) {
    const std::string folder = folders.Fresh();
    SCOPED_TRACE(folder);
    Prepare(folder, present);
    const Snapshot before = Take(folder);
    // A new layer for each round, since the checks on the record expect the operations of a single
    // commit.
    fi::FaultInjectingFileSystem layer;
    ASSERT_EQ(Commit(Outputs(folder), true, layer), nullptr);
    EXPECT_EQ(Take(folder), WithNewBytes(before)) << Describe(Take(folder));
    EXPECT_TRUE(log.empty());
    ExpectSoundRecord(layer, folder, present);
  }
}

TEST_F(CommitFilesTest, SecondCommitReplacesTheFirst) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {false, false, false});
  const Snapshot before = Take(folder);
  ASSERT_EQ(Commit(Outputs(folder), true, support::RealFileSystem()), nullptr);
  std::vector<OutputFile> second;
  // Contents that differ from those of the first commit, so files left over from it cannot pass
  // for the result.
  for (int i = 0; i < 3; ++i) second.push_back({Target(folder, i), support::ToBytes("second " + kNames[i])});
  fi::FaultInjectingFileSystem layer;
  ASSERT_EQ(Commit(second, true, layer), nullptr);
  Snapshot expected = before;
  for (int i = 0; i < 3; ++i) expected[kNames[i]] = {'f', "second " + kNames[i]};
  EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
  EXPECT_TRUE(log.empty());
  // All three count as present now, because the first commit created them; three backups must
  // appear and go again.
  ExpectSoundRecord(layer, folder, {true, true, true});
}

TEST_F(CommitFilesTest, EmptyContentAndBareFileNames) {
  const std::string folder = folders.Fresh();
  const auto home = std::filesystem::current_path();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  fi::FaultInjectingFileSystem layer;
  const auto error = Commit({{"empty.csv", {}}}, true, layer);
  // Goes back before the assertions: a failing ASSERT returns at once and would leave later tests
  // running in the scratch folder.
  std::filesystem::current_path(home);
  ASSERT_EQ(error, nullptr) << MessageOf<std::system_error>(error);
  EXPECT_EQ(Take(folder), (Snapshot{{"empty.csv", {'f', ""}}}));
  // A bare file name means the current folder, synced as ".". The target was absent, so there is
  // no backup to delete and the sync is the last operation; its number equals the count.
  EXPECT_EQ(NumberOf(layer, fi::OpKind::SyncFolder, "."), layer.Count());
}

// --- Folders at targets ---------------------------------------------------

TEST_F(CommitFilesTest, FolderAtTargetStopsBeforeAnythingIsWritten) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, false, true});
  // The folder sits at the middle target, so the target before it has nothing wrong and must still
  // be left alone.
  std::filesystem::create_directory(Target(folder, 1));
  WriteBytes(Target(folder, 1) + "/inner.txt", "inner");
  const Snapshot before = Take(folder);
  fi::FaultInjectingFileSystem layer;
  const auto error = Commit(Outputs(folder), true, layer);
  EXPECT_EQ(MessageOf<IOException>(error), "同じ名前のフォルダがあるので書けません: " + Target(folder, 1));
  EXPECT_EQ(Take(folder), before);
  // Only looking is allowed before the refusal; a Create here would mean that targets are checked
  // one by one between writes.
  for (const auto& op : layer.Record()) {
    EXPECT_TRUE(op.Kind == fi::OpKind::Stat || op.Kind == fi::OpKind::Lstat) << fi::OpName(op.Kind);
  }
}

TEST_F(CommitFilesTest, PathsThatCanOnlyNameAFolderAreRefused) {
  const std::string folder = folders.Fresh();
  // The ending alone decides: the two paths with "missing" name nothing that exists, yet they are
  // refused with the same message.
  for (const std::string& path : {folder + "/", folder + "/missing/", folder + "/missing/.", folder + "/.."}) {
    fi::FaultInjectingFileSystem layer;
    const auto error = Commit({{path, support::ToBytes("x")}}, true, layer);
    EXPECT_EQ(MessageOf<IOException>(error), "同じ名前のフォルダがあるので書けません: " + path);
    EXPECT_TRUE(OfKind(layer, fi::OpKind::Create).empty());
  }
  EXPECT_TRUE(Take(folder).empty());
}

TEST_F(CommitFilesTest, FolderAppearingAfterTheFirstTestIsNeverMovedAside) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, false, true});
  const Snapshot before = Take(folder);
  fi::FaultInjectingFileSystem layer;
  const std::string t2 = Target(folder, 1);
  // The hook runs before the operation it matches. The first round of tests has passed by then,
  // and this Lstat is the one that meets the new folder.
  layer.Add({.When = [&](const fi::Operation& op) { return op.Kind == fi::OpKind::Lstat && op.Path == t2; },
             .Hook =
                 [&](const fi::Operation&) {
                   std::filesystem::create_directory(t2);
                   WriteBytes(t2 + "/inner.txt", "inner");
                 }});
  const auto error = Commit(Outputs(folder), true, layer);
  EXPECT_EQ(MessageOf<IOException>(error), "同じ名前のフォルダがあるので書けません: " + t2);
  Snapshot expected = before;
  // A folder's entry lists the names in it. It stays where it appeared, while the files at the
  // other two targets keep their old bytes.
  expected[kNames[1]] = {'d', "inner.txt\n"};
  EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
  EXPECT_EQ(ReadBytes(t2 + "/inner.txt"), "inner");
}

// --- Overwrite off and intruders --------------------------------------------

TEST_F(CommitFilesTest, ExistingTargetWithOverwriteOffUndoesEarlierPlacements) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {false, true, false});
  const Snapshot before = Take(folder);
  fi::FaultInjectingFileSystem layer;
  const auto error = Commit(Outputs(folder), false, layer);
  EXPECT_EQ(MessageOf<IOException>(error),
            "書き出しの間に同じ名前のファイルができたので書きませんでした: " + Target(folder, 1));
  // Target 0 was absent at the start, so undoing its placement means removing it again; the file
  // at target 1 was never moved.
  EXPECT_EQ(Take(folder), before) << Describe(Take(folder));
  // T1 had been placed before the refusal.
  EXPECT_NE(NumberOf(layer, fi::OpKind::MoveNoReplace, Target(folder, 0)), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(CommitFilesTest, IntruderAppearingAtAnAbsentTargetKeepsItsBytes) {
  // Overwriting makes no difference here: permission to replace covers a file seen beforehand, not
  // one that turns up at a name found absent.
  for (const bool overwrite : {true, false}) {
    const std::string folder = folders.Fresh();
    Prepare(folder, {false, true, true});
    const Snapshot before = Take(folder);
    const std::string t1 = Target(folder, 0);
    fi::FaultInjectingFileSystem layer;
    // Writes the file just before the move into place, the latest moment at which another program
    // could get in.
    layer.Add({.When = [&](const fi::Operation& op) { return IsPlacement(op, t1); },
               .Hook = [&](const fi::Operation&) { WriteBytes(t1, "intruder"); }});
    const auto error = Commit(Outputs(folder), overwrite, layer);
    EXPECT_EQ(CodeOf(error), EEXIST);
    EXPECT_EQ(MessageOf<std::system_error>(error), SystemText(EEXIST, t1));
    Snapshot expected = before;
    // The undo may remove only what the commit itself placed, so the foreign file survives
    // although it has a target's name.
    expected[kNames[0]] = {'f', "intruder"};
    EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
  }
}

// --- Symbolic links -----------------------------------------------------------

TEST_F(CommitFilesTest, LinkAtTargetIsReplacedWithoutTouchingItsTarget) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {false, true, true});
  WriteBytes(folder + "/f.txt", "the linked file");
  // The link is relative, so it leads to f.txt in the same folder. The commit has to move the link
  // itself aside; writing through it would change f.txt.
  ASSERT_EQ(::symlink("f.txt", Target(folder, 0).c_str()), 0);
  const Snapshot before = Take(folder);
  ASSERT_EQ(Commit(Outputs(folder), true, support::RealFileSystem()), nullptr);
  EXPECT_EQ(Take(folder), WithNewBytes(before));
  EXPECT_EQ(ReadBytes(folder + "/f.txt"), "the linked file");
}

TEST_F(CommitFilesTest, LinkAtTargetComesBackAfterAFailure) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {false, true, true});
  WriteBytes(folder + "/f.txt", "the linked file");
  ASSERT_EQ(::symlink("f.txt", Target(folder, 0).c_str()), 0);
  const Snapshot before = Take(folder);
  const std::string t3 = Target(folder, 2);
  fi::FaultInjectingFileSystem layer;
  // Fails the last placement, when the link has already been moved aside and a new file stands in
  // its place.
  layer.Add({.When = [&](const fi::Operation& op) { return IsPlacement(op, t3); }, .Error = EIO});
  const auto error = Commit(Outputs(folder), true, layer);
  EXPECT_EQ(MessageOf<std::system_error>(error), SystemText(EIO, t3));
  EXPECT_EQ(Take(folder), before) << Describe(Take(folder));
  // Compares the link's own text, which a copy of the linked file could not satisfy.
  EXPECT_EQ(std::filesystem::read_symlink(Target(folder, 0)), "f.txt");
}

TEST_F(CommitFilesTest, DanglingLinkCountsAsPresent) {
  {
    const std::string folder = folders.Fresh();
    Prepare(folder, {false, false, false});
    // Following this link finds nothing, so a presence test that follows links would call the
    // target absent, and the move into place would then fail with EEXIST.
    ASSERT_EQ(::symlink("missing.txt", Target(folder, 0).c_str()), 0);
    const Snapshot before = Take(folder);
    ASSERT_EQ(Commit(Outputs(folder), true, support::RealFileSystem()), nullptr);
    EXPECT_EQ(Take(folder), WithNewBytes(before));
  }
  {
    const std::string folder = folders.Fresh();
    Prepare(folder, {false, false, false});
    ASSERT_EQ(::symlink("missing.txt", Target(folder, 0).c_str()), 0);
    const Snapshot before = Take(folder);
    // With overwriting off the link is refused just like an ordinary file and is neither replaced
    // nor removed.
    const auto error = Commit(Outputs(folder), false, support::RealFileSystem());
    EXPECT_EQ(MessageOf<IOException>(error),
              "書き出しの間に同じ名前のファイルができたので書きませんでした: " + Target(folder, 0));
    EXPECT_EQ(Take(folder), before);
  }
}

TEST_F(CommitFilesTest, LinkPlantedAtATemporaryNameIsNeverFollowed) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, true, true});
  WriteBytes(folder + "/f.txt", "the linked file");
  const Snapshot before = Take(folder);
  std::string planted;
  fi::FaultInjectingFileSystem layer;
  // At the second creation, so that the first temporary is removed again too.
  layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::Create && op.Path.find(".a_ccq.csv.") != std::string::npos; },
             .Hook =
                 [&](const fi::Operation& op) {
                   // The hidden name differs on each run, so it can be learned only from the
                   // operation about to use it.
                   planted = op.Path;
                   ASSERT_EQ(::symlink("f.txt", op.Path.c_str()), 0);
                 }});
  const auto error = Commit(Outputs(folder), true, layer);
  // If the hook never fired, the remaining checks would say nothing about planted links.
  ASSERT_FALSE(planted.empty());
  EXPECT_EQ(MessageOf<std::system_error>(error), SystemText(EEXIST, Target(folder, 1)));
  Snapshot expected = before;
  // The link stays because the commit did not make it; cleaning up by name alone would delete
  // something foreign.
  expected[FileNameOf(planted)] = {'l', "f.txt"};
  EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
}

// --- Restore failures ---------------------------------------------------------

TEST_F(CommitFilesTest, FailedRestoreNamesWhereTheOldFileStayed) {
  struct Case {
    std::vector<int> failingRestores;  // targets whose restore fails
  };
  // One failed restore, then two, which also shows how the message joins its parts with "・".
  const Case cases[] = {{{1}}, {{0, 1}}};
  for (const auto& c : cases) {
    // Both rounds write to the same log, and each expects exactly one line.
    log.clear();
    const std::string folder = folders.Fresh();
    Prepare(folder, {true, true, true});
    const Snapshot before = Take(folder);
    const std::string t3 = Target(folder, 2);
    fi::FaultInjectingFileSystem layer;
    // Breaks the commit at the last placement, so that the old files at targets 0 and 1 have to be
    // moved back.
    layer.Add({.When = [&](const fi::Operation& op) { return IsPlacement(op, t3); }, .Error = EIO});
    for (const int i : c.failingRestores) {
      const std::string target = Target(folder, i);
      // Captures target by value: the condition runs during the commit, after this loop variable
      // is gone.
      layer.Add({.When = [target](const fi::Operation& op) { return op.Kind == fi::OpKind::MoveReplace && op.To == target; },
                 .Error = EIO});
    }
    const auto error = Commit(Outputs(folder), true, layer);

    const std::string first = SystemText(EIO, t3);
    std::string expected = first + "。元のファイルを戻せませんでした: ";
    Snapshot expectedFolder = before;
    for (std::size_t n = 0; n < c.failingRestores.size(); ++n) {
      const int i = c.failingRestores[n];
      const std::string target = Target(folder, i);
      std::string backup;
      // The backup's name is not predictable, so it is read from the move that took the old file
      // away from the target.
      for (const auto& op : layer.Record()) {
        if (op.Kind == fi::OpKind::MoveNoReplace && op.Path == target) backup = op.To;
      }
      ASSERT_FALSE(backup.empty());
      if (n > 0) expected += "・";
      expected += target + " は " + backup + " に残っています（" + SystemText(EIO, target) + "）";
      // A target whose restore failed ends up absent, with its old bytes under the backup name.
      // Target 2 must be back in both rounds.
      expectedFolder.erase(kNames[i]);
      expectedFolder[FileNameOf(backup)] = {'f', Old(i)};
    }
    EXPECT_EQ(MessageOf<IOException>(error), expected);
    EXPECT_EQ(log, std::vector<std::string>{"❌ " + expected});
    EXPECT_EQ(Take(folder), expectedFolder) << Describe(Take(folder));
    // The first error rides along unchanged.
    try {
      // The IOException is the outer error. rethrow_if_nested throws the one inside it, so
      // reaching the line after it means nothing was nested.
      std::rethrow_exception(error);
    } catch (const IOException& outer) {
      try {
        std::rethrow_if_nested(outer);
        ADD_FAILURE() << "no nested error";
      } catch (const std::system_error& inner) {
        EXPECT_EQ(inner.code().value(), EIO);
        EXPECT_EQ(std::string(inner.what()), first);
      }
    }
  }
}

TEST_F(CommitFilesTest, PathNamedTwiceGetsItsOldestContentBack) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, true, false});
  const Snapshot before = Take(folder);
  const std::string t1 = Target(folder, 0);
  const std::string t2 = Target(folder, 1);
  fi::FaultInjectingFileSystem layer;
  layer.Add({.When = [&](const fi::Operation& op) { return IsPlacement(op, t2); }, .Error = EIO});
  // By the second entry the path already holds "first". The undo has to end with the backup of the
  // original bytes; ending with "first" would leave content that was not there before the commit.
  const auto error = Commit({{t1, support::ToBytes("first")}, {t1, support::ToBytes("second")}, {t2, support::ToBytes("x")}},
                            true, layer);
  EXPECT_EQ(MessageOf<std::system_error>(error), SystemText(EIO, t2));
  EXPECT_EQ(Take(folder), before) << Describe(Take(folder));
}

// --- The guard ------------------------------------------------------------------

TEST_F(CommitFilesTest, GuardSeesEveryTargetBeforeAnythingIsCreated) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, false, true});
  fi::FaultInjectingFileSystem layer;
  std::vector<std::string> seen;
  // The lambda sees the layer by reference, so on each call it can check that no temporary has
  // been created up to that moment.
  support::FileAccessGuard::SetHook([&](const std::string& path, bool isWrite) {
    EXPECT_TRUE(isWrite);
    EXPECT_TRUE(OfKind(layer, fi::OpKind::Create).empty());
    seen.push_back(path);
  });
  ASSERT_EQ(Commit(Outputs(folder), true, layer), nullptr);
  // Each target is reported once, in the order of the list.
  EXPECT_EQ(seen, (std::vector<std::string>{Target(folder, 0), Target(folder, 1), Target(folder, 2)}));
}

TEST_F(CommitFilesTest, GuardRefusalReachesTheCallerUnchanged) {
  // A type that CommitFiles cannot know; finding it by MessageOf<Refused> shows that the error was
  // neither wrapped nor translated.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, false, true});
  const Snapshot before = Take(folder);
  const std::string t2 = Target(folder, 1);
  support::FileAccessGuard::SetHook([&](const std::string& path, bool) {
    if (path == t2) throw Refused("outside the allowed folders: " + path);
  });
  fi::FaultInjectingFileSystem layer;
  const auto error = Commit(Outputs(folder), true, layer);
  EXPECT_EQ(MessageOf<Refused>(error), "outside the allowed folders: " + t2);
  // Not even a Stat takes place, although the guard accepted target 0: all paths go past the guard
  // before the first operation.
  EXPECT_EQ(layer.Count(), 0);
  EXPECT_EQ(Take(folder), before);
}

// --- Permissions ------------------------------------------------------------------

TEST_F(CommitFilesTest, ReadOnlyFolderRefusesTheTemporaryWithAccessDenied) {
  const std::string folder = folders.Fresh();
  Prepare(folder, {true, true, false});
  const Snapshot before = Take(folder);
  // Lets the unprivileged user pass through the scratch folder; otherwise the refusal could come
  // from there and not from the folder under test.
  ASSERT_EQ(::chmod(folders.Scratch().Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root is not held back by permission bits, hence the drop in privileges. The result says which
  // check failed: 1 means the commit went through, 2 the wrong kind of error, 3 the wrong message,
  // and 0 that all is as expected.
  const auto result = support::testing::RunUnprivileged([&] {
    try {
      CommitFiles(Outputs(folder), true, {}, support::RealFileSystem());
      return 1;
    } catch (const std::system_error& e) {
      if (!IsAccessDenied(e) || e.code().value() != EACCES) return 2;
      // Told of the first target, whose temporary could not be made.
      if (std::string(e.what()) != SystemText(EACCES, Target(folder, 0))) return 3;
      return 0;
    }
  });
  ::chmod(folder.c_str(), 0755);
  // The folder's mode has been restored by now, so a skipped test leaves it writable as well.
  if (!result) GTEST_SKIP() << "cannot drop privileges to uid 65534";
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(Take(folder), before);
}

// --- TryIo and the error kinds ---------------------------------------------------

TEST(TryIo, ReturnsTheMessageOfIoErrorsOnly) {
  EXPECT_EQ(TryIo([] {}), std::nullopt);
  EXPECT_EQ(TryIo([] { throw IOException("読めません: x"); }), "読めません: x");
  const std::string denied = SystemText(EACCES, "/p/q");
  EXPECT_EQ(TryIo([] { throw std::system_error(EACCES, std::generic_category(), "/p/q"); }), denied);
  EXPECT_EQ(TryIo([] { throw std::system_error(EIO, std::generic_category(), "/p/q"); }), SystemText(EIO, "/p/q"));
  // Mistakes in the program are not turned into a message for the user; they pass through with
  // their own type.
  EXPECT_THROW(TryIo([] { throw std::logic_error("not initialised"); }), std::logic_error);
  EXPECT_THROW(TryIo([] { throw std::invalid_argument("bad"); }), std::invalid_argument);
}

TEST(TryIo, AccessDeniedIsEaccesOrEperm) {
  struct Case {
    int error;
    bool denied;
  };
  for (const Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{EIO, false}, Case{ENOENT, false}}) {
    EXPECT_EQ(IsAccessDenied(std::system_error(c.error, std::generic_category(), "p")), c.denied) << c.error;
  }
  // An IOException made from text alone is not taken for a denial.
  EXPECT_FALSE(IsAccessDenied(IOException("x")));
}

TEST(ReplacementNames, HiddenBesideTheTargetAndNeverRepeated) {
  std::set<std::string> names;
  for (int n = 0; n < 100; ++n) {
    const std::string temporary = support::FileWriter::TemporaryPathFor("/out/dir/a.csv");
    const std::string backup = support::FileWriter::BackupPathFor("/out/dir/a.csv");
    ASSERT_TRUE(temporary.starts_with("/out/dir/"));
    ASSERT_TRUE(backup.starts_with("/out/dir/"));
    // substr(9) cuts off "/out/dir/", which is nine characters long, and leaves the bare hidden
    // name.
    EXPECT_TRUE(IsReplacementOf(temporary.substr(9), "a.csv", "tmp")) << temporary;
    EXPECT_TRUE(IsReplacementOf(backup.substr(9), "a.csv", "bak")) << backup;
    names.insert(temporary);
    names.insert(backup);
  }
  // 100 rounds with two names each; a single repetition would make the set smaller.
  EXPECT_EQ(names.size(), 200u);
  EXPECT_TRUE(IsReplacementOf(support::FileWriter::TemporaryPathFor("a.csv"), "a.csv", "tmp"));
}

TEST_F(CommitFilesTest, LongestFileNamesStillCommit) {
  const std::string folder = folders.Fresh();
  // 255 bytes, the longest name the file system takes: 84 three-byte
  // characters and three bytes of extension.
  std::string name;
  for (int n = 0; n < 84; ++n) name += "測";
  name += ".sc";
  ASSERT_EQ(name.size(), 255u);
  const std::string target = folder + "/" + name;
  // An old file is needed so that a backup is made too: its hidden name must also fit within the
  // limit.
  WriteBytes(target, "old");
  fi::FaultInjectingFileSystem layer;
  ASSERT_EQ(Commit({{target, support::ToBytes("new")}}, true, layer), nullptr);
  EXPECT_EQ(Take(folder), (Snapshot{{name, {'f', "new"}}}));
  // Hidden names keep whole characters of the name's start: 72 of them fit.
  std::string kept;
  for (int n = 0; n < 72; ++n) kept += "測";
  const auto creations = OfKind(layer, fi::OpKind::Create);
  ASSERT_EQ(creations.size(), 1u);
  EXPECT_TRUE(IsReplacementOf(FileNameOf(creations[0].Path), kept, "tmp")) << creations[0].Path;
  // Dot, kept part, dot, 32 characters and ".tmp": 1 + 216 + 1 + 32 + 4 = 254 bytes. A 73rd
  // character would bring it to 257, over the limit of 255.
  EXPECT_EQ(FileNameOf(creations[0].Path).size(), 1 + kept.size() + 1 + 32 + 4);
}

// --- The real layer ------------------------------------------------------------------

TEST(PosixFileSystem, MovesWithoutReplacingAndNeverFollowsLinks) {
  Folders folders;
  const std::string folder = folders.Fresh();
  auto& layer = support::RealFileSystem();
  const auto at = [&](const std::string& name) { return folder + "/" + name; };
  WriteBytes(at("from"), "from");
  WriteBytes(at("taken"), "taken");
  // Names a file that does not exist, so code that follows links would take this name for free.
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(folder.c_str(), at("folder-link").c_str()), 0);

  for (const std::string name : {"taken", "dangling"}) {
    try {
      layer.MoveNoReplace(at("from"), at(name));
      ADD_FAILURE() << name;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EEXIST);
      // The message names the destination, the path that was taken, and not the source.
      EXPECT_EQ(std::string(e.what()), SystemText(EEXIST, at(name)));
    }
  }
  EXPECT_EQ(ReadBytes(at("from")), "from");
  EXPECT_EQ(ReadBytes(at("taken")), "taken");

  EXPECT_EQ(layer.Lstat(at("dangling"))->Kind, support::EntryKind::Link);
  EXPECT_EQ(layer.Lstat(at("taken"))->Kind, support::EntryKind::File);
  EXPECT_EQ(layer.Lstat(folder)->Kind, support::EntryKind::Folder);
  EXPECT_FALSE(layer.Lstat(at("missing")));
  EXPECT_EQ(layer.Stat(at("folder-link"))->Kind, support::EntryKind::Folder);
  // Stat follows the link and finds nothing, which counts as absent, whereas Lstat above reports
  // the link itself.
  EXPECT_FALSE(layer.Stat(at("dangling")));
  EXPECT_FALSE(layer.Stat(at("missing")));
  // The path leads through an ordinary file. That too is reported as absent and not thrown as an
  // error.
  EXPECT_FALSE(layer.Stat(at("taken/below")));
  // Had the creation followed the link, a file "nowhere" would now exist, which the next line
  // rules out.
  EXPECT_THROW(layer.CreateExclusive(at("dangling"), 0666), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(at("nowhere")));

  layer.MoveNoReplace(at("from"), at("moved"));
  EXPECT_EQ(ReadBytes(at("moved")), "from");
  EXPECT_FALSE(std::filesystem::exists(at("from")));
  layer.MoveReplace(at("moved"), at("taken"));
  EXPECT_EQ(ReadBytes(at("taken")), "from");
  EXPECT_THROW(layer.Delete(at("moved")), std::system_error);
  // System calls end a path at the NUL and would look up a shorter name, so such a path has to be
  // rejected. The NUL is added as a string of its own because a literal would be cut off there.
  EXPECT_THROW(layer.Lstat(at("nul") + std::string(1, '\0') + "x"), std::system_error);
}

TEST(PosixFileSystem, FallbackMovesNeverReplaceEither) {
  using Move = void (*)(const std::string&, const std::string&);
  // The result tells whether hard links could be used at all. It is checked here because the
  // common Move type returns nothing, and false would mean that no move was tested.
  const Move byLink = [](const std::string& from, const std::string& to) {
    // Every file system the tests run on has hard links.
    EXPECT_TRUE(support::PosixFileSystem::MoveByLink(from, to)) << to;
  };
  const Move afterTest = &support::PosixFileSystem::MoveAfterTest;
  Folders folders;
  for (const Move move : {byLink, afterTest}) {
    const std::string folder = folders.Fresh();
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    WriteBytes(at("from"), "from");
    WriteBytes(at("taken"), "taken");
    ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
    // Points at "from", which is moved first below, so the link dangles by the time it is moved; a
    // move that followed it would not find its file.
    ASSERT_EQ(::symlink("from", at("link").c_str()), 0);
    for (const std::string name : {"taken", "dangling"}) {
      try {
        move(at("from"), at(name));
        ADD_FAILURE() << name;
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
        EXPECT_EQ(std::string(e.what()), SystemText(EEXIST, at(name)));
      }
    }
    const Snapshot before = Take(folder);
    move(at("from"), at("moved"));
    move(at("link"), at("moved-link"));
    Snapshot expected = before;
    // The moved entries must equal the old ones in kind and content, so the link has to arrive as
    // a link with the same text.
    expected["moved"] = expected["from"];
    expected["moved-link"] = expected["link"];
    expected.erase("from");
    expected.erase("link");
    EXPECT_EQ(Take(folder), expected) << Describe(Take(folder));
  }
}

}  // namespace
}  // namespace session
