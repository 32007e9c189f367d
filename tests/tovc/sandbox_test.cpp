#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tovc/TovcSandbox.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

class RealPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = scratch_.Path();
    ASSERT_EQ(::mkdir((w_ + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((w_ + "/a/b").c_str(), 0755), 0);
    WriteBytes(w_ + "/a/b/f.txt", "x");
    Link("a", "l");
    Link(w_ + "/a/b", "abs");
    Link("a/../a/b", "rel");
    Link("l/..", "up");
    Link("loop2", "loop1");
    Link("loop1", "loop2");
    Link("nowhere/x", "dangling");
  }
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
  for (int i = 39; i >= 0; --i) Link("c" + std::to_string(i + 1), "c" + std::to_string(i));
  EXPECT_EQ(TovcSandbox::RealPath(w_ + "/c0"), w_ + "/c40");
  Link("c0", "c-extra");
  EXPECT_EQ(TovcSandbox::RealPath(w_ + "/c-extra"), std::nullopt);
}

TEST(TovcSandboxTest, ChecksAreOffOutsideTheServer) {
  EXPECT_NO_THROW(TovcSandbox::Check("/etc/passwd", "読み込み"));
  EXPECT_NO_THROW(TovcSandbox::CheckPattern("/**/*.csv"));
}

}  // namespace
}  // namespace tovc
