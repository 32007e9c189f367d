#pragma once

// Runs the built tools (packtool, samplegen) as child processes; the scratch
// folder and file helpers come from the pack tests' support.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PackTestFiles.h"

extern char** environ;

namespace packtool_test {

struct RunResult {
  int Exit = -1;
  std::string Out;
  std::string Err;

  std::string FirstErrLine() const { return Err.substr(0, Err.find('\n')); }
};

// Runs `exe` with `args`; its standard output and error go through files in
// `scratch`.
inline RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                            const std::filesystem::path& scratch) {
  const auto outPath = scratch / ".stdout";
  const auto errPath = scratch / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.Out = ReadText(outPath);
  r.Err = ReadText(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

inline RunResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  return RunProgram(PACKTOOL_EXE, args, scratch);
}

}  // namespace packtool_test
