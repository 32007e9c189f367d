/*
 * Checks the rules that confine file access to a set of allowed folders. Paths are first resolved
 * link by link to their real place, and that place is then compared with the real paths of the
 * allowed roots. The tests build small trees of folders and symlinks, switch the sandbox on with
 * Configure, and look at the refusals given by direct checks, by patterns, by the file access
 * hooks and by a whole command. The sandbox and the working folder are process-wide, so the
 * fixture resets both after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "session/CommitFiles.h"
#include "support/FileAccessGuard.h"
#include "support/IOException.h"
#include "tovc/Glob.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcSandbox.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// Builds a tree with one real file, a/b/f.txt, and links that reach it in several ways, plus a
// loop and a link to nothing. The sandbox stays off here; only path resolution is tested.
class RealPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = scratch_.Path();
    ASSERT_EQ(::mkdir((w_ + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((w_ + "/a/b").c_str(), 0755), 0);
    WriteBytes(w_ + "/a/b/f.txt", "x");
    // A relative target counts from the folder holding the link, so this leads to a whatever the
    // working folder is.
    Link("a", "l");
    Link(w_ + "/a/b", "abs");
    Link("a/../a/b", "rel");
    // Goes through another link first: l leads to a, and the parent of a is the scratch folder
    // itself.
    Link("l/..", "up");
    // Each of these two links points at the other, so following them never ends.
    Link("loop2", "loop1");
    Link("loop1", "loop2");
    Link("nowhere/x", "dangling");
  }
  // The target comes first, as in symlink(2), and is stored unchanged; only the name is placed
  // under w_.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (w_ + "/" + name).c_str()), 0);
  }

  ScratchFolder scratch_;
  std::string w_;
};

TEST_F(RealPathTest, FollowsLinksComponentByComponent) {
  const struct {
    std::string path;
    std::optional<std::string> real;
  } cases[] = {
      {w_ + "/a/b/f.txt", w_ + "/a/b/f.txt"},
      {w_ + "/l/b/f.txt", w_ + "/a/b/f.txt"},
      {w_ + "/abs/f.txt", w_ + "/a/b/f.txt"},
      {w_ + "/rel/f.txt", w_ + "/a/b/f.txt"},
      {w_ + "/up", w_},
      {w_ + "/l/b/missing/x.txt", w_ + "/a/b/missing/x.txt"},
      {w_ + "/dangling", w_ + "/nowhere/x"},
      {w_ + "/a/b/f.txt/under", w_ + "/a/b/f.txt/under"},
      {w_ + "/loop1", std::nullopt},
      {w_ + "/loop2/x", std::nullopt},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(TovcSandbox::RealPath(c.path), c.real) << c.path;
}

TEST_F(RealPathTest, FortyLinksAreFollowedNotMore) {
  // c0 -> c1 -> ... -> c40 (a file): forty links.
  WriteBytes(w_ + "/c40", "x");
  // The last link made is c0 -> c1. A symlink may be created before or after its target, so the
  // direction of the loop does not matter.
  for (int i = 39; i >= 0; --i) Link("c" + std::to_string(i + 1), "c" + std::to_string(i));
  EXPECT_EQ(TovcSandbox::RealPath(w_ + "/c0"), w_ + "/c40");
  // One more link in front makes 41, which is over the limit and gives the same answer as a loop.
  Link("c0", "c-extra");
  EXPECT_EQ(TovcSandbox::RealPath(w_ + "/c-extra"), std::nullopt);
}

TEST(TovcSandboxTest, ChecksAreOffOutsideTheServer) {
  // Without Configure nothing is restricted. This relies on the other tests resetting the sandbox,
  // since its state outlives them.
  EXPECT_NO_THROW(TovcSandbox::Check("/etc/passwd", "読み込み"));
  EXPECT_NO_THROW(TovcSandbox::CheckPattern("/**/*.csv"));
  EXPECT_TRUE(TovcSandbox::IsAllowed("/etc/passwd"));
  EXPECT_TRUE(TovcSandbox::Roots().empty());
  EXPECT_FALSE(TovcSandbox::IsOn());
}

