/*
 * Checks the hook that file reads and writes pass through: without one they do nothing, with one
 * they hand it the path and a write flag, and whatever it throws reaches the caller.
 */
#include "support/FileAccessGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace support {
namespace {

class FileAccessGuardTest : public ::testing::Test {
 protected:
  // Runs even after a failed assertion, so no hook stays installed with references to a finished
  // test's locals.
  void TearDown() override { FileAccessGuard::SetHook(nullptr); }
};

TEST_F(FileAccessGuardTest, WithoutHookDoesNothing) {
  EXPECT_EQ(FileAccessGuard::Hook(), nullptr);
  EXPECT_NO_THROW(FileAccessGuard::Read("/x"));
  EXPECT_NO_THROW(FileAccessGuard::Write("/x"));
}

TEST_F(FileAccessGuardTest, HookReceivesPathAndKindOfAccess) {
  std::vector<std::pair<std::string, bool>> calls;
  FileAccessGuard::SetHook([&](const std::string& path, bool isWrite) { calls.emplace_back(path, isWrite); });
  FileAccessGuard::Read("/x");
  FileAccessGuard::Write("/x");
  const std::vector<std::pair<std::string, bool>> expected = {{"/x", false}, {"/x", true}};
  EXPECT_EQ(calls, expected);

  FileAccessGuard::SetHook(nullptr);
  FileAccessGuard::Read("/y");
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(FileAccessGuardTest, RefusalReachesCallerUnchanged) {
  // A type local to this test: catching it by name shows that the exception was neither wrapped
  // nor replaced on its way out.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  FileAccessGuard::SetHook([](const std::string& path, bool) { throw Refused("outside: " + path); });
  try {
    FileAccessGuard::Write("/etc/x");
    FAIL() << "the hook's error did not reach the caller";
  } catch (const Refused& e) {
    EXPECT_STREQ(e.what(), "outside: /etc/x");
  }
  EXPECT_THROW(FileAccessGuard::Read("/etc/x"), Refused);
}

}  // namespace
}  // namespace support
