// The file-writing layer: what each kind of entry at a path gets, modes and
// links, exclusive creation, appending, and every operation failed or
// killed in turn.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/FaultInjection.h"
#include "support/FileWriter.h"
#include "support/IOException.h"
#include "support/scratch_folder.h"

namespace support {
namespace {

using support::testing::ModeOf;
using support::testing::NamesIn;
using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::UmaskScope;
using support::testing::WriteBytes;
namespace fi = support::testing;
using support::testing::IsTemporary;

// Use the result within the same expression: for a literal argument the std::string is a temporary
// that is gone when the statement ends.
BytesView View(const std::string& text) { return AsBytes(text); }

// Turns a missing exception into a text of its own, so one EXPECT_EQ checks both that the action
// threw and what it said. Anything thrown that is not a std::exception passes through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// lstat judges the entry itself, so a link that leads to a FIFO does not count, and a missing path
// gives false.
bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// bind creates the entry, which stays in the folder after the descriptor is closed. A failed
// ASSERT here leaves this helper alone; the calling test runs on.
void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because copy adds no terminator: the last byte has to remain the zero that the
  // initialisation put there.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(FileWriterReplace, NewAndReplacedFilesAndTheirModes) {
  ScratchFolder folder;
  // A new file starts from 0666, and the mask 022 takes the write bits of group and others, hence
  // the 0644 below.
  UmaskScope mask(022);
  const std::string fresh = folder / "new.txt";
  FileWriter::Replace(fresh, View("first"));
  EXPECT_EQ(ReadBytes(fresh), "first");
  EXPECT_EQ(ModeOf(fresh), 0644u);

  // A replaced file keeps its mode, one wider than the mask allows and a
  // read-only one included.
  const std::string kept = folder / "kept.txt";
  // 0664 tells a kept mode from a freshly made one: put through the mask 022 it would come out as
  // 0644.
  for (const unsigned mode : {0600u, 0664u, 0755u, 0444u}) {
    WriteBytes(kept, "old content that is longer than the new one");
    ASSERT_EQ(::chmod(kept.c_str(), mode), 0);
    FileWriter::Replace(kept, View("new content"));
    EXPECT_EQ(ReadBytes(kept), "new content");
    EXPECT_EQ(ModeOf(kept), mode) << std::oct << mode;
    // Makes the file writable again, so the order of the modes in the list does not matter to the
    // next round's WriteBytes.
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  }
  // Two names are new.txt and kept.txt; a temporary left behind by one of the five writes would be
  // a third.
  EXPECT_EQ(NamesIn(folder.Path()).size(), 2u);