TEST(TovcSandboxTest, IsUnderComparesWholeComponents) {
  EXPECT_TRUE(TovcSandbox::IsUnder("/a/b", "/a/b"));
  EXPECT_TRUE(TovcSandbox::IsUnder("/a/b/c", "/a/b"));
  EXPECT_TRUE(TovcSandbox::IsUnder("/a/b/c", "/"));
  EXPECT_TRUE(TovcSandbox::IsUnder("/a/b/c", "/a/"));
  // A plain prefix test would accept this one, because "/a/bc" begins with "/a/b"; the match has
  // to end at a separator.
  EXPECT_FALSE(TovcSandbox::IsUnder("/a/bc", "/a/b"));
  EXPECT_FALSE(TovcSandbox::IsUnder("/a", "/a/b"));
  EXPECT_FALSE(TovcSandbox::IsUnder("/A/b", "/a"));
}

// A real tree: w/A (allowed), w/O (outside), the working folder w.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Roots are kept as real paths, so the expected strings must be built from the real path too,
    // in case the scratch folder is itself reached through a link.
    w_ = *TovcSandbox::RealPath(scratch_.Path());
    a_ = w_ + "/A";
    o_ = w_ + "/O";
    ASSERT_EQ(::mkdir(a_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(o_.c_str(), 0755), 0);
    WriteBytes(a_ + "/f.csv", "x");
    WriteBytes(o_ + "/a.csv", "name,X,Y\nP,1,2\n");
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    // Lets the tests use short relative paths such as "A/f.csv".
    ASSERT_EQ(::chdir(w_.c_str()), 0);
  }
  void TearDown() override {
    // Runs even when a test stopped early, so a configured sandbox does not reach the next test.
    TovcSandbox::testing::Reset();
    EXPECT_EQ(::chdir(previous_), 0);
  }
  void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  }
  // The refusal message of a check, empty when it passed.
  static std::string Refusal(const std::string& path, const std::string& purpose) {
    try {
      TovcSandbox::Check(path, purpose);
      return "";
    } catch (const UsageException& e) {
      return e.what();
    }
  }
  // The refused path appears as the caller wrote it, not as resolved, while the root appears as
  // its real path. Fits only tests whose single root is A.
  std::string Outside(const std::string& path, const std::string& purpose) const {
    return "許可フォルダの外なので使えません（" + purpose + "）: " + path + "。許可フォルダ: " + a_;
  }

  ScratchFolder scratch_;
  std::string w_;
  std::string a_;
  std::string o_;
  char previous_[4096] = {};
};

TEST_F(SandboxTest, RootsAreRealPathsAndBothSpellingsPass) {
  // The root is given through a link, yet Roots() reports the folder behind it. Files then pass
  // under either spelling, including one whose folder does not exist yet.
  Link(a_, w_ + "/L");
  TovcSandbox::Configure({"L"});
  EXPECT_EQ(TovcSandbox::Roots(), std::vector<std::string>{a_});
  EXPECT_EQ(Refusal("L/f.csv", "入力"), "");
  EXPECT_EQ(Refusal(a_ + "/f.csv", "入力"), "");
  EXPECT_EQ(Refusal(a_ + "/sub/new.csv", "出力"), "");
  EXPECT_EQ(Refusal(a_, "入力"), "");
  EXPECT_TRUE(TovcSandbox::IsAllowed(a_ + "/f.csv"));
  EXPECT_FALSE(TovcSandbox::IsAllowed(o_));
}

