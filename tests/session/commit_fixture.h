#pragma once
// Shared set-up of the commit tests: the three outputs of one run (output,
// CCQ report, sidecar) in a fresh folder with an unrelated file beside them,
// their old and new bytes, and snapshots of a folder for comparisons.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "session/CommitFiles.h"
#include "support/Bytes.h"
#include "support/scratch_folder.h"

namespace session::testfixture {

using support::testing::ReadBytes;
using support::testing::WriteBytes;

inline const std::array<std::string, 3> kNames = {"a.csv", "a_ccq.csv", "a.csv.acrs"};
inline const std::string kOther = "other.txt";

// Old and new contents differ in length and in every part, so a partial or
// mixed file never equals either.
inline std::string Old(int i) { return "old content " + std::to_string(i + 1) + "\n" + std::string(100 + 37 * i, 'o'); }
inline std::string New(int i) {
  std::string text = "new content " + std::to_string(i + 1) + "\n";
  for (int n = 0; n < 800 + 101 * i; ++n) text += static_cast<char>('A' + (n + i) % 26);
  return text;
}

// One folder entry: 'f' a file with its bytes, 'l' a link with its text, 'd'
// a folder with its entries' names, 'o' anything else.
struct Entry {
  char Type = 'o';
  std::string Content;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

inline Snapshot Take(const std::string& folder) {
  Snapshot snapshot;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const std::string path = item.path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    Entry entry;
    if (S_ISREG(st.st_mode)) {
      entry = {'f', ReadBytes(path)};
    } else if (S_ISLNK(st.st_mode)) {
      entry = {'l', std::filesystem::read_symlink(item.path()).string()};
    } else if (S_ISDIR(st.st_mode)) {
      std::map<std::string, int> names;
      for (const auto& inner : std::filesystem::directory_iterator(item.path())) names[inner.path().filename()] = 0;
      entry.Type = 'd';
      for (const auto& [name, unused] : names) entry.Content += name + "\n";
    }
    snapshot[item.path().filename().string()] = entry;
  }
  return snapshot;
}

inline std::string Describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& [name, entry] : snapshot) {
    text += name + " [" + entry.Type + "] " + std::to_string(entry.Content.size()) + " bytes\n";
  }
  return text;
}

// A hidden temporary, backup or journal of the commit.
inline bool IsLeftover(const std::string& name) {
  static const std::regex pattern(R"(^\..+\.[0-9a-f]{32}\.(tmp|bak|journal)$)");
  return std::regex_match(name, pattern);
}

inline bool IsJournal(const std::string& name) {
  static const std::regex pattern(R"(^\..+\.[0-9a-f]{32}\.journal$)");
  return std::regex_match(name, pattern);
}

inline std::string RegexEscaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// A hidden name of the commit for the given file name ("tmp" or "bak").
inline bool IsReplacementOf(const std::string& name, const std::string& fileName, const std::string& suffix) {
  const std::regex pattern("^\\." + RegexEscaped(fileName) + "\\.[0-9a-f]{32}\\." + suffix + "$");
  return std::regex_match(name, pattern);
}

inline std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The text the system gives for an errno about a path, built the way every
// layer builds it, so tests never spell a system text.
inline std::string SystemText(int error, const std::string& path) {
  return std::system_error(error, std::generic_category(), path).what();
}

// A fresh folder per run inside one scratch folder.
class Folders {
 public:
  std::string Fresh() {
    const std::string path = scratch_ / ("run" + std::to_string(++count_));
    std::filesystem::create_directory(path);
    return path;
  }
  const support::testing::ScratchFolder& Scratch() const { return scratch_; }

 private:
  support::testing::ScratchFolder scratch_;
  int count_ = 0;
};

inline std::string Target(const std::string& folder, int i) { return folder + "/" + kNames[i]; }

// The pre-state: the unrelated file, and the old bytes at the targets marked present.
inline void Prepare(const std::string& folder, std::array<bool, 3> present) {
  WriteBytes(folder + "/" + kOther, "unrelated");
  for (int i = 0; i < 3; ++i) {
    if (present[i]) WriteBytes(Target(folder, i), Old(i));
  }
}

inline std::vector<OutputFile> Outputs(const std::string& folder) {
  std::vector<OutputFile> files;
  for (int i = 0; i < 3; ++i) files.push_back({Target(folder, i), support::ToBytes(New(i))});
  return files;
}

// The snapshot before with every target holding its new bytes.
inline Snapshot WithNewBytes(Snapshot snapshot) {
  for (int i = 0; i < 3; ++i) snapshot[kNames[i]] = {'f', New(i)};
  return snapshot;
}

}  // namespace session::testfixture
