#pragma once
// A fresh home folder $T for the AI kit's scripts: the kit assembled from
// ai/ in its staged layout at K ($T/.local/share/tovrel-ai), a folder of
// links to the few system commands the scripts use (and python3), a fake
// tovc, and a runner that starts dash (or python3) with only HOME and PATH
// set, so no real AI tool and no real home is ever reached.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace ai::testing {

using support::testing::ReadBytes;
using support::testing::WriteBytes;

struct RunResult {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// The first of the folders that holds an executable of that name, or "".
inline std::string SystemProgram(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The skill without its front matter: the lines after the second "---",
// lines "---" dropped, line feeds trimmed at both ends, one added.
inline std::string SkillBody(const std::string& skill) {
  std::string body;
  int separators = 0;
  for (const std::string& line : SplitLines(skill)) {
    if (line == "---") {
      ++separators;
    } else if (separators > 1) {
      body += line + "\n";
    }
  }
  const std::size_t first = body.find_first_not_of('\n');
  if (first == std::string::npos) return "\n";
  const std::size_t last = body.find_last_not_of('\n');
  return body.substr(first, last - first + 1) + "\n";
}

inline std::string ReadKitText(const std::string& relative) {
  return ReadBytes(std::string(TOVC_AI_DIR) + "/" + relative);
}

class KitHome {
  // First: the paths below are made from it.
  support::testing::ScratchFolder scratch_;

 public:
  KitHome()
      : T(scratch_.Path()),
        K(T + "/.local/share/tovrel-ai"),
        L(K + "/bin/tovc-mcp"),
        List(T + "/.config/zova/tovc-mcp-allow"),
        Dash(SystemProgram("dash")),
        Python(SystemProgram("python3")) {
    for (const char* name : {"a", "b", "c", "d", "sys", "nopy"})
      ::mkdir((T + "/" + name).c_str(), 0755);
    for (const char* command :
         {"sed", "grep", "mkdir", "cp", "mv", "rm", "chmod", "date", "tail", "uname", "readlink"}) {
      const std::string path = SystemProgram(command);
      if (path.empty()) continue;
      std::filesystem::create_symlink(path, T + "/sys/" + command);
      std::filesystem::create_symlink(path, T + "/nopy/" + command);
    }
    if (!Python.empty()) {
      std::filesystem::create_symlink(std::filesystem::canonical(Python), T + "/sys/python3");
    }
    WriteBytes(T + "/fake", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    ::chmod((T + "/fake").c_str(), 0755);
    Assemble(K);
  }

  // The kit's twelve files at folder, as the desktop program stages them.
  static void Assemble(const std::string& folder) {
    const std::string launcher = ReadKitText("launcher/tovc-mcp");
    const std::string skill = ReadKitText("skill/tovc/SKILL.md");
    const auto versioned = [](std::string text) {
      for (std::size_t at = text.find("@VERSION@"); at != std::string::npos;
           at = text.find("@VERSION@")) {
        text.replace(at, 9, "1.4.2");
      }
      return text;
    };
    const struct {
      std::string Path;
      std::string Text;
      bool Executable;
    } files[] = {
        {"tovc-ai-setup", ReadKitText("setup/tovc-ai-setup"), true},
        {"bin/tovc-mcp", launcher, true},
        {"skill/tovc/SKILL.md", skill, false},
        {"README.md", ReadKitText("README.md"), false},
        {"claude/.claude-plugin/marketplace.json",
         versioned(ReadKitText("claude/marketplace.template.json")), false},
        {"claude/plugins/tovrel/.claude-plugin/plugin.json",
         versioned(ReadKitText("claude/plugin.template.json")), false},
        {"claude/plugins/tovrel/bin/tovc-mcp", launcher, true},
        {"claude/plugins/tovrel/skills/tovc/SKILL.md", skill, false},
        {"gemini/tovrel/gemini-extension.json",
         versioned(ReadKitText("gemini/gemini-extension.template.json")), false},
        {"gemini/tovrel/bin/tovc-mcp", launcher, true},
        {"gemini/tovrel/skills/tovc/SKILL.md", skill, false},
        {"gemini/tovrel/GEMINI.md", ReadKitText("gemini/GEMINI.head.md") + "\n" + SkillBody(skill),
         false},
    };
    for (const auto& file : files) {
      const std::string path = folder + "/" + file.Path;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      WriteBytes(path, file.Text);
      ::chmod(path.c_str(), file.Executable ? 0755 : 0644);
    }
  }

  // Runs program with these arguments (argv[0] first) in folder cwd ($T by
  // default). The environment is HOME=$T and PATH=$T/sys, changed by env:
  // "NAME=value" sets, a bare "NAME" removes. Standard input is input.
  RunResult Run(const std::string& program, const std::vector<std::string>& argv,
                const std::vector<std::string>& env = {}, const std::string& input = "",
                const std::string& cwd = "", bool unprivileged = false) const {
    std::vector<std::string> environment{"HOME=" + T, "PATH=" + T + "/sys"};
    for (const std::string& entry : env) {
      const std::size_t eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
      if (eq != std::string::npos) environment.push_back(entry);
    }
    const std::string io = scratch_.Path() + "/.io";
    ::mkdir(io.c_str(), 0755);
    const std::string inPath = io + "/in";
    const std::string outPath = io + "/out";
    const std::string errPath = io + "/err";
    WriteBytes(inPath, input);
    const std::string folder = cwd.empty() ? T : cwd;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open(inPath.c_str(), O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0) {
        ::_exit(126);
      }
      if (unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
          ::_exit(125);
      }
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::execve(program.c_str(), args.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    RunResult result;
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadBytes(outPath);
    result.Err = ReadBytes(errPath);
    return result;
  }

  // dash with a script and its arguments.
  RunResult Sh(const std::vector<std::string>& scriptAndArgs,
               const std::vector<std::string>& env = {}, const std::string& input = "",
               const std::string& cwd = "") const {
    std::vector<std::string> argv{"dash"};
    argv.insert(argv.end(), scriptAndArgs.begin(), scriptAndArgs.end());
    return Run(Dash, argv, env, input, cwd);
  }

  // The setup script of the kit at K with these arguments.
  RunResult Setup(const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all{K + "/tovc-ai-setup"};
    all.insert(all.end(), args.begin(), args.end());
    return Sh(all, env);
  }

  // The configuration editor taken out of the setup script, at $T/editor.py.
  std::string ExtractEditor() const {
    const std::string script = ReadKitText("setup/tovc-ai-setup");
    const std::string begin = "# >>> tovc-ai-setup: configuration editor >>>\n";
    const std::string end = "# <<< tovc-ai-setup: configuration editor <<<\n";
    const std::size_t from = script.find(begin);
    const std::size_t to = script.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    const std::string path = T + "/editor.py";
    WriteBytes(path, script.substr(from, to + end.size() - from));
    return path;
  }

  std::string T;
  std::string K;
  std::string L;
  std::string List;
  std::string Dash;
  std::string Python;
};

}  // namespace ai::testing
