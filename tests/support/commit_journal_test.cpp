// The journal of a commit as outside input: torn, foreign, hostile or
// belonging to a live process, it never makes the recovery touch a file it
// should not. The kills of a real commit are in the session's commit tests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/CommitJournal.h"
#include "support/FaultInjection.h"
#include "support/FileWriter.h"
#include "support/Sha256.h"
#include "support/scratch_folder.h"

namespace support::journal_test {
namespace {

namespace cj = CommitJournal;
namespace fi = testing;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// FIPS 180-4 examples (and the empty message).
TEST(Sha256, StandardVectors) {
  EXPECT_EQ(Sha256::Hex(AsBytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256::Hex(AsBytes("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::Hex(AsBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million "a", fed in uneven pieces.
  Sha256 digest;
  const std::string piece(999, 'a');
  std::size_t fed = 0;
  while (fed + piece.size() <= 1000000) {
    digest.Add(AsBytes(piece));
    fed += piece.size();
  }
  digest.Add(AsBytes(std::string(1000000 - fed, 'a')));
  EXPECT_EQ(digest.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ProcessStartTime, OwnProcessHasOneAndAMissingProcessNone) {
  const auto own = cj::ProcessStartTime(::getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(cj::ProcessStartTime(::getpid()), own);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(cj::ProcessStartTime(child).has_value());
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename(); }

// The folder of one commit over an old data file and its sidecar.
struct Commit {
  std::string folder;
  std::vector<cj::FileEntry> files;
  std::vector<std::string> newContent;
  std::vector<cj::Fingerprint> ready;

  explicit Commit(std::string at) : folder(std::move(at)) {
    const std::vector<std::string> targets = {"a.csv", "a.csv.acrs"};
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const std::string target = folder + "/" + targets[i];
      files.push_back({targets[i], FileNameOf(FileWriter::TemporaryPathFor(target)),
                       FileNameOf(FileWriter::BackupPathFor(target)), i > 0});
      newContent.push_back("new " + targets[i] + "\n");
      ready.push_back({newContent[i].size(), Sha256::Hex(AsBytes(newContent[i]))});
      WriteBytes(target, "old " + targets[i] + "\n");
      WriteBytes(Path(files[i].Temporary), newContent[i]);
    }
    // Names of the same shape that no journal lists.
    WriteBytes(folder + "/.a.csv.0123456789abcdef0123456789abcdef.tmp", "look-alike temporary");
    WriteBytes(folder + "/.a.csv.0123456789abcdef0123456789abcdef.bak", "look-alike backup");
    WriteBytes(folder + "/other.txt", "unrelated");
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string JournalPath() const {
    return folder + "/.a.csv.00000000000000000000000000000001.journal";
  }

  std::string Text(std::uint64_t pid, std::uint64_t start, bool withReady = true) const {
    return cj::HeaderText(pid, start, files) + (withReady ? cj::ReadyText(ready) : "");
  }
};

using Listing = std::map<std::string, std::string>;  // name -> content ("->" and target for a link)

Listing Take(const std::string& folder) {
  Listing listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (entry.is_symlink()) {
      listing[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      listing[name] = "(folder)";
    } else {
      listing[name] = ReadBytes(entry.path());
    }
  }
  return listing;
}

// A process id that no process has: a child that has ended.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::vector<std::string> RecoverWithLog(const std::string& folder) {
  std::vector<std::string> log;
  cj::Recover(folder, RealFileSystem(), [&](const std::string& line) { log.push_back(line); });
  return log;
}

TEST(CommitJournal, JournalOfALiveProcessIsLeftAlone) {
  ScratchFolder scratch;
  const Commit commit(scratch.Path());
  const std::uint64_t start = cj::ProcessStartTime(::getpid()).value();
  WriteBytes(commit.JournalPath(), commit.Text(::getpid(), start));
  const Listing before = Take(scratch.Path());
  EXPECT_TRUE(RecoverWithLog(scratch.Path()).empty());
  EXPECT_EQ(Take(scratch.Path()), before);
}

// The same process id with another start time is a process that ended; its
// id was given to another. Its ready commit is finished.
TEST(CommitJournal, ReusedProcessIdIsNotAlive) {
  ScratchFolder scratch;
  const Commit commit(scratch.Path());
  const std::uint64_t start = cj::ProcessStartTime(::getpid()).value();
  WriteBytes(commit.JournalPath(), commit.Text(::getpid(), start + 1));
  Listing expected = Take(scratch.Path());
  const auto log = RecoverWithLog(scratch.Path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            std::string(cj::kFinished) + commit.Path("a.csv") + "・" + commit.Path("a.csv.acrs"));
  expected.erase(FileNameOf(commit.JournalPath()));
  for (std::size_t i = 0; i < commit.files.size(); ++i) {
    expected.erase(commit.files[i].Temporary);
    expected[commit.files[i].Target] = commit.newContent[i];
  }
  EXPECT_EQ(Take(scratch.Path()), expected);
}

TEST(CommitJournal, UnreadyJournalIsUndone) {
  ScratchFolder scratch;
  const Commit commit(scratch.Path());
  WriteBytes(commit.JournalPath(), commit.Text(DeadPid(), 1, false));
  Listing expected = Take(scratch.Path());
  const auto log = RecoverWithLog(scratch.Path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            std::string(cj::kUndone) + commit.Path("a.csv") + "・" + commit.Path("a.csv.acrs"));
  expected.erase(FileNameOf(commit.JournalPath()));
  for (const auto& file : commit.files) expected.erase(file.Temporary);
  EXPECT_EQ(Take(scratch.Path()), expected);
}

// A journal of a real commit, cut at every length: whatever is left of it,
// the targets, the look-alikes and every other file stay as they are. Cut
// inside its first line it cannot be told from one being written and stays;
// cut later it is removed, with one line in the log.
TEST(CommitJournal, TornJournalAtEveryLengthTouchesNoFile) {
  ScratchFolder scratch;
  const std::string folder = scratch.Path();
  WriteBytes(folder + "/a.csv", "old data");
  WriteBytes(folder + "/a.csv.acrs", "old sidecar");
  WriteBytes(folder + "/.a.csv.0123456789abcdef0123456789abcdef.tmp", "look-alike");
  // The journal as a commit wrote it, taken in a child at its first move and
  // that move failed, so the child's commit rolled back and its process ended.
  const std::string captured = folder + "/captured";
  const int status = fi::RunInChild([&] {
    fi::FaultInjectingFileSystem layer;
    layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::Link; },
               .Hook =
                   [&](const fi::Operation&) {
                     for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                       if (entry.path().extension() == ".journal")
                         std::filesystem::copy_file(entry.path(), captured);
                     }
                   },
               .Error = EIO});
    cj::Writer journal(folder,
                       {{"a.csv", ".a.csv.11111111111111111111111111111111.tmp",
                         ".a.csv.22222222222222222222222222222222.bak", false}},
                       layer);
    FileWriter::StageAt(folder + "/.a.csv.11111111111111111111111111111111.tmp", folder + "/a.csv",
                        AsBytes("new data"), std::nullopt, layer);
    journal.Ready({{8, Sha256::Hex(AsBytes("new data"))}});
    try {
      cj::KeepOldUnder(layer, folder + "/a.csv",
                       folder + "/.a.csv.22222222222222222222222222222222.bak");
    } catch (const std::exception&) {
    }
    layer.Delete(folder + "/.a.csv.11111111111111111111111111111111.tmp");
    journal.Finish({});
  });
  ASSERT_TRUE(WIFEXITED(status));
  const std::string real = ReadBytes(captured);
  std::filesystem::remove(captured);
  ASSERT_EQ(cj::Parse(real)->Ready->size(), 1u);
  const std::size_t firstLine = real.find('\n') + 1;

  const std::string journalPath = folder + "/.a.csv.33333333333333333333333333333333.journal";
  const Listing before = Take(folder);
  for (std::size_t length = 0; length < real.size(); ++length) {
    SCOPED_TRACE(length);
    WriteBytes(journalPath, real.substr(0, length));
    const auto log = RecoverWithLog(folder);
    Listing expected = before;
    if (length < firstLine) {
      expected[FileNameOf(journalPath)] = real.substr(0, length);
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
    }
    EXPECT_EQ(Take(folder), expected);
    std::filesystem::remove(journalPath);
  }
}

// Every fault of a journal as outside input: left in place with one warning,
// and no file touched.
TEST(CommitJournal, BadJournalsAreLeftInPlaceWithOneWarning) {
  const pid_t dead = DeadPid();
  struct Case {
    const char* name;
    std::function<void(Commit& commit)> make;
  };
  const auto write = [](const Commit& commit, const std::string& text) {
    WriteBytes(commit.JournalPath(), text);
  };
  const auto withFiles = [&](Commit& commit, std::vector<cj::FileEntry> files) {
    commit.files = std::move(files);
    write(commit, commit.Text(dead, 1));
  };
  const std::string hex32(32, 'a');
  const Case cases[] = {
      {"a target in the parent folder",
       [&](Commit& c) {
         withFiles(c, {{"../a.csv", c.files[0].Temporary, c.files[0].Backup, false}, c.files[1]});
       }},
      {"a target that is the parent folder",
       [&](Commit& c) {
         withFiles(c, {{"..", c.files[0].Temporary, c.files[0].Backup, false}, c.files[1]});
       }},
      {"a temporary in a subfolder",
       [&](Commit& c) {
         withFiles(c, {{"a.csv", "sub/." + hex32 + ".tmp", c.files[0].Backup, false}, c.files[1]});
       }},
      {"a temporary not named as one",
       [&](Commit& c) {
         withFiles(c, {{"a.csv", "other.txt", c.files[0].Backup, false}, c.files[1]});
       }},
      {"a line whose checksum fails",
       [&](Commit& c) {
         std::string text = c.Text(dead, 1);
         text[text.find("file ") + 5] = 'X';
         write(c, text);
       }},
      {"a line after the ready line",
       [&](Commit& c) { write(c, c.Text(dead, 1) + cj::ReadyText(c.ready)); }},
      {"an unknown version",
       [&](Commit& c) {
         std::string text = c.Text(dead, 1);
         const std::string header = text.substr(0, text.find('\n'));
         const std::string payload = header.substr(0, header.rfind(' '));
         std::string changed = payload;
         changed.replace(changed.find(" 1 "), 3, " 2 ");
         write(c, changed + " " + Sha256::Hex(AsBytes(changed)) + "\n" +
                      text.substr(text.find('\n') + 1));
       }},
      {"a journal larger than 1 MiB",
       [&](Commit& c) { write(c, c.Text(dead, 1) + std::string(cj::kMaxBytes, 'x')); }},
      {"a journal that is a link",
       [&](Commit& c) {
         WriteBytes(c.Path("elsewhere"), c.Text(dead, 1));
         ASSERT_EQ(::symlink("elsewhere", c.JournalPath().c_str()), 0);
       }},
      {"a journal that is a folder",
       [&](Commit& c) { std::filesystem::create_directory(c.JournalPath()); }},
      {"a temporary that is a link",
       [&](Commit& c) {
         std::filesystem::remove(c.Path(c.files[0].Temporary));
         ASSERT_EQ(::symlink("other.txt", c.Path(c.files[0].Temporary).c_str()), 0);
         write(c, c.Text(dead, 1, false));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Commit commit(scratch.Path());
    c.make(commit);
    const Listing before = Take(scratch.Path());
    const auto log = RecoverWithLog(scratch.Path());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with(std::string(cj::kRefused) + commit.JournalPath() + "（"))
        << log[0];
    EXPECT_EQ(Take(scratch.Path()), before);
  }
}

// Another user's journal, or a journal naming another user's temporary, in
// a folder both may write to.
TEST(CommitJournal, OtherUsersFilesAreNeverActedOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  for (const bool journalOfOther : {true, false}) {
    SCOPED_TRACE(journalOfOther ? "journal" : "temporary");
    ScratchFolder scratch;
    const Commit commit(scratch.Path());
    WriteBytes(commit.JournalPath(), commit.Text(DeadPid(), 1));
    const std::string given = journalOfOther ? commit.JournalPath() : commit.Path(commit.files[1].Temporary);
    ASSERT_EQ(::chown(given.c_str(), 65534, 65534), 0);
    const Listing before = Take(scratch.Path());
    const auto log = RecoverWithLog(scratch.Path());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with(std::string(cj::kRefused) + commit.JournalPath())) << log[0];
    EXPECT_EQ(Take(scratch.Path()), before);
  }
}

TEST(CommitJournal, NamesWithBlanksAndLineFeedsTravelWhole) {
  const std::vector<cj::FileEntry> files = {
      {"a b%\n\t.csv", ".a b%\n\t.csv." + std::string(32, 'c') + ".tmp",
       ".x." + std::string(32, 'd') + ".bak", false},
      {"日本語.acrs", ".日本語.acrs." + std::string(32, 'e') + ".tmp",
       ".y." + std::string(32, 'f') + ".bak", true}};
  const auto journal = cj::Parse(cj::HeaderText(7, 8, files));
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->Pid, 7u);
  EXPECT_EQ(journal->StartTime, 8u);
  EXPECT_EQ(journal->Files, files);
  EXPECT_FALSE(journal->Ready.has_value());
}

// A kept copy and a withdrawn sidecar travel with their kinds; the ready line
// has a fingerprint for every file with a temporary, the withdrawn one none.
TEST(CommitJournal, KeptCopiesAndWithdrawnSidecarsTravelWhole) {
  const std::string hex(32, 'a');
  const std::vector<cj::FileEntry> files = {
      {"a.csv", ".a.csv." + hex + ".tmp", ".a.csv." + hex + ".bak", false, false},
      {"a.csv.bak", ".a.csv.bak." + hex + ".tmp", ".a.csv.bak." + hex + ".bak", false, true},
      {"a.csv.acrs", "", ".a.csv.acrs." + hex + ".bak", true, false}};
  const std::vector<cj::Fingerprint> ready = {{3, std::string(64, 'b')}, {4, std::string(64, 'c')}};
  const auto journal = cj::Parse(cj::HeaderText(7, 8, files) + cj::ReadyText(ready));
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->Files, files);
  EXPECT_TRUE(journal->Files[2].Withdrawn());
  ASSERT_TRUE(journal->Ready.has_value());
  EXPECT_EQ(*journal->Ready, ready);

  // One fingerprint per file, the withdrawn one included, is not a ready line.
  const std::vector<cj::Fingerprint> tooMany = {ready[0], ready[1], {5, std::string(64, 'd')}};
  EXPECT_THROW(cj::Parse(cj::HeaderText(7, 8, files) + cj::ReadyText(tooMany)), std::runtime_error);
  // A withdrawn sidecar names no temporary.
  std::string text = cj::HeaderText(7, 8, files);
  const std::string withdrawnLine = text.substr(text.rfind("file withdrawn"));
  const std::string payload = withdrawnLine.substr(0, withdrawnLine.rfind(' '));
  std::string forged = payload;
  forged.replace(forged.find(" - "), 3, " .a.csv.acrs." + hex + ".tmp ");
  text.replace(text.rfind("file withdrawn"), std::string::npos,
               forged + " " + Sha256::Hex(AsBytes(forged)) + "\n");
  EXPECT_THROW(cj::Parse(text), std::runtime_error);
}

}  // namespace
}  // namespace support::journal_test
