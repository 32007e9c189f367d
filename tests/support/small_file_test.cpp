/*
 * Checks SmallFile against real files in scratch folders: how it classifies and decodes what a
 * path holds, and how it replaces content without losing the old text. Each test sets up files,
 * links and modes, calls SmallFile and then inspects the disk directly, including for leftover
 * temporaries. Permission cases run in a child process without root's rights and report through
 * its exit status. The JSON tests share SmallFile's static Unloadable set and a fixed clock, so
 * both are reset around them.
 */
#include "support/SmallFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "scratch_folder.h"
#include "support/FaultInjection.h"
#include "support/FileSystem.h"
#include "support/Clock.h"
#include "support/IOException.h"

namespace support {
namespace {

using testing::IsSymlink;
using testing::ModeOf;
using testing::NamesIn;
using testing::ReadBytes;
using testing::RunUnprivileged;
using testing::ScratchFolder;
using testing::UmaskScope;
using testing::WriteBytes;

constexpr std::int64_t kCap = SmallFile::kDefaultCap;

// Extends an empty file with truncate, so a file at the cap needs no buffer in the test and reads
// as NUL bytes. A failed ASSERT leaves just this helper, not the calling test.
void MakeSizedFile(const std::string& path, off_t size) {
  WriteBytes(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Used after writes and refusals to show that no half-finished replacement stays behind in the
// folder.
bool HasTemporaryFile(const std::string& folder) {
  for (const auto& name : NamesIn(folder)) {
    if (support::testing::IsTemporary(name)) return true;
  }
  return false;
}

// Pins the local time for one scope, because the names of kept copies contain it. The destructor
// clears the clock instead of putting back an earlier one, so these objects aren't meant to be
// nested.
class FixedClock {
 public:
  explicit FixedClock(LocalDateTime time) {
    // The time is captured by value, so the installed function doesn't depend on this object.
    SetLocalClock([time] { return time; });
  }
  ~FixedClock() { SetLocalClock(nullptr); }
};

// The exception type is named by the caller and the action's type is deduced. An exception of
// another type passes through and fails the test, so the check covers both type and text.
template <typename Exception, typename Action>
std::string MessageOf(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

// --- Reading -----------------------------------------------------------------

TEST(SmallFileRead, StatesOfWhatAPathCanHold) {
  ScratchFolder scratch;
  const std::string text = "a\r\nb\r\n";
  WriteBytes(scratch / "regular", text);
  // The link's target doesn't exist, so the path counts as missing although the link itself is
  // there.
  ASSERT_EQ(::symlink((scratch / "nowhere").c_str(), (scratch / "dangling").c_str()), 0);
  ASSERT_EQ(::mkdir((scratch / "folder").c_str(), 0755), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so its type has to be noticed
  // without waiting on it, or this test would hang.
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  // The cap is inclusive: a file of kCap bytes is read, and one byte more makes it unreadable.
  MakeSizedFile(scratch / "over-cap", kCap + 1);
  MakeSizedFile(scratch / "at-cap", kCap);

  // State 0 means nothing is there, 1 a regular file that can be read within the cap, and 2
  // something that exists but can't be read as such. Writing depends on telling 0 from 2.
  struct Case {
    std::string path;
    int state;
    bool readable;
  };
  const Case cases[] = {
      {scratch / "missing", 0, false}, {scratch / "dangling", 0, false}, {"", 0, false},
      {scratch / "regular", 1, true},  {scratch / "folder", 2, false},   {"/dev/null", 2, false},
      {scratch / "fifo", 2, false},    {scratch / "over-cap", 2, false}, {scratch / "at-cap", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SmallFile::StateOf(c.path, kCap), c.state);
    const auto read = SmallFile::TryReadText(c.path, kCap);
    EXPECT_EQ(read.has_value(), c.readable);
  }
  // Text is returned with its CRLF endings unchanged; splitting is left to the line readers.
  EXPECT_EQ(SmallFile::TryReadText(scratch / "regular", kCap), text);
  const auto atCap = SmallFile::TryReadText(scratch / "at-cap", kCap);
  ASSERT_TRUE(atCap.has_value());
  EXPECT_EQ(*atCap, std::string(static_cast<std::size_t>(kCap), '\0'));
}

TEST(SmallFileRead, FileWithoutReadPermissionCannotBeRead) {
  ScratchFolder scratch;
  const std::string path = scratch / "secret";
  WriteBytes(path, "{}");
  // Write permission alone. Root would read the file all the same, hence the child process.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  // Scratch folders are created with mode 0700. Without this the child couldn't reach the file at
  // all, and the test would be about the folder instead of the file.
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  // The checks are folded into an exit status because a gtest failure recorded in the forked child
  // wouldn't reach the parent.
  const auto result = RunUnprivileged([&] {
    return SmallFile::StateOf(path, kCap) == 2 && !SmallFile::TryReadText(path, kCap) &&
                   !SmallFile::TryReadLines(path, kCap)
               ? 0
               : 1;
  });
  if (!result) GTEST_SKIP() << "cannot drop privileges to uid 65534";
  EXPECT_EQ(*result, 0);
}

TEST(SmallFileRead, ReadOfMissingFileRaisesCannotRead) {
  ScratchFolder scratch;
  const std::string path = scratch / "missing.json";
  EXPECT_EQ(MessageOf<IOException>([&] { SmallFile::ReadText(path, kCap); }), "Cannot read the file: " + path);
  EXPECT_EQ(MessageOf<IOException>([&] { SmallFile::ReadLines(path, kCap); }), "Cannot read the file: " + path);
  // The path as the caller gave it, not its full form.
  EXPECT_EQ(MessageOf<IOException>([] { SmallFile::ReadText("no/such.txt", kCap); }),
            "Cannot read the file: no/such.txt");
}

TEST(SmallFileRead, LinesSplitAtEveryLineEnding) {
  ScratchFolder scratch;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CRLF, a lone CR and a lone LF each end one line. A final ending adds no extra line, so
  // "a\r\nb\r\n" has two lines, "\n" has one empty line and an empty file has none.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteBytes(scratch / "lines", c.bytes);
    EXPECT_EQ(SmallFile::TryReadLines(scratch / "lines", kCap), c.lines);
    EXPECT_EQ(SmallFile::ReadLines(scratch / "lines", kCap), c.lines);
  }
}

TEST(SmallFileRead, ByteOrderMarkSelectsEncodingAndIsDropped) {
  ScratchFolder scratch;
  struct Case {
    std::string bytes;
    std::string text;
  };
  // FF FE 00 00 has to be recognised as UTF-32 before FF FE is taken for UTF-16, or the fifth case
  // would read as NUL, A, NUL. Without a mark the bytes are UTF-8, and an invalid byte becomes
  // U+FFFD. Literals containing NULs need their explicit length.
  const Case cases[] = {
      {std::string("\xFF\xFE\x41\x00", 4), "A"},
      {"\xEF\xBB\xBF\x41", "A"},
      {"\x41\xFF", "A\xEF\xBF\xBD"},
      {std::string("\xFE\xFF\x00\x41", 4), "A"},
      {std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), "A"},
      {std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8), "A"},
      // あ (U+3042) as UTF-16 LE, and an unpaired surrogate becoming U+FFFD.
      {std::string("\xFF\xFE\x42\x30\x00\xD8", 6), "\xE3\x81\x82\xEF\xBF\xBD"},
      {"\xE3\x81\x82", "\xE3\x81\x82"},
  };
  for (const auto& c : cases) {
    WriteBytes(scratch / "text", c.bytes);
    EXPECT_EQ(SmallFile::TryReadText(scratch / "text", kCap), c.text);
  }
}

TEST(SmallFileRead, PathWithNulByteIsNotRead) {
  // The string has 13 bytes with a NUL after the eleventh. A C call would stop there and open
  // /etc/passwd, a file that normally exists and can be read.
  const std::string path("/etc/passwd\0x", 13);
  EXPECT_FALSE(SmallFile::TryReadText(path, kCap).has_value());
  EXPECT_NE(SmallFile::StateOf(path, kCap), 1);
  // std::invalid_argument derives from std::logic_error, yet it counts as a file failure while a
  // plain logic_error doesn't. A test on the base class would therefore be wrong.
  EXPECT_TRUE(SmallFile::IsFileFailure(std::invalid_argument("x")));
  EXPECT_TRUE(SmallFile::IsFileFailure(IOException("x")));
  EXPECT_TRUE(SmallFile::IsFileFailure(std::system_error(std::make_error_code(std::errc::permission_denied))));
  EXPECT_FALSE(SmallFile::IsFileFailure(std::logic_error("x")));
}

// --- Writing -----------------------------------------------------------------

TEST(SmallFileWrite, RefusesWhatExistsButCannotBeRead) {
  ScratchFolder scratch;
  ASSERT_EQ(::mkdir((scratch / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  MakeSizedFile(scratch / "over-cap", kCap + 1);
  for (const std::string name : {"folder", "fifo", "over-cap"}) {
    SCOPED_TRACE(name);
    const std::string path = scratch / name;
    // Existing content that can't be read can't be judged or kept, so the write is refused rather
    // than replacing it.
    EXPECT_EQ(MessageOf<IOException>([&] { SmallFile::WriteText(path, "new", kCap); }),
              "The file exists but cannot be read; it was left untouched: " + path);
  }
  struct stat st {};
  // Looks at the entries themselves with lstat, to show that the refusals left their types and the
  // large file's size as they were.
  ASSERT_EQ(::lstat((scratch / "folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(::lstat((scratch / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat((scratch / "over-cap").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kCap + 1);
  EXPECT_FALSE(HasTemporaryFile(scratch.Path()));
}

TEST(SmallFileWrite, RefusesUnreadableFile) {
  ScratchFolder scratch;
  const std::string path = scratch / "secret";
  WriteBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
  // With the folder open to everyone, the child could create and rename files in it. The refusal
  // must therefore come from the unreadable file, not from the folder.
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  const auto result = RunUnprivileged([&] {
    const std::string message = MessageOf<IOException>([&] { SmallFile::WriteText(path, "new", kCap); });
    return message == "The file exists but cannot be read; it was left untouched: " + path ? 0 : 1;
  });
  if (!result) GTEST_SKIP() << "cannot drop privileges to uid 65534";
  EXPECT_EQ(*result, 0);
  // Readable again, so that an ordinary user (not only root) can look.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_FALSE(HasTemporaryFile(scratch.Path()));
}

TEST(SmallFileWrite, ReplacesFinalTargetOfLinkKeepingItsMode) {
  ScratchFolder scratch;
  ASSERT_EQ(::mkdir((scratch / "d").c_str(), 0755), 0);
  const std::string target = scratch / "d/t";
  const std::string link = scratch / "l";
  WriteBytes(target, "old content");
  // 0640 differs from the usual mode of a new file, so a replacement that forgot to copy the mode
  // would be noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The link is relative and has to be resolved against its own folder, not the working directory.
  ASSERT_EQ(::symlink("d/t", link.c_str()), 0);

  const std::string text = "測地成果2011\n{\"a\":1}";
  SmallFile::WriteText(link, text, kCap);

  // Replacing the path itself would have turned the link into a regular file and left the target
  // with its old text.
  EXPECT_TRUE(IsSymlink(link));
  EXPECT_EQ(ReadBytes(target), text);  // UTF-8, no byte-order mark
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(NamesIn(scratch / "d"), std::vector<std::string>{"t"});
}

TEST(SmallFileWrite, KeepsExistingModeAndCreatesNewFileWithDefaultMode) {
  ScratchFolder scratch;
  // A fixed mask makes the modes predictable: a new file gets 0666 & ~022 = 0644, while the
  // existing 0664 must keep the group write bit that the mask would remove.
  UmaskScope mask(022);
  const std::string existing = scratch / "existing";
  WriteBytes(existing, "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0664), 0);
  SmallFile::WriteText(existing, "new", kCap);
  EXPECT_EQ(ModeOf(existing), 0664u);
  EXPECT_EQ(ReadBytes(existing), "new");

  const std::string fresh = scratch / "fresh";
  SmallFile::WriteText(fresh, "", kCap);
  EXPECT_EQ(ModeOf(fresh), 0644u);
  EXPECT_EQ(ReadBytes(fresh), "");
  EXPECT_FALSE(HasTemporaryFile(scratch.Path()));
}

TEST(SmallFileWrite, WritesInPlaceWhenFolderRefusesNewFiles) {
  ScratchFolder scratch;
  const std::string folder = scratch / "ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/settings.json";
  // The old text has 26 bytes and the new one 12, so a write in place that didn't shorten the file
  // would leave 14 old bytes at the end.
  WriteBytes(path, "old content that is longer");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // Without write permission on the folder no temporary can be created there, which leaves writing
  // into the existing file. That file is open to everyone, so the child can do so.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const auto result = RunUnprivileged([&] {
    // An exception here becomes exit status 127 in RunUnprivileged, so returning 0 means the write
    // went through.
    SmallFile::WriteText(path, "{\"new\":true}", kCap);
    return 0;
  });
  if (!result) GTEST_SKIP() << "cannot drop privileges to uid 65534";
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(ReadBytes(path), "{\"new\":true}");
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"settings.json"});
}

// Every operation of a write failed once and killed at: the file holds its
// old or its new text, and a failure leaves no temporary; so does the copy
// kept before JSON is replaced.
TEST(SmallFileWrite, EveryStepFailedOrKilledLeavesOldOrNew) {
  FixedClock clock{LocalDateTime{2026, 6, 3, 9, 5, 7, 0}};  // one name for the kept copy
  ScratchFolder scratch;
  testing::CountThenFail(
      scratch / "w", [](const std::string& folder) { WriteBytes(folder + "/settings.json", "not json"); },
      [](const std::string& folder, FileSystem& layer) {
        // The layer has to be in place before the writes, since it is what counts and fails their
        // file operations.
        testing::CurrentLayer use(layer);
        // The two writes cover different paths: this one replaces a file that isn't JSON and so
        // keeps a copy first, the next creates a file that didn't exist.
        SmallFile::WriteJson(folder + "/settings.json", "{\"new\":true}", kCap, false);
        SmallFile::WriteText(folder + "/fresh.json", "{}", kCap);
      });
}

TEST(SmallFileWrite, InvalidUtf8BecomesReplacementCharacter) {
  ScratchFolder scratch;
  // ED A0 80 isn't valid UTF-8, and each of its three bytes is replaced separately, so the file
  // holds three U+FFFD after the A.
  SmallFile::WriteText(scratch / "f", "A\xED\xA0\x80", kCap);  // an encoded lone surrogate
  EXPECT_EQ(ReadBytes(scratch / "f"), "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// --- Kept copies before JSON is replaced -------------------------------------

class SmallFileJson : public ::testing::Test {
 protected:
  // Unloadable is static and outlives a test. Clearing it on both sides keeps keys from leaking in
  // from, or out to, other tests.
  void SetUp() override { SmallFile::Unloadable.Clear(); }
  void TearDown() override { SmallFile::Unloadable.Clear(); }

  FixedClock clock_{LocalDateTime{2026, 6, 3, 9, 5, 7, 0}};
  ScratchFolder scratch_;
};

TEST_F(SmallFileJson, KeepsCopiesOfContentThatIsNotJson) {
  const std::string target = scratch_ / "settings.json";
  WriteBytes(target, "not json");
  // It is the old content that decides whether a copy is kept. The new text isn't checked, so it
  // may be invalid JSON too, and the next write then keeps it in turn.
  const auto first = SmallFile::WriteJson(target, "still not json", kCap, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, target + ".corrupt-20260603-090507");
  EXPECT_EQ(ReadBytes(*first), "not json");
  // The copy is private to its owner, whatever mode the original had.
  EXPECT_EQ(ModeOf(*first), 0600u);
  EXPECT_EQ(ReadBytes(target), "still not json");

  // The clock stands still, so the second copy would get the same name. It takes the suffix -2
  // instead of overwriting the first.
  const auto second = SmallFile::WriteJson(target, "{}", kCap, false);
  EXPECT_EQ(second, target + ".corrupt-20260603-090507-2");
  EXPECT_EQ(ReadBytes(*second), "still not json");
  EXPECT_EQ(ReadBytes(*first), "not json");
  EXPECT_EQ(ReadBytes(target), "{}");
}

TEST_F(SmallFileJson, KeepsValidJsonOnlyWhenItsLoadFailedOrWhenForced) {
  const std::string target = scratch_ / "settings.json";
  WriteBytes(target, "{\"shape\":\"wrong\"}");
  // Valid JSON is replaced without a copy, even when its shape is of no use to the caller, unless
  // a failed load was recorded for it.
  EXPECT_EQ(SmallFile::WriteJson(target, "{\"a\":1}", kCap, false), std::nullopt);
  EXPECT_EQ(ReadBytes(target), "{\"a\":1}");

  // Stands in for a loader that found the content unusable. The next write keeps a copy and
  // removes the key, so one failed load leads to one copy.
  SmallFile::Unloadable.Add(SmallFile::UnloadableKey(target));
  const auto kept = SmallFile::WriteJson(target, "{\"a\":2}", kCap, false);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(ReadBytes(*kept), "{\"a\":1}");
  EXPECT_FALSE(SmallFile::Unloadable.Contains(SmallFile::UnloadableKey(target)));

  // Forcing keeps a copy although the content is valid and no longer marked. The name ends in -2
  // because the copy made just before has the plain one.
  const auto forced = SmallFile::WriteJson(target, "{\"a\":3}", kCap, true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(*forced, target + ".corrupt-20260603-090507-2");
  EXPECT_EQ(ReadBytes(*forced), "{\"a\":2}");
  EXPECT_EQ(ReadBytes(target), "{\"a\":3}");
}

TEST_F(SmallFileJson, CopyThroughLinkIsNamedAfterFinalTarget) {
  ASSERT_EQ(::mkdir((scratch_ / "d").c_str(), 0755), 0);
  WriteBytes(scratch_ / "d/t.json", "x");
  ASSERT_EQ(::symlink((scratch_ / "d/t.json").c_str(), (scratch_ / "l.json").c_str()), 0);
  // The copy is placed beside the file that held the content, in d, rather than beside the link.
  EXPECT_EQ(SmallFile::WriteJson(scratch_ / "l.json", "{}", kCap, false),
            scratch_ / "d/t.json.corrupt-20260603-090507");
  EXPECT_TRUE(IsSymlink(scratch_ / "l.json"));
  EXPECT_EQ(ReadBytes(scratch_ / "d/t.json"), "{}");
}

TEST_F(SmallFileJson, KeepIfNotJsonIgnoresWhatCannotBeRead) {
  // Even when forced, a missing file or a folder gives no copy and no error; the listing below
  // confirms that nothing was created.
  EXPECT_EQ(SmallFile::KeepIfNotJson(scratch_ / "missing", kCap, true), std::nullopt);
  EXPECT_EQ(SmallFile::KeepIfNotJson(scratch_.Path(), kCap, true), std::nullopt);
  EXPECT_EQ(NamesIn(scratch_.Path()).size(), 0u);
}

// --- Helpers -------------------------------------------------------------------

TEST(SmallFileIsJson, AcceptsOneValueWithCommentsAndTrailingCommas) {
  // Builds depth arrays inside one another, to test the limit from both sides: 64 levels are
  // accepted and 65 refused.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string bytes;
    bool json;
  };
  // The whole input must be exactly one value, with blanks, comments and a leading UTF-8 mark
  // allowed around it. A trailing comma needs a value before it, so "[1,2,]" passes but "[,]" and
  // "[1,,2]" don't. Numbers, escapes and control characters in strings follow strict JSON, and
  // strings must be valid UTF-8.
  const Case cases[] = {
      {"", false},
      {"{}{}", false},
      {"{}x", false},
      {"[", false},
      {nested(65), false},
      {"{}\n\n", true},
      {"{/*c*/}", true},
      {"[1,2,]", true},
      {"// c\n{}", true},
      {"\xEF\xBB\xBF{}", true},
      {nested(64), true},
      {" \t\r\n", false},
      {"/* only a comment */", false},
      {"{} // trailing comment", true},
      {"{\"a\":1,}", true},
      {"[,]", false},
      {"[1,,2]", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"\"text\"", true},
      {"-0.5e+3", true},
      {"01", false},
      {"1.", false},
      {"tru", false},
      {"null", true},
      {"{\"a\":\"\\u00e9\\n\"}", true},
      {"{\"a\":\"\\x\"}", false},
      {"\"tab\there\"", false},
      {"\"\xFF\"", false},
      {"{/* unterminated", false},
      {"{}/", false},
  };
  for (const auto& c : cases) {
    // Shortens the trace, since the nested cases run to 130 characters.
    SCOPED_TRACE(c.bytes.size() > 40 ? c.bytes.substr(0, 40) : c.bytes);
    EXPECT_EQ(SmallFile::IsJson(c.bytes), c.json);
  }
}

TEST(SmallFileIsJson, MillionOpeningBracketsAnswerFalse) {
  // The depth limit has to take effect while parsing. A parser that recursed once per bracket
  // could exhaust the stack before it gave an answer, even for the balanced input.
  EXPECT_FALSE(SmallFile::IsJson(std::string(1000000, '[')));
  EXPECT_FALSE(SmallFile::IsJson(std::string(1000000, '[') + std::string(1000000, ']')));
}

TEST(SmallFileReason, TrimsAndDropsTrailingFullStops) {
  // Outer blanks go first, as the stop isn't at the end until they are gone. The stops then
  // removed may be ASCII or ideographic, also mixed.
  EXPECT_EQ(SmallFile::Reason(std::runtime_error(" x failed\xE3\x80\x82 ")), "x failed");
  EXPECT_EQ(SmallFile::Reason(std::runtime_error("y...")), "y");
  EXPECT_EQ(SmallFile::Reason(std::runtime_error("\xE3\x80\x80z.\xE3\x80\x82\n")), "z");  // ideographic space
  // Only stops at the very end are removed; one behind a blank stays.
  EXPECT_EQ(SmallFile::Reason(std::runtime_error("z. \xE3\x80\x82")), "z.");
  // A message made of stops alone gives an empty reason, so a caller can't count on having text.
  EXPECT_EQ(SmallFile::Reason(std::runtime_error("...")), "");
}

TEST(SmallFileKeys, KeyIsFinalTargetAndIgnoresCase) {
  ScratchFolder scratch;
  WriteBytes(scratch / "t.json", "{}");
  ASSERT_EQ(::symlink("t.json", (scratch / "l1").c_str()), 0);
  ASSERT_EQ(::symlink("l1", (scratch / "l2").c_str()), 0);
  // Both links are followed, l2 to l1 to t.json. Scratch paths are canonical, so a link in TMPDIR
  // doesn't disturb the comparison.
  EXPECT_EQ(SmallFile::UnloadableKey(scratch / "l2"), scratch / "t.json");
  EXPECT_EQ(SmallFile::FinalTarget(scratch / "l2"), scratch / "t.json");
  EXPECT_EQ(SmallFile::FinalTarget(scratch / "t.json"), scratch / "t.json");
  // Dot segments are resolved in the text of the path: x doesn't exist, and the key still comes
  // out right.
  EXPECT_EQ(SmallFile::UnloadableKey(scratch.Path() + "/./x/../t.json"), scratch / "t.json");

  ConcurrentKeySet set;
  // Neither spelling exists on disk, so the match can't come from looking up the file. Adding
  // under one case and removing under another must leave the set empty.
  set.Add(SmallFile::UnloadableKey(scratch / "A.json"));
  EXPECT_TRUE(set.Contains(SmallFile::UnloadableKey(scratch / "a.JSON")));
  EXPECT_TRUE(set.Remove(SmallFile::UnloadableKey(scratch / "a.json")));
  EXPECT_EQ(set.Count(), 0u);
}

TEST(SmallFileKeys, LinkLoopCannotBeFollowed) {
  ScratchFolder scratch;
  ASSERT_EQ(::symlink("b", (scratch / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (scratch / "b").c_str()), 0);
  // a points to b and b back to a, so there is no final target to return. The key falls back to
  // the path itself, because callers need one even for a path that can't be resolved.
  EXPECT_THROW(SmallFile::FinalTarget(scratch / "a"), std::system_error);
  EXPECT_EQ(SmallFile::UnloadableKey(scratch / "a"), scratch / "a");
  EXPECT_TRUE(SmallFile::EntryExists(scratch / "a"));
  // The links exist but lead nowhere, so the state is 2 rather than 0. Writing raises the system
  // error from following them instead of an IOException.
  EXPECT_EQ(SmallFile::StateOf(scratch / "a", kCap), 2);
  EXPECT_THROW(SmallFile::WriteText(scratch / "a", "x", kCap), std::system_error);
}

TEST(SmallFileKeys, DevicePathsAreRecognised) {
  EXPECT_TRUE(SmallFile::LooksLikeDevice("/dev/null"));
  // Files under /proc count as devices here too, not just those under /dev.
  EXPECT_TRUE(SmallFile::LooksLikeDevice("/proc/self/status"));
  EXPECT_FALSE(SmallFile::LooksLikeDevice("/etc/hostname"));
}

}  // namespace
}  // namespace support
