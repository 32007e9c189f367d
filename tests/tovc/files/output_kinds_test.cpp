// What "--log" and "acrs set --overwrite" do with each kind of entry at the
// path they write: a regular file and a symbolic link are replaced (the link
// itself, never its target), a character device is written directly, and a
// FIFO, a socket, a block device or a folder is refused with nothing
// written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;
using testing::Zone9Sidecar;

// The start of the CSV record "--log" writes.
constexpr char kLogHeader[] = "\xEF\xBB\xBF入力,形式,使った.acrs,";

// The kinds of entry a path can hold, each made at the path; false when
// this machine does not let the test make it (a device node without root).
struct Kind {
  const char* name;
  std::function<bool(const std::string& path)> make;
  bool refused;
};

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

// The block device first: without root it cannot be made, and the kinds
// after it still leave entries for the final listing.
const std::vector<Kind> kRefused = {
    // Numbers that name no device: nothing could reach one anyway.
    {"block device",
     [](const std::string& p) {
       return ::mknod(p.c_str(), S_IFBLK | 0600, makedev(259, 999999)) == 0;
     },
     true},
    {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
    {"socket", MakeSocket, true},
    {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, true},
};

// What stands at the path now: "fifo", "socket", "folder", "block", "char",
// "link", or "file:" and its content.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISFIFO(st.st_mode)) return "FIFO";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISBLK(st.st_mode)) return "block device";
  if (S_ISCHR(st.st_mode)) return "character device";
  if (S_ISLNK(st.st_mode)) return "link";
  return "file:" + ReadBytes(path);
}

class OutputKinds : public ::testing::Test {
 protected:
  // a.csv gets the sidecar; b.csv, which says nothing of its reference,
  // is checked with the log.
  void SetUp() override {
    WriteBytes(W("a.csv"), testing::kPlaneCsv);
    WriteBytes(W("b.csv"), testing::kPlaneCsv);
  }
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  RunResult Run(const std::vector<std::string>& args) const { return env_.Run(args); }
  RunResult Set() const {
    return Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9", "--overwrite"});
  }
  RunResult Check(const std::string& log) const { return Run({"check", "b.csv", "--log", log}); }

  CliEnvironment env_;
};

TEST_F(OutputKinds, RegularFileIsReplacedKeepingItsMode) {
  WriteBytes(W("a.csv.acrs"), "old");
  ASSERT_EQ(::chmod(W("a.csv.acrs").c_str(), 0640), 0);
  const auto set = Set();
  EXPECT_EQ(set.Exit, 0) << set.Err;
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), Zone9Sidecar("a.csv"));
  EXPECT_EQ(support::testing::ModeOf(W("a.csv.acrs")), 0640u);

  WriteBytes(W("run.csv"), "old");
  const auto check = Check("run.csv");
  EXPECT_EQ(check.Exit, 3) << check.Err;
  EXPECT_EQ(check.Err, "");
  EXPECT_TRUE(ReadBytes(W("run.csv")).starts_with(kLogHeader));
}

TEST_F(OutputKinds, LinkIsReplacedItselfNeverWrittenThrough) {
  WriteBytes(W("theirs"), "theirs");
  ASSERT_EQ(::symlink("theirs", W("a.csv.acrs").c_str()), 0);
  ASSERT_EQ(::symlink("theirs", W("run.csv").c_str()), 0);
  EXPECT_EQ(Set().Exit, 0);
  EXPECT_EQ(Describe(W("a.csv.acrs")), "file:" + Zone9Sidecar("a.csv"));
  EXPECT_EQ(Check("run.csv").Exit, 3);
  EXPECT_TRUE(Describe(W("run.csv")).starts_with(std::string("file:") + kLogHeader));
  EXPECT_EQ(ReadBytes(W("theirs")), "theirs");
}

TEST_F(OutputKinds, CharacterDeviceIsWrittenDirectly) {
  const auto check = Check("/dev/null");
  EXPECT_EQ(check.Exit, 3);
  EXPECT_EQ(check.Err, "");
  EXPECT_EQ(Describe("/dev/null"), "character device");

  // A device that refuses the bytes stays a device: no temporary file is
  // ever renamed over it (as root, that once turned /dev/full into a file).
  const auto full = Check("/dev/full");
  EXPECT_EQ(full.Exit, 3);
  EXPECT_TRUE(full.Err.starts_with("tovc: 記録を書けませんでした: /dev/full（")) << full.Err;
  EXPECT_EQ(Describe("/dev/full"), "character device");

  // A device node of /dev/null's numbers in the data file's folder (root only).
  if (::mknod(W("a.csv.acrs").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  const auto set = Set();
  EXPECT_EQ(set.Exit, 0) << set.Err;
  EXPECT_EQ(Describe(W("a.csv.acrs")), "character device");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(env_.Work()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "a.csv.acrs", "b.csv"}));
}

TEST_F(OutputKinds, FifoSocketBlockDeviceAndFolderAreRefused) {
  for (const Kind& kind : kRefused) {
    SCOPED_TRACE(kind.name);
    std::error_code ignored;
    std::filesystem::remove_all(W("a.csv.acrs"), ignored);
    std::filesystem::remove_all(W("run.log"), ignored);
    if (!kind.make(W("a.csv.acrs")) || !kind.make(W("run.log"))) {
      // Only a device node needs root.
      EXPECT_EQ(std::string(kind.name), "block device");
      continue;
    }
    const auto set = Set();
    EXPECT_EQ(set.Exit, 1);
    EXPECT_EQ(set.Err, "tovc: IOException: ファイルではありません: " + W("a.csv.acrs") + "\n");
    EXPECT_EQ(Describe(W("a.csv.acrs")), kind.name);

    const auto check = Check("run.log");
    EXPECT_EQ(check.Exit, 3);
    EXPECT_EQ(check.Err, "tovc: 記録を書けませんでした: run.log（ファイルではありません: " +
                             W("run.log") + "）\n");
    EXPECT_EQ(Describe(W("run.log")), kind.name);
    if (std::string(kind.name) == "folder") {
      EXPECT_TRUE(std::filesystem::is_empty(W("a.csv.acrs")));
      EXPECT_TRUE(std::filesystem::is_empty(W("run.log")));
    }
  }
  // Nothing of ours was left beside them.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(env_.Work()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "a.csv.acrs", "b.csv", "run.log"}));
}

}  // namespace
}  // namespace tovc