TEST_F(SandboxTest, PathsThatLeaveTheFolderAreRefusedAsGiven) {
  // Makes AB beside A: its name starts with the root's name, but it is a different folder.
  ASSERT_EQ(::mkdir((a_ + "B").c_str(), 0755), 0);
  Link(o_, a_ + "/esc");
  // Link targets with ".." go to the parent of what the link resolved to.
  ASSERT_EQ(::mkdir((o_ + "/deep").c_str(), 0755), 0);
  Link(o_ + "/deep", a_ + "/x");
  // Following x first leads to O/deep, whose parent is O, so A/l ends at O/y. Cancelling "x/.." as
  // text would give A/y, which looks allowed.
  Link("x/../y", a_ + "/l");
  TovcSandbox::Configure({"A"});
  const struct {
    std::string path;
    std::string purpose;
  } cases[] = {
      {a_ + "B/f.csv", "入力"},
      {"A/../x.csv", "入力"},
      {"A/esc/x.csv", "入力"},
      {"A/l/f.csv", "書き出し"},
      {"/", "入力"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.path, c.purpose), Outside(c.path, c.purpose)) << c.path;
  EXPECT_EQ(TovcSandbox::RealPath(a_ + "/l/f.csv"), o_ + "/y/f.csv");
}

TEST_F(SandboxTest, TheSpellingScanGivesTheSameAnswers) {
  Link(o_, a_ + "/esc");
  TovcSandbox::Configure({"A"});
  // Holds paths that pass and paths that are refused, so both kinds of answer are compared between
  // the two modes.
  const std::vector<std::string> paths{"A/f.csv", "A/esc/a.csv", "A/new/x.csv", "A/../O/a.csv", a_};
  std::vector<std::string> skipped;
  for (const auto& path : paths) skipped.push_back(Refusal(path, "入力"));
  // The answers above were taken with the setting off; the same paths must now give the same
  // texts.
  TovcSandbox::testing::ScanEveryFolder(true);
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(Refusal(paths[i], "入力"), skipped[i]) << paths[i];
  TovcSandbox::testing::ScanEveryFolder(false);
}

TEST_F(SandboxTest, UnresolvablePathsAreRefused) {
  // The loop lies inside the allowed folder, but its real place cannot be found, so it is refused
  // with a message of its own.
  Link("q", a_ + "/p");
  Link("p", a_ + "/q");
  TovcSandbox::Configure({a_});
  EXPECT_EQ(Refusal("A/p/x.csv", "書き出し"),
            "実際の場所をたどれない（リンクを読めない・輪になっている）ので使えません（書き出し）: A/p/x.csv");
  // Root may list a folder whatever its mode says, so this part would prove nothing there.
  if (::geteuid() != 0) {
    // A folder that can be entered but not listed: its names' spelling
    // cannot be known.
    const std::string closed = a_ + "/closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
    WriteBytes(closed + "/f.csv", "x");
    ASSERT_EQ(::chmod(closed.c_str(), 0311), 0);
    EXPECT_EQ(Refusal(closed + "/f.csv", "入力"),
              "実際の場所をたどれない（リンクを読めない・輪になっている）ので使えません（入力）: " + closed + "/f.csv");
    EXPECT_FALSE(TovcSandbox::IsAllowed(closed + "/f.csv"));
    ::chmod(closed.c_str(), 0755);
  }
}

TEST_F(SandboxTest, SeveralRootsAreListedInTheRefusal) {
  const std::string b = w_ + "/B";
  ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
  // Order and repeats are kept as given, and the refusal lists the roots the same way, joined by
  // "・".
  TovcSandbox::Configure({"A", b, "A"});
  EXPECT_EQ(TovcSandbox::Roots(), (std::vector<std::string>{a_, b, a_}));
  EXPECT_EQ(Refusal(o_ + "/a.csv", "入力"),
            "許可フォルダの外なので使えません（入力）: " + o_ + "/a.csv。許可フォルダ: " + a_ + "・" + b + "・" + a_);
}

TEST_F(SandboxTest, NoFoldersRefusesEverything) {
  // An empty list means on with nothing allowed, which is the opposite of never having called
  // Configure.
  TovcSandbox::Configure({});
  EXPECT_TRUE(TovcSandbox::IsOn());
  EXPECT_EQ(Refusal(a_ + "/f.csv", "入力"), "許可フォルダがありません（tovc mcp --allow <フォルダ> で起動してください）");
  EXPECT_FALSE(TovcSandbox::IsAllowed(a_));
}

