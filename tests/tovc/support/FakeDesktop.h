#pragma once
// The stand-in for the desktop program in tests of the hand-over
// (tests/data/tovc/fakegui.sh): installing it, reading the record it leaves
// beside itself, and the hand-over files left in a temporary folder.

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"

namespace tovc::testing {

// Puts the fake desktop program at folder/name; returns its path.
inline std::string InstallFake(const std::string& folder, const std::string& name = "fakegui") {
  const std::string path = folder + "/" + name;
  support::testing::WriteBytes(
      path, support::testing::ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/tovc/fakegui.sh"));
  ::chmod(path.c_str(), 0755);
  return path;
}

// The fake's record (it starts detached: wait up to ms), as name=value
// lines; none when it did not appear.
inline std::optional<std::vector<std::string>> WaitForRecord(const std::string& folder,
                                                             int ms = 5000) {
  const std::string path = folder + "/fakegui.record";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  struct stat st {};
  while (::lstat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  std::istringstream in(support::testing::ReadBytes(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "name=" in a record, "<none>" without one.
inline std::string RecordValue(const std::vector<std::string>& record, const std::string& name) {
  for (const auto& line : record) {
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  }
  return "<none>";
}

// The arguments the fake was started with.
inline std::vector<std::string> RecordArgs(const std::vector<std::string>& record) {
  std::vector<std::string> args;
  for (const auto& line : record) {
    if (line.starts_with("arg=")) args.push_back(line.substr(4));
  }
  return args;
}

// The names of the hand-over files in a folder.
inline std::vector<std::string> HandoffFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& name : support::testing::NamesIn(folder)) {
    if (name.starts_with("tovc-open-")) names.push_back(name);
  }
  return names;
}

}  // namespace tovc::testing
