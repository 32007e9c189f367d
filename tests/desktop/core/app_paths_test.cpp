/*
 * Checks where the program puts its data and settings folders, and how it hands folders and web
 * addresses to xdg-open. The fixture puts a recording script ahead of the real program on PATH,
 * and the script learns its output file from XDG_OPEN_RECORD. A test calls AppPaths, then reads
 * the arguments back through Recorded(), which polls because the script runs as a separate
 * process. Failures are checked through the log lines instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/AppPaths.h"
#include "desktop/support/DesktopFolder.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
namespace AppPaths = desktop::AppPaths;
using support::testing::EnvGuard;
using support::testing::ReadBytes;
using support::testing::WriteBytes;

// A stand-in xdg-open first on PATH that records its arguments (count, each
// argument, then "end"), with no session bus.
class AppPathsTest : public desktop::testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    bin_ = tools_ / "bin";
    fs::create_directory(bin_);
    record_ = tools_ / "record.txt";
    WriteBytes(bin_ + "/xdg-open",
               "#!/bin/sh\n{ printf '%s\\n' \"$#\"; printf '%s\\n' \"$@\"; printf 'end\\n'; } > \"$XDG_OPEN_RECORD\"\n");
    ::chmod((bin_ + "/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    recordVariable_.emplace("XDG_OPEN_RECORD", record_);
  }
  void TearDown() override {
    recordVariable_.reset();
    path_.reset();
    DesktopFolder::TearDown();
  }

  // The recorded arguments once the stand-in has finished (waits for it,
  // up to a minute on a loaded machine).
  std::optional<std::vector<std::string>> Recorded() {
    for (int wait = 0; wait < 6000; ++wait) {
      const std::string text = ReadBytes(record_);
      // The script writes "end" last, so a text without it is missing or half written and is read
      // again after 10 ms; 6000 rounds make the minute.
      if (text.ends_with("end\n")) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
          lines.push_back(text.substr(start, end - start));
        }
        lines.pop_back();
        // The count guards against arguments that were split or joined. One folder gives the lines
        // "1" and the folder once "end" is dropped, and 2 - 1 matches "1". An argument with a line
        // feed inside adds a line and fails. So does a call without arguments, as printf then
        // still writes one empty line after "0".
        if (lines.empty() || lines.front() != std::to_string(lines.size() - 1)) return std::nullopt;
        return std::vector<std::string>(lines.begin() + 1, lines.end());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  support::testing::ScratchFolder tools_;
  std::string bin_;
  std::string record_;

 private:
  EnvGuard noBus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  // Optional because the values depend on folders that are made in SetUp; TearDown drops them in
  // reverse order before the base class cleans up.
  std::optional<EnvGuard> path_;
  std::optional<EnvGuard> recordVariable_;
};

TEST_F(AppPathsTest, DataDirectoryIsTheLocalDayAndExists) {
  using namespace std::chrono;
  // One minute before midnight: rounding up, or shifting the time by a zone offset ahead, would
  // give 20250106. Month and day are padded to two digits.
  const local_seconds late{local_days{year{2025} / 1 / 5} + hours{23} + minutes{59}};
  const std::string folder = AppPaths::DataDirectory(late);
  EXPECT_EQ(folder, D() + "/data/20250105");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AppPathsTest, ConversionSettingsFileCreatesOnlyItsFolder) {
  EXPECT_EQ(AppPaths::ConversionSettingsFile(), D() + "/config/conversion.json");
  EXPECT_TRUE(fs::is_directory(D() + "/config"));
  EXPECT_FALSE(fs::exists(D() + "/config/conversion.json"));
  // Asking for the settings path must not create the data folder as a side effect.
  EXPECT_EQ(support::testing::NamesIn(D()), std::vector<std::string>{"config"});
}

TEST_F(AppPathsTest, RevealingAFolderPassesThatFolder) {
  const std::string folder = *this / "a b";
  fs::create_directory(folder);
  AppPaths::RevealInFileManager(folder);
  EXPECT_EQ(Recorded(), std::vector<std::string>{folder});
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(AppPathsTest, RevealingAFileOpensItsFolderWithoutAShell) {
  const std::string file = *this / "a;touch x.csv";
  WriteBytes(file, "x");
  AppPaths::RevealInFileManager(file);
  EXPECT_EQ(Recorded(), std::vector<std::string>{D()});
  EXPECT_FALSE(fs::exists(*this / "x"));
  EXPECT_FALSE(fs::exists("x"));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(AppPathsTest, WithoutXdgOpenOneErrorIsLogged) {
  const std::string empty = tools_ / "empty";
  fs::create_directory(empty);
  const EnvGuard path("PATH", empty);
  AppPaths::RevealInFileManager(D());
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[ERROR] フォルダを開けません: ")) << lines[0];
}

TEST_F(AppPathsTest, OpenUrlPassesOnlyWebAddresses) {
  AppPaths::OpenUrl("https://example.org/a b");
  EXPECT_EQ(Recorded(), std::vector<std::string>{"https://example.org/a b"});
  // Clears the record of the accepted address, so that a record found at the end could only come
  // from a refused one.
  fs::remove(record_);
  for (const char* url : {"file:///etc/passwd", "-h", "javascript:alert(1)", ""}) {
    AppPaths::OpenUrl(url);
  }
  EXPECT_EQ(LinesStartingWith("[ERROR] URL を開けません: http か https のアドレスではありません").size(), 4u);
  // Four lines in total, all of them refusals, also shows that the accepted address logged
  // nothing.
  EXPECT_EQ(LogLines().size(), 4u);
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
