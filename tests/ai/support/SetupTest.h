#pragma once
// The fixture of the setup script's tests: a KitHome, with the script run
// from the kit (so nothing is staged) and TOVC_BIN naming the fake tovc.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/KitHome.h"

namespace ai::testing {

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a test keeps of a file to show it was not touched.
struct FileStamp {
  std::string Bytes;
  long long ModifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

inline FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {ReadBytes(path),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// Sets a file's modification time, so that a rewrite within the same
// second still shows.
inline void AgeFile(const std::string& path, long long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class SetupScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (home_.Dash.empty()) GTEST_SKIP() << "no dash";
  }
  // Tests that reach the configuration editor need python3 with tomllib.
  bool NeedsPython() const { return !home_.Python.empty(); }

  RunResult Run(const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all{"TOVC_BIN=" + home_.T + "/fake"};
    all.insert(all.end(), env.begin(), env.end());
    return home_.Setup(args, all);
  }

  // The configuration editor alone: kind, mode and file, with L as the launcher.
  RunResult Editor(const std::string& kind, const std::string& mode, const std::string& file,
                   const std::vector<std::string>& env = {}, bool withoutToml = false) const {
    const std::string editor = home_.ExtractEditor();
    if (withoutToml) {
      // As an older python3 without a TOML reader.
      return home_.Run(home_.Python,
                       {"python3", "-I", "-c",
                        "import sys\nsys.modules['tomllib'] = None\np = sys.argv.pop(1)\n"
                        "exec(compile(open(p, encoding='utf-8').read(), p, 'exec'))",
                        editor, kind, mode, file, home_.L},
                       env);
    }
    return home_.Run(home_.Python, {"python3", "-I", editor, kind, mode, file, home_.L}, env);
  }

  std::string Codex() const { return home_.T + "/.codex/config.toml"; }
  std::string VsCode() const { return home_.T + "/.config/Code/User/mcp.json"; }

  KitHome home_;
};

#define AI_NEEDS_PYTHON()                             \
  do {                                                \
    if (!NeedsPython()) GTEST_SKIP() << "no python3"; \
  } while (false)

}  // namespace ai::testing
