/*
 * Expands file patterns over a real folder tree and checks the exact list of paths, order
 * included. The fixture builds the tree in a scratch folder and makes that the working folder, so
 * relative patterns start there while the results are compared as absolute paths. Working folder
 * and walk filter are shared by the whole process, which is why both are put back after each test.
 * The later tests need no tree: they check how a pattern is cut into base and components, how one
 * component matches a name, and how a path is made absolute by its text alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tovc/FullPath.h"
#include "tovc/Glob.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// A working folder $W holding the tree of the cases, entered for the test.
class GlobTest : public ::testing::Test {
 protected:
  // The old working folder is read before chdir, as it could not be found out afterwards. The tree
  // needs a file system that tells case apart, since a.csv and A.csv stand side by side.
  void SetUp() override {
    previous_ = WorkingFolder();
    w_ = scratch_.Path();
    // Parents come before children because mkdir makes one level at a time.
    for (const char* folder : {"d", "d/sub", "d/.git"}) ASSERT_EQ(::mkdir((w_ + "/" + folder).c_str(), 0755), 0);
    for (const char* file : {"d/a.csv", "d/A.csv", "d/ab.csv", "d/a_b.csv", "d/.h.csv", "d/x.sim", "d/x.sim.acrs",
                             "d/sub/y.sim", "d/.git/z.sim"}) {
      WriteBytes(w_ + "/" + file, "x");
    }
    // The link target is relative to the folder holding the link, so d/lnk leads to d/sub.
    ASSERT_EQ(::symlink("sub", (w_ + "/d/lnk").c_str()), 0);
    ASSERT_EQ(::chdir(w_.c_str()), 0);
  }
  // The filter is cleared first, because a failing ASSERT returns at once and would leave it set
  // for the next test. The process leaves the scratch folder before scratch_ is destroyed.
  void TearDown() override {
    Glob::SetWalkFilter(nullptr);
    ASSERT_EQ(::chdir(previous_.c_str()), 0);
  }

  std::vector<std::string> InW(std::initializer_list<const char*> names) const {
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(w_ + "/" + name);
    return paths;
  }

  ScratchFolder scratch_;
  std::string previous_;
  std::string w_;
};

TEST_F(GlobTest, ExpandsPatterns) {
  // The expected order fits a comparison in upper case: ab.csv precedes a_b.csv because B (0x42)
  // is below the underscore (0x5F), and A.csv precedes a.csv as the tie-break. Folders are never
  // results, so "d" gives nothing. "**" takes hidden files but leaves out .git and folder links,
  // both of which are entered when the pattern names them.
  const struct {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"d/*.CSV", InW({"d/.h.csv", "d/A.csv", "d/a.csv", "d/ab.csv", "d/a_b.csv"})},
      {"d/**", InW({"d/.h.csv", "d/A.csv", "d/a.csv", "d/ab.csv", "d/a_b.csv", "d/sub/y.sim", "d/x.sim",
                    "d/x.sim.acrs"})},
      {"d/**/*.sim", InW({"d/sub/y.sim", "d/x.sim"})},
      {"d/**/**/*.sim", InW({"d/sub/y.sim", "d/x.sim"})},
      {"d/lnk/*.sim", InW({"d/lnk/y.sim"})},
      {"d/.git/*", InW({"d/.git/z.sim"})},
      {"d/*.csv/", {}},
      {"d", {}},
      {"d/sub", {}},
      {"nomatch/*.csv", {}},
      {"nomatch.csv", {}},
      {"d/x.sim.acrs", InW({"d/x.sim.acrs"})},
      {"d/../d/*.sim", InW({"d/x.sim"})},
      {"d/./x.?im", InW({"d/x.sim"})},
      {"d\\*.sim", InW({"d/x.sim"})},
      {"D/*.sim", {}},  // explicit base folders are taken as written
      {"d/S?B/*", InW({"d/sub/y.sim"})},
      {"*/x.sim", InW({"d/x.sim"})},
      {"d/sub/../*.sim", InW({"d/x.sim"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Glob::Expand(c.pattern), c.expected) << c.pattern;
}

TEST_F(GlobTest, PatternOfTheWorkingFolder) {
  WriteBytes(w_ + "/Top.CSV", "x");
  WriteBytes(w_ + "/.top.csv", "x");
  EXPECT_EQ(Glob::Expand("*.csv"), InW({".top.csv", "Top.CSV"}));
  EXPECT_EQ(Glob::Expand("./*.csv"), InW({".top.csv", "Top.CSV"}));
  // The file on disk is Top.CSV: ignoring case applies to wildcard components only.
  EXPECT_EQ(Glob::Expand("top.csv"), std::vector<std::string>{});  // no wildcard: the name as written
}

TEST_F(GlobTest, AbsolutePatternsAndRootParent) {
  EXPECT_EQ(Glob::Expand(w_ + "/d/*.sim"), InW({"d/x.sim"}));
  // ".." at the root has no parent: the walk ends there.
  std::string up;
  // 64 steps reach the root from a working folder less than 64 levels deep. The second pattern
  // below does the same from an absolute base.
  for (std::size_t i = 0; i < 64; ++i) up += "../";
  EXPECT_EQ(Glob::Expand(up + "*.nothing-here"), std::vector<std::string>{});
  EXPECT_EQ(Glob::Expand(w_ + "/d/" + up + "*.nothing-here"), std::vector<std::string>{});
}

TEST_F(GlobTest, OneFileThroughTwoPathsAppearsOnce) {
  // d/lnk and d/sub are the same folder; the first path in order is kept.
  EXPECT_EQ(Glob::Expand("d/*/y.sim"), InW({"d/lnk/y.sim"}));
  // A hard link is a second name for the same file, with no link to resolve, so duplicates have to
  // be told by the file's identity. hard.sim sorts before x.sim and is the name kept.
  ASSERT_EQ(::link((w_ + "/d/x.sim").c_str(), (w_ + "/d/hard.sim").c_str()), 0);
  EXPECT_EQ(Glob::Expand("d/*.sim"), InW({"d/hard.sim"}));
}

// Removing duplicates must not compare paths without case: X/p.csv and x/p.csv are two files,
// although "?" and "**" reach both.
TEST_F(GlobTest, FilesDifferingOnlyInCaseAreAllKept) {
  ASSERT_EQ(::mkdir((w_ + "/X").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((w_ + "/x").c_str(), 0755), 0);
  WriteBytes(w_ + "/X/p.csv", "1");
  WriteBytes(w_ + "/x/p.csv", "2");
  EXPECT_EQ(Glob::Expand("**/p.csv"), InW({"X/p.csv", "x/p.csv"}));
  EXPECT_EQ(Glob::Expand("?/p.csv"), InW({"X/p.csv", "x/p.csv"}));
}

TEST_F(GlobTest, WalkFilterKeepsFoldersOut) {
  const std::string refused = w_ + "/d/sub";
  // The filter returns true for a folder that may be entered. It holds its own copy of the path,
  // since Glob keeps it across the calls that follow.
  Glob::SetWalkFilter([refused](const std::string& folder) { return folder != refused; });
  EXPECT_EQ(Glob::Expand("d/**/*.sim"), InW({"d/x.sim"}));
  EXPECT_EQ(Glob::Expand("d/sub/*"), std::vector<std::string>{});
  EXPECT_EQ(Glob::Expand("d/lnk/*"), InW({"d/lnk/y.sim"}));  // the filter sees paths as walked
  Glob::SetWalkFilter(nullptr);
  EXPECT_EQ(Glob::WalkFilter(), nullptr);
  EXPECT_EQ(Glob::Expand("d/sub/*"), InW({"d/sub/y.sim"}));
}

TEST_F(GlobTest, OddEntriesContributeWhatTheyCan) {
  ASSERT_EQ(::mkdir((w_ + "/e").c_str(), 0755), 0);
  // A lone 0xFF is not valid UTF-8, but Linux accepts it in a file name. The result must carry the
  // raw byte, or the path could not be opened.
  WriteBytes(w_ + "/e/\xFF.csv", "x");
  WriteBytes(w_ + "/e/ok.csv", "x");
  ASSERT_EQ(::symlink("missing.csv", (w_ + "/e/dead.csv").c_str()), 0);
  ASSERT_EQ(::symlink("ok.csv", (w_ + "/e/alias.csv").c_str()), 0);
  // A link to its own folder would make a walk that follows links go round without end.
  ASSERT_EQ(::symlink(".", (w_ + "/e/self").c_str()), 0);
  // The pipe's name matches "*.csv", yet it is no regular file and must not be listed. The same
  // goes for dead.csv, whose target does not exist.
  ASSERT_EQ(::mkfifo((w_ + "/e/pipe.csv").c_str(), 0600), 0);
  // The alias is the same file as ok.csv and comes first; a bad byte sorts
  // as U+FFFD, after the letters.
  EXPECT_EQ(Glob::Expand("e/*.csv"), InW({"e/alias.csv", "e/\xFF.csv"}));
  EXPECT_EQ(Glob::Expand("e/?.csv"), InW({"e/\xFF.csv"}));
  EXPECT_EQ(Glob::Expand("e/\xFF.*"), InW({"e/\xFF.csv"}));
  // 0xFE and 0xFF would both decode to U+FFFD, but the match tells them apart by the raw byte.
  EXPECT_EQ(Glob::Expand("e/\xFE.*"), std::vector<std::string>{});
  // "**" never follows the folder link to itself; explicit components do.
  EXPECT_EQ(Glob::Expand("e/**/ok.csv"), InW({"e/ok.csv"}));
  EXPECT_EQ(Glob::Expand("e/self/self/ok.*"), InW({"e/self/self/ok.csv"}));
  EXPECT_EQ(Glob::Expand("e/dead.csv"), std::vector<std::string>{});
  EXPECT_EQ(Glob::Expand("e/pipe.csv"), std::vector<std::string>{});
}

TEST_F(GlobTest, UnreadableFolderContributesNothing) {
  ASSERT_EQ(::mkdir((w_ + "/locked").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((w_ + "/locked/in").c_str(), 0755), 0);
  WriteBytes(w_ + "/locked/in/q.csv", "x");
  WriteBytes(w_ + "/locked/r.csv", "x");
  ASSERT_EQ(::chmod((w_ + "/locked").c_str(), 0), 0);
  // The child process runs as another user, who must be able to pass through the scratch folder to
  // reach the tree.
  ASSERT_EQ(::chmod(w_.c_str(), 0755), 0);
  const std::string w = w_;
  // Root passes permission checks, so the locked folder only has an effect under an unprivileged
  // user. The returned number tells which check failed, and 77 means that the tree could not be
  // reached.
  const auto result = support::testing::RunUnprivileged([w]() {
    if (::access(w.c_str(), X_OK) != 0) return 77;  // the scratch folder is out of reach
    // The locked folder drops out, with in/q.csv and r.csv, while the walk goes on and still
    // delivers the files under d.
    if (Glob::Expand(w + "/**/*.csv") != std::vector<std::string>{w + "/d/.h.csv", w + "/d/A.csv", w + "/d/a.csv",
                                                                   w + "/d/ab.csv", w + "/d/a_b.csv"}) {
      return 1;
    }
    if (!Glob::Expand(w + "/locked/*.csv").empty()) return 2;
    if (!Glob::Expand(w + "/locked/*/q.csv").empty()) return 3;
    if (!Glob::SafeFiles(w + "/locked").empty() || !Glob::SafeDirs(w + "/locked").empty()) return 4;
    return 0;
  });
  // Access is given back before the lines that may leave the test, so the scratch folder can be
  // emptied in each case.
  ASSERT_EQ(::chmod((w_ + "/locked").c_str(), 0755), 0);
  if (!result || *result == 77) GTEST_SKIP() << "no unprivileged user available";
  EXPECT_EQ(*result, 0);
}

TEST_F(GlobTest, ListingsAndLinks) {
  auto files = Glob::SafeFiles(w_ + "/d");
  // The listing's own order is not relied on. This sort goes by bytes, so a_b.csv comes before
  // ab.csv here, the reverse of the order Expand gives.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, InW({"d/.h.csv", "d/A.csv", "d/a.csv", "d/a_b.csv", "d/ab.csv", "d/x.sim", "d/x.sim.acrs"}));
  auto dirs = Glob::SafeDirs(w_ + "/d");
  std::sort(dirs.begin(), dirs.end());
  // The plain listing includes .git and the folder link, so leaving them out is a matter of the
  // "**" walk and not of SafeDirs.
  EXPECT_EQ(dirs, InW({"d/.git", "d/lnk", "d/sub"}));
  EXPECT_TRUE(Glob::SafeFiles(w_ + "/none").empty());
  EXPECT_TRUE(Glob::IsLink(w_ + "/d/lnk"));
  EXPECT_FALSE(Glob::IsLink(w_ + "/d/sub"));
  EXPECT_FALSE(Glob::IsLink(w_ + "/none"));
}

TEST(GlobSplitTest, BaseAndComponents) {
  using V = std::vector<std::string>;
  const struct {
    const char* pattern;
    const char* base;
    V components;
  } cases[] = {
      {"*.csv", ".", V{"*.csv"}},
      {"/*.csv", "/", V{"*.csv"}},
      {"C:/*.csv", "C:/", V{"*.csv"}},
      {"C:*.csv", "C:", V{"*.csv"}},
      {"C:", "C:", V{}},
      {"a/b/**/c?.sim", "a/b", V{"**", "c?.sim"}},
      {"a\\b\\*.x", "a/b", V{"*.x"}},
      {"d/*.csv/", "d", V{"*.csv", ""}},
      {"a//*.x", "a/", V{"*.x"}},
      {"plain\\path", "plain\\path", V{}},
      {"**", ".", V{"**"}},
  };
  for (const auto& c : cases) {
    const auto split = Glob::Split(c.pattern);
    EXPECT_EQ(split.Base, c.base) << c.pattern;
    EXPECT_EQ(split.Components, c.components) << c.pattern;
  }
  EXPECT_TRUE(Glob::HasWildcard("a?"));
  EXPECT_TRUE(Glob::HasWildcard("*"));
  // Brackets are no wildcards; they stand for themselves.
  EXPECT_FALSE(Glob::HasWildcard("[a]"));
}

TEST(GlobMatcherTest, ComponentMatching) {
  // A "?" takes one character and not one byte: 日 has three bytes in UTF-8 and 😀 four. Case is
  // ignored beyond ASCII too, as with ä and Σ. The whole name must be used up, so "a*b*c" fails on
  // "abcb". An undecodable byte counts as one character and equals only itself, not a real U+FFFD.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.csv", "X.CSV", true},      {"*.csv", ".h.csv", true},       {"*.csv", "a.csv.bak", false},
      {"a?c", "abc", true},          {"a?c", "ac", false},            {"a?c", "a日c", true},
      {"a?c", "a😀c", true},         {"*", "", true},                 {"?", "", false},
      {"ä*", "Ä.txt", true},         {"Σ?", "σx", true},              {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcb", false},      {"*a", "aaaa", true},            {"日本*", "日本語.csv", true},
      {"\xFF*", "\xFF.csv", true},   {"?", "\xFF", true},             {"\xFE*", "\xFF.csv", false},
      {"\xEF\xBF\xBD", "\xFF", false}, {"a.b", "aXb", false},         {"***", "abc", true},
      {"[ab]", "a", false},          {"[ab]", "[AB]", true},          {"a+b", "a+b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Glob::Matcher(c.pattern).Matches(c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(FullPathTest, JoinsAndRemovesDotsByText) {
  const std::string cwd = WorkingFolder();
  // At the root, the working folder already ends in a slash, and joining would double it.
  EXPECT_EQ(FullPath("a/./b/../c"), cwd == "/" ? "/a/c" : cwd + "/a/c");
  EXPECT_EQ(FullPath("/x//y/./z/.."), "/x/y");
  // Going above the root stays at the root here, whereas a glob walk in the same position ends
  // without results.
  EXPECT_EQ(FullPath("/../.."), "/");
  EXPECT_EQ(FullPath("/a/b/"), "/a/b");
  EXPECT_EQ(NormalizeAbsolute("/"), "/");
}

}  // namespace
}  // namespace tovc
