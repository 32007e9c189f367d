// The "--out" file: refused early when anything has the name, written whole
// under a temporary and moved into place without replacing, never through a
// link, and nothing left behind by a failure.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "support/FaultInjection.h"
#include "tovc/OutputFile.h"
#include "tovc/TovcSandbox.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
namespace fi = support::testing;

// The names in the folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  // Folder order is not defined, so the names are sorted to allow comparison with fixed lists.
  std::vector<std::string> names = fi::NamesIn(folder);
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kTakenText = "出力のファイルが既にあります（上書きしません）: ";

// Each test runs with its own scratch folder as the working folder, so relative names can be used
// beside absolute ones built from w_.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = scratch_.Path();
    // The working folder belongs to the whole process, so the old one is kept for TearDown.
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(w_.c_str()), 0);
  }
  void TearDown() override {
    // Allowed folders set by Configure outlive the test object. Without the reset, later tests
    // would be refused paths outside them.
    TovcSandbox::testing::Reset();
    // Leaves the scratch folder before scratch_ is destroyed, which happens only after TearDown.
    EXPECT_EQ(::chdir(previous_), 0);
  }
  // The message of the usage error the action raised; empty when none.
  static std::string UsageMessage(const std::function<void()>& action) {
    // Only UsageException is caught; another exception passes through and fails the test.
    try {
      action();
      return "";
    } catch (const UsageException& e) {
      return e.what();
    }
  }

  ScratchFolder scratch_;
  std::string w_;
  char previous_[4096] = {};
};

TEST_F(OutputFileTest, EarlyCheckRefusesAnythingAtTheName) {
  WriteBytes(w_ + "/file.csv", "old");
  ASSERT_EQ(::mkdir((w_ + "/folder.csv").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("file.csv", (w_ + "/link.csv").c_str()), 0);
  // The link's target does not exist, so a check that followed links would call the name free. It
  // has to look at the link itself.
  ASSERT_EQ(::symlink("nowhere/x.csv", (w_ + "/dangling.csv").c_str()), 0);
  for (const std::string path : {"file.csv", "folder.csv", "link.csv", "dangling.csv", "./file.csv"}) {
    SCOPED_TRACE(path);
    // The path is quoted as the user wrote it.
    EXPECT_EQ(UsageMessage([&] { OutputFile::RefuseExisting(path); }), kTakenText + path);
  }
  EXPECT_EQ(UsageMessage([&] { OutputFile::RefuseExisting("free.csv"); }), "");
  // With no parent folder nothing can have the name, so this is not a refusal; Write makes the
  // folders later.
  EXPECT_EQ(UsageMessage([&] { OutputFile::RefuseExisting("missing/free.csv"); }), "");
}

TEST_F(OutputFileTest, WritesTheBytesMakingMissingFolders) {
  OutputFile::Write("sub/dir/r.csv", std::string_view("a,b\n1,2\n"));
  EXPECT_EQ(ReadBytes(w_ + "/sub/dir/r.csv"), "a,b\n1,2\n");
  // The listing shows the result alone, so the temporary was moved and not copied.
  EXPECT_EQ(Names(w_ + "/sub/dir"), std::vector<std::string>{"r.csv"});
  // An empty result is still a file.
  OutputFile::Write(w_ + "/empty.json", std::string_view(""));
  EXPECT_EQ(ReadBytes(w_ + "/empty.json"), "");
}

TEST_F(OutputFileTest, NeverReplacesNorWritesThroughALink) {
  WriteBytes(w_ + "/r.csv", "mine");
  ASSERT_EQ(::symlink("target.csv", (w_ + "/link.csv").c_str()), 0);
  EXPECT_EQ(UsageMessage([&] { OutputFile::Write("r.csv", std::string_view("new")); }), kTakenText + "r.csv");
  EXPECT_EQ(UsageMessage([&] { OutputFile::Write("link.csv", std::string_view("new")); }),
            kTakenText + "link.csv");
  EXPECT_EQ(ReadBytes(w_ + "/r.csv"), "mine");
  // Would exist if the write had followed the link.
  EXPECT_FALSE(std::filesystem::exists(w_ + "/target.csv"));
  EXPECT_EQ(Names(w_), (std::vector<std::string>{"link.csv", "r.csv"}));
}

// Another writer takes the name after the early check: the same refusal, its
// file untouched, whatever it put there (a file or a dangling link).
TEST_F(OutputFileTest, ANameTakenWhileWritingIsRefusedAndLeftAlone) {
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "link" : "file");
    const std::string name = asLink ? "l.json" : "f.json";
    fi::FaultInjectingFileSystem layer;
    // The hook acts when the finished temporary is about to be moved, and puts a rival at the
    // destination. This is the gap that the early check cannot cover, so the move itself has to
    // refuse.
    layer.Add({.When = [](const fi::Operation& op) { return op.Kind == fi::OpKind::MoveNoReplace; },
               .Hook =
                   [&](const fi::Operation& op) {
                     if (asLink) {
                       ASSERT_EQ(::symlink("planted.json", op.To.c_str()), 0);
                     } else {
                       WriteBytes(op.To, "theirs");
                     }
                   }});
    // Passes because the name is still free; an exception here would fail the test.
    OutputFile::RefuseExisting(name);
    EXPECT_EQ(UsageMessage([&] { OutputFile::Write(name, std::string_view("ours"), layer); }),
              kTakenText + name);
    if (asLink) {
      EXPECT_FALSE(std::filesystem::exists(w_ + "/planted.json"));
    } else {
      EXPECT_EQ(ReadBytes(w_ + "/" + name), "theirs");
    }
  }
  // Only the rivals' entries remain, so both refused writes removed their temporaries.
  EXPECT_EQ(Names(w_), (std::vector<std::string>{"f.json", "l.json"}));
}

TEST_F(OutputFileTest, EveryFailureLeavesTheFileAbsentAndNoTemporary) {
  const std::string folder = w_ + "/out";
  // The write takes its folder and its file system from the helper, so it can be repeated under
  // injected failures. The empty callback is there because the write needs nothing prepared.
  fi::CountThenFail(
      folder, [](const std::string&) {},
      [](const std::string& where, support::FileSystem& layer) {
        OutputFile::Write(where + "/r.json", std::string_view("{\"a\": 1}\n"), layer);
      });
}

TEST_F(OutputFileTest, TheSandboxRefusesAnOutsidePathBeforeMakingFolders) {
  ASSERT_EQ(::mkdir((w_ + "/A").c_str(), 0755), 0);
  TovcSandbox::Configure({w_ + "/A"});
  const std::string message = UsageMessage([&] { OutputFile::Write("B/sub/r.csv", std::string_view("x")); });
  EXPECT_NE(message.find("B/sub/r.csv"), std::string::npos) << message;
  // The first missing folder of the refused path was not made either.
  EXPECT_FALSE(std::filesystem::exists(w_ + "/B"));
  // The same kind of path under the allowed folder works, missing folder included.
  OutputFile::Write("A/sub/r.csv", std::string_view("x"));
  EXPECT_EQ(ReadBytes(w_ + "/A/sub/r.csv"), "x");
}

}  // namespace
}  // namespace tovc