  // A folder that is not there is not made.
  EXPECT_THROW(FileWriter::Replace(folder / "no/t.txt", View("x")), std::system_error);
  EXPECT_EQ(NamesIn(folder.Path()).size(), 2u);
}

// A failure is told of the file the caller named, never of the hidden
// temporary, whichever step of the temporary failed.
TEST(FileWriterReplace, FailuresNameTheTarget) {
  ScratchFolder folder;
  const std::string target = folder / "t.txt";
  for (const auto kind : {fi::OpKind::Create, fi::OpKind::Write, fi::OpKind::SyncFile}) {
    fi::FaultInjectingFileSystem layer;
    // The fault is picked by kind and not by number, so the test does not depend on how many
    // operations come before it.
    layer.Add({.When = [kind](const fi::Operation& op) { return op.Kind == kind; }, .Error = EIO});
    // The expected text is built from the same error code and the target path, which keeps the
    // test independent of the library's wording for EIO.
    EXPECT_EQ(MessageOf([&] { FileWriter::Replace(target, View("x"), {}, layer); }),
              std::system_error(EIO, std::generic_category(), target).what())
        << fi::OpName(kind);
  }
  EXPECT_TRUE(NamesIn(folder.Path()).empty());
}

TEST(FileWriterReplace, ALinkIsReplacedItselfOrFollowed) {
  ScratchFolder folder;
  const std::string target = folder / "target.txt";
  const std::string link = folder / "link.txt";
  WriteBytes(target, "theirs");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  // The link's text is relative and resolves against the folder that holds the link, not the
  // working directory. Following it has to take that into account.
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  FileWriter::Replace(link, View("ours"));
  EXPECT_FALSE(support::testing::IsSymlink(link));
  EXPECT_EQ(ReadBytes(link), "ours");
  EXPECT_EQ(ReadBytes(target), "theirs");  // never written through

  // The first Replace left a regular file under this name, and symlink fails on a name that
  // exists.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  FileWriter::Replace(link, View("followed"), {.LinkPolicy = FileWriter::Links::Follow});
  EXPECT_TRUE(support::testing::IsSymlink(link));
  EXPECT_EQ(ReadBytes(target), "followed");
  // The mode comes from the file behind the link. A link's own mode on Linux is 0777, so taking
  // that one would show here.
  EXPECT_EQ(ModeOf(target), 0640u);

  // A dangling link is replaced by the new file, or, followed, gets its
  // target created.
  const std::string dangling = folder / "dangling.txt";
  ASSERT_EQ(::symlink("missing.txt", dangling.c_str()), 0);
  FileWriter::Replace(dangling, View("made"), {.LinkPolicy = FileWriter::Links::Follow});
  EXPECT_EQ(ReadBytes(folder / "missing.txt"), "made");
  // By now the link leads to an existing file. With the default policy that makes no difference:
  // the link gives way and missing.txt keeps its bytes.
  FileWriter::Replace(dangling, View("itself"));
  EXPECT_FALSE(support::testing::IsSymlink(dangling));
  EXPECT_EQ(ReadBytes(folder / "missing.txt"), "made");
  for (const auto& name : NamesIn(folder.Path())) EXPECT_FALSE(IsTemporary(name)) << name;
}

TEST(FileWriterReplace, FifoSocketAndFolderAreRefusedUntouched) {
  ScratchFolder folder;
  const std::string fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket = folder / "sock";
  MakeSocket(socket);
  const std::string sub = folder / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  for (const std::string& path : {fifo, socket, sub}) {
    SCOPED_TRACE(path);
    // None of the three entries is a link, so both policies must end in the same refusal. It has
    // to come before a blocking open, as opening a FIFO for writing waits for a reader and would
    // hang the test.
    for (const auto links : {FileWriter::Links::Replace, FileWriter::Links::Follow}) {
      EXPECT_EQ(MessageOf([&] { FileWriter::Replace(path, View("x"), {.LinkPolicy = links}); }),
                "ファイルではありません: " + path);
    }
  }
  EXPECT_TRUE(IsFifo(fifo));
  // A folder given as the target must not be taken as a place to put the file or its temporary in.
  EXPECT_TRUE(NamesIn(sub).empty());
  EXPECT_EQ(NamesIn(folder.Path()).size(), 3u);
}

// A block device made for the test (root only) is refused like a FIFO; its
// numbers name no device, so nothing could be written to one anyway.
TEST(FileWriterReplace, BlockDeviceIsRefused) {
  ScratchFolder folder;
  const std::string block = folder / "block";
  // mknod needs a privilege that ordinary users and many containers lack, so its failure skips the
  // test.
  if (::mknod(block.c_str(), S_IFBLK | 0600, makedev(259, 999999)) != 0) {
    GTEST_SKIP() << "cannot make a block device here";
  }
  EXPECT_EQ(MessageOf([&] { FileWriter::Replace(block, View("x")); }),
            "ファイルではありません: " + block);
  struct stat st {};
  ASSERT_EQ(::lstat(block.c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
  EXPECT_EQ(NamesIn(folder.Path()).size(), 1u);
}

TEST(FileWriterReplace, CharacterDevicesAreWrittenDirectly) {
  // /dev/null itself, and a descriptor link that leads to it.
  FileWriter::Replace("/dev/null", View("gone"));
  struct stat st {};
  // Looks at the entry again after the write: for root, moving a temporary onto this path would
  // leave a regular file where the whole system expects the device.
  ASSERT_EQ(::lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  // The default policy would replace a link, but a descriptor link is followed, and the character
  // device behind it is written.
  FileWriter::Replace("/dev/fd/" + std::to_string(null), View("gone too"));
  ::close(null);

  // A descriptor link that leads to a pipe or to a regular file is never
  // replaced: the system's folders get no file of ours.
  int pipeEnds[2];
  // Both ends stay open during the call, so the refusal cannot come from a broken pipe.
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string pipePath = "/dev/fd/" + std::to_string(pipeEnds[1]);
  EXPECT_EQ(MessageOf([&] { FileWriter::Replace(pipePath, View("x")); }),
            "ファイルではありません: " + pipePath);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  ScratchFolder folder;
  WriteBytes(folder / "f.txt", "kept");
  // Opened without O_TRUNC, so the content is still there for the last check to find.
  const int file = ::open((folder / "f.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // On Linux /dev/fd is itself a link to /proc/self/fd; the test uses both spellings, so
  // recognising one of them is not enough.
  const std::string filePath = "/proc/self/fd/" + std::to_string(file);
  EXPECT_EQ(MessageOf([&] { FileWriter::Replace(filePath, View("x")); }),
            "ファイルではありません: " + filePath);
  ::close(file);
  EXPECT_EQ(ReadBytes(folder / "f.txt"), "kept");
}

// As an ordinary user, a folder without write permission refuses the
// temporary: the file is overwritten in place only when asked to.
TEST(FileWriterReplace, InPlaceWhenTheFolderRefusesNewFiles) {
  // The order of the setup matters. The file is written while its folder still takes new entries,
  // 0666 lets another user write to it, and 0755 on the scratch folder lets that user reach it.
  // Only then does 0555 close the inner folder.
  ScratchFolder folder;
  const std::string sub = folder / "ro";
  ASSERT_EQ(::mkdir(sub.c_str(), 0777), 0);
  const std::string file = sub + "/settings.json";
  WriteBytes(file, "old content");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
  // The callback reports through its result: 1 means the plain Replace was not refused, 2 that the
  // refused call changed the file, 3 that the write in place left wrong content, and 0 that all
  // went well.
  const auto status = support::testing::RunUnprivileged([&] {
    try {
      FileWriter::Replace(file, View("refused"));
      return 1;
    } catch (const std::system_error&) {
    }
    if (ReadBytes(file) != "old content") return 2;
    FileWriter::Replace(
        file, View("new"),
        {.LinkPolicy = FileWriter::Links::Follow, .InPlaceWhenFolderRefuses = true});
    // "new" is shorter than "old content", so a write in place that did not cut the file would
    // leave a tail and give 3.
    return ReadBytes(file) == "new" ? 0 : 3;
  });
  if (!status) GTEST_SKIP() << "privileges cannot be dropped";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(NamesIn(sub), std::vector<std::string>{"settings.json"});
}

TEST(FileWriterCreateNew, ExactModeAndNothingReplaced) {
  ScratchFolder folder;
  // The mask 077 would turn 0640 into 0600, so the mode check passes only if the requested mode is
  // set regardless of the mask.
  UmaskScope mask(077);
  const std::string path = folder / "hand-over.json";
  EXPECT_TRUE(FileWriter::CreateNew(path, View("{}"), 0640));
  EXPECT_EQ(ReadBytes(path), "{}");
  EXPECT_EQ(ModeOf(path), 0640u);
  // A taken name is an ordinary outcome told by false, not an exception, and the file there keeps
  // its content.
  EXPECT_FALSE(FileWriter::CreateNew(path, View("second")));
  EXPECT_EQ(ReadBytes(path), "{}");

  const std::string dangling = folder / "dangling";
  ASSERT_EQ(::symlink("nowhere", dangling.c_str()), 0);
  // The link itself takes the name, even though it leads nowhere. Creating through it would make
  // "nowhere".
  EXPECT_FALSE(FileWriter::CreateNew(dangling, View("x")));
  // exists follows links and gives false for a dangling one, so this separate check is needed to
  // rule out a link of that name.
  EXPECT_FALSE(support::testing::IsSymlink(folder / "nowhere"));
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
  const std::string sub = folder / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  EXPECT_FALSE(FileWriter::CreateNew(sub, View("x")));
  EXPECT_EQ(NamesIn(folder.Path()).size(), 3u);  // no temporary left beside them
}

TEST(FileWriterAppend, PrefixOnlyWhenEmptyLinkFollowedFifoRefused) {
  ScratchFolder folder;
  const std::string log = folder / "a.log";
  const std::string bom = "\xEF\xBB\xBF";
  // The first call meets no file and writes prefix and line; the second finds content and adds its
  // line alone. The mark therefore stands once, at the start.
  FileWriter::Append(log, View("one\n"), View(bom));
  FileWriter::Append(log, View("two\n"), View(bom));
  EXPECT_EQ(ReadBytes(log), bom + "one\ntwo\n");

  const std::string link = folder / "link.log";
  ASSERT_EQ(::symlink("a.log", link.c_str()), 0);
  FileWriter::Append(link, View("three\n"));
  EXPECT_EQ(ReadBytes(log), bom + "one\ntwo\nthree\n");

  // A FIFO without a reader neither blocks nor gets anything.
  const std::string fifo = folder / "pipe.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open for writing would wait here for a reader and hang the test, while a
  // non-blocking one fails at once with ENXIO.
  EXPECT_THROW(FileWriter::Append(fifo, View("x")), std::system_error);
  // With a reader present an open for writing would succeed, so now the kind of the entry has to
  // be what refuses it. O_NONBLOCK lets this open return although there is no writer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(MessageOf([&] { FileWriter::Append(fifo, View("x")); }),
            "ファイルではありません: " + fifo);
  char byte = 0;
  // Either 0 for no writer or -1 for nothing to read yet is fine; 1 would mean that a byte got
  // through.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// Staged under a name chosen beforehand, then placed: the two halves a
// multi-file commit uses. Placing gives way only to a regular file or a link
// (replaced itself); anything else is refused and the staged file removed.
TEST(FileWriterPlace, StagedNameThenOnlyRegularFilesAndLinksGiveWay) {
  ScratchFolder folder;
  const std::string theirs = folder / "theirs";
  WriteBytes(theirs, "theirs");
  const std::string file = folder / "file";
  WriteBytes(file, "old");
  const std::string link = folder / "link";
  ASSERT_EQ(::symlink("theirs", link.c_str()), 0);
  const std::string fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sub = folder / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);

  // Covers an old file, a link and a name that is still free. Each must end as a regular file with
  // the staged bytes.
  for (const std::string& target : {file, link, folder / "fresh"}) {
    SCOPED_TRACE(target);
    const std::string temporary = FileWriter::TemporaryPathFor(target);
    FileWriter::StageAt(temporary, target, View("new"), 0600);
    EXPECT_EQ(ReadBytes(temporary), "new");
    EXPECT_EQ(ModeOf(temporary), 0600u);
    FileWriter::Place(temporary, target);
    EXPECT_FALSE(support::testing::IsSymlink(target));
    EXPECT_EQ(ReadBytes(target), "new");
  }
  // Placing over the link replaced the link, so the file it led to is unchanged.
  EXPECT_EQ(ReadBytes(theirs), "theirs");

  // /dev/stdout is usually a link, yet it is refused where the link in the scratch folder gave
  // way.
  for (const std::string& target : {fifo, sub, std::string("/dev/null"), std::string("/dev/stdout")}) {
    SCOPED_TRACE(target);
    // Staged for a name in the scratch folder and not for the target, so no temporary is put
    // beside the devices. The name "staged" itself never comes into being.
    const std::string temporary = FileWriter::Stage(folder / "staged", View("new"));
    EXPECT_EQ(MessageOf([&] { FileWriter::Place(temporary, target); }),
              "ファイルではありません: " + target);
    EXPECT_FALSE(std::filesystem::exists(temporary));
  }
  EXPECT_TRUE(IsFifo(fifo));
  EXPECT_TRUE(NamesIn(sub).empty());
  // The six are theirs, file, link, pipe, sub and fresh.
  EXPECT_EQ(NamesIn(folder.Path()).size(), 6u);
}

// ---- Every operation failed or killed in turn -----------------------------------

TEST(FileWriterFaults, ReplaceOverAnOldFileOrNothing) {
  ScratchFolder scratch;
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "over an old file" : "nothing there");
    // The arguments are a work folder, a step that prepares it and the action under test. The
    // action has to hand layer on to the writer, since an operation that went round it could be
    // neither counted nor failed.
    fi::CountThenFail(
        scratch / "w",
        [present](const std::string& folder) {
          if (present) WriteBytes(folder + "/t.txt", "old");
        },
        [](const std::string& folder, FileSystem& layer) {
          FileWriter::Replace(folder + "/t.txt", View("new content, whole"), {}, layer);
        });
  }
}

TEST(FileWriterFaults, StageThenPlace) {
  ScratchFolder scratch;
  fi::CountThenFail(
      scratch / "w", [](const std::string& folder) { WriteBytes(folder + "/t.txt", "old"); },
      [](const std::string& folder, FileSystem& layer) {
        const std::string target = folder + "/t.txt";
        // Both halves get the same layer, so their operations form one sequence and a fault can
        // fall in either half or between them.
        FileWriter::Place(FileWriter::Stage(target, View("new content, whole"), 0644, layer),
                          target, layer);
      });
}

TEST(FileWriterFaults, CreateNew) {
  ScratchFolder scratch;
  fi::CountThenFail(
      scratch / "w", [](const std::string&) {},
      [](const std::string& folder, FileSystem& layer) {
        // A false result is no exception. Throwing here keeps a name that is unexpectedly taken
        // from passing as a finished write.
        if (!FileWriter::CreateNew(folder + "/t.txt", View("new content, whole"), 0600, layer)) {
          throw std::runtime_error("taken");
        }
      });
}

// An append is not atomic: a kill half-way leaves the old lines and the
// start of the new one; nothing of the old is ever lost.
TEST(FileWriterFaults, AppendKeepsTheOldLines) {
  ScratchFolder scratch;
  const std::string log = scratch / "a.log";
  const std::string old = "one\n";
  const std::string whole = old + "two\n";
  fi::FaultInjectingFileSystem counting;
  WriteBytes(log, old);
  // A run without faults records the operations. The loop then repeats the same append once for
  // each of them, which works because equal input gives the same numbering.
  FileWriter::Append(log, View("two\n"), {}, counting);
  for (const fi::Operation& op : counting.Record()) {
    SCOPED_TRACE(fi::OpName(op.Kind));
    // The previous round may have left the log longer, so both the failing and the killed runs
    // start from the old line again.
    WriteBytes(log, old);
    fi::FaultInjectingFileSystem failing;
    failing.FailAt(op.Number, EIO);
    EXPECT_THROW(FileWriter::Append(log, View("two\n"), {}, failing), std::system_error);
    const std::string failed = ReadBytes(log);
    // After a reported error the log is either as before or complete, the latter when the failing
    // step comes after the write. A partial line is not accepted here, unlike after a kill.
    EXPECT_TRUE(failed == old || failed == whole) << failed;
    for (const auto point : {fi::KillPoint::Before, fi::KillPoint::HalfWritten}) {
      WriteBytes(log, old);
      // The kill ends the process it happens in, so the append runs in a child and the parent
      // inspects what is left.
      const int status = fi::RunInChild([&] {
        fi::FaultInjectingFileSystem killing;
        killing.KillAt(op.Number, point);
        FileWriter::Append(log, View("two\n"), {}, killing);
      });
      // A child that ended normally was never killed, and the check below would then prove
      // nothing.
      ASSERT_TRUE(WIFSIGNALED(status));
      const std::string left = ReadBytes(log);
      // The two prefix tests together accept "one\n", "one\ntw" and "one\ntwo\n", but not "on",
      // which has lost old text, nor foreign bytes after the old line.
      EXPECT_TRUE(left.starts_with(old) && whole.starts_with(left)) << left;
    }
  }
}

}  // namespace
}  // namespace support