TEST_F(SandboxTest, ConfigureRefusesFoldersItCannotUse) {
  WriteBytes(w_ + "/file", "x");
  // A link that points at itself; it is reported like a folder that is not there.
  Link("loop", w_ + "/loop");
  const struct {
    std::string folder;
    std::string message;
  } cases[] = {
      {"/nonexistent", "許可フォルダがありません: /nonexistent"},
      {"file", "許可フォルダがありません: file"},
      {"loop", "許可フォルダがありません: loop"},
  };
  for (const auto& c : cases) {
    try {
      // The usable folder comes first on purpose: a failure on the second must not leave the
      // sandbox on with only A.
      TovcSandbox::Configure({"A", c.folder});
      ADD_FAILURE() << c.folder;
    } catch (const UsageException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // Nothing changed.
    EXPECT_FALSE(TovcSandbox::IsOn());
  }
}

TEST_F(SandboxTest, PatternsAreJudgedByTheirBaseFolder) {
  TovcSandbox::Configure({"A"});
  try {
    // The folder before the first wildcard is what gets checked, so the message names O and not
    // the pattern.
    TovcSandbox::CheckPattern(o_ + "/*.csv");
    ADD_FAILURE();
  } catch (const UsageException& e) {
    EXPECT_EQ(e.what(), Outside(o_, "入力"));
  }
  EXPECT_NO_THROW(TovcSandbox::CheckPattern("A/**/*.csv"));
  EXPECT_NO_THROW(TovcSandbox::CheckPattern("A/f.csv"));
}

TEST_F(SandboxTest, HooksRefuseOutsideFilesQuietly) {
  Link(o_, a_ + "/esc");
  TovcSandbox::Configure({"A"});
  try {
    // The hooks throw an access error instead of a UsageException, with the same wording and a
    // purpose of their own for reading and writing.
    support::FileAccessGuard::Read(o_ + "/f");
    ADD_FAILURE();
  } catch (const support::UnauthorizedAccessException& e) {
    EXPECT_EQ(std::string(e.what()), Outside(o_ + "/f", "読み込み"));
  }
  try {
    support::FileAccessGuard::Write(o_ + "/f");
    ADD_FAILURE();
  } catch (const support::UnauthorizedAccessException& e) {
    EXPECT_EQ(std::string(e.what()), Outside(o_ + "/f", "書き出し"));
    // Code that sorts failures must see a sandbox refusal as an ordinary denied access.
    EXPECT_TRUE(session::IsAccessDenied(e));
    EXPECT_EQ(Program::KindName(std::current_exception()), "UnauthorizedAccessException");
  }
  EXPECT_NO_THROW(support::FileAccessGuard::Read(a_ + "/f.csv"));
  EXPECT_NO_THROW(support::FileAccessGuard::Write(a_ + "/new.csv"));
  testing::StderrCatcher err;
  // A folder outside is skipped like one that has no matches, without an exception or a line on
  // stderr.
  EXPECT_TRUE(Glob::Expand("A/esc/*.csv").empty());
  // The recursive pattern does not return O/a.csv through the esc link. Matches come back as
  // absolute paths although the pattern was relative.
  EXPECT_EQ(Glob::Expand("A/**/*.csv"), std::vector<std::string>{a_ + "/f.csv"});
  EXPECT_EQ(err.Stop(), "");
}

TEST_F(SandboxTest, ACommandOutsideTheFoldersEndsWithAUsageError) {
  TovcSandbox::Configure({"A"});
  // The file exists and holds a proper table, so the usage error comes from its place and not its
  // content.
  const auto r = testing::DispatchInProcess({"check", o_ + "/a.csv", "--json"});
  EXPECT_EQ(r.Exit, 2);
  const Json envelope = Json::parse(r.Out);
  EXPECT_EQ(envelope["error"], "許可フォルダの外なので使えません（入力）: " + o_ + "/a.csv。許可フォルダ: " + a_);
}

}  // namespace
}  // namespace tovc
