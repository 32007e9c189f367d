#pragma once
// Helpers of the tovc tests: running the built program as a child process in a
// clean environment, running its command line in-process with standard output
// and standard error caught, SHA-256.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/Hex.h"
#include "support/scratch_folder.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/program/Program.h"

namespace tovc::testing {

using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;

// The data file of the command-line checks: three points of plane zone 9
// in a CSV that says nothing about its reference.
inline constexpr char kPlaneCsv[] = "name,X,Y\nP1,0,0\nP2,100.5,-200.25\nP3,-35000.123,-12000.456\n";

// A sidecar declaring JGD2011 plane zone 9 for the named file, as acrs set writes it.
inline std::string Zone9Sidecar(const std::string& file) {
  return "{\n"
         "  \"crs\" : {\n"
         "    \"datum\" : \"JGD2011\",\n"
         "    \"epsg\" : 6677,\n"
         "    \"system\" : \"plane_rectangular\",\n"
         "    \"zone\" : 9\n"
         "  },\n"
         "  \"file\" : \"" +
         file + "\"\n}";
}

inline std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return support::HexLower(support::BytesView(digest, size));
}

// The bytes of a Base64 text (standard alphabet, "=" fill), by OpenSSL's
// decoder; "(not Base64)" when it is none.
inline std::string DecodeBase64(const std::string& text) {
  std::vector<unsigned char> bytes(text.size() + 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return "(not Base64)";
  // EVP_DecodeBlock keeps the zero bytes that stand for the "=" fill.
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// URL-safe Base64 without fill ("-" and "_" for "+" and "/"), re-padded and
// decoded as above.
inline std::string DecodeUrlBase64(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4 != 0) text.push_back('=');
  return DecodeBase64(text);
}

// URL-safe Base64 without fill, by OpenSSL's encoder.
inline std::string UrlBase64Of(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

// The lines of a text; a final line feed ends the last line.
inline std::vector<std::string> Lines(const std::string& text) {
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

// Whether the built program has its data pack beside it.
inline bool HasSamplePack() {
  const std::filesystem::path data = std::filesystem::path(TOVC_EXE).parent_path() / "Data";
  std::error_code ec;
  if (!std::filesystem::is_directory(data, ec)) return false;
  return std::filesystem::directory_iterator(data, ec) != std::filesystem::directory_iterator();
}

// Standard output of a shell command line (an outside tool of a check).
inline std::string ShellOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

inline int CountLines(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// The texts as execve takes them: pointers into them, then a null pointer.
inline std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct RunResult {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// The environment of a run: a fresh HOME and TMPDIR inside the scratch
// folder, XDG_* unset, PATH kept; extra entries ("NAME=value") are added, and
// "NAME" alone removes NAME.
class CliEnvironment {
 public:
  CliEnvironment() : home_(scratch_ / "home"), tmp_(scratch_ / "tmp"), work_(scratch_ / "w") {
    ::mkdir(home_.c_str(), 0700);
    ::mkdir(tmp_.c_str(), 0700);
    ::mkdir(work_.c_str(), 0700);
  }

  const std::string& Home() const { return home_; }
  const std::string& Work() const { return work_; }
  const std::string& Tmp() const { return tmp_; }

  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return RunProgram(TOVC_EXE, args, env);
  }

  // As Run, with these bytes as standard input (else the test's own).
  RunResult RunWithInput(const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::string>& env = {}) const {
    return RunProgram(TOVC_EXE, args, env, &input);
  }

  // The environment of a run ("NAME=value" entries) with env applied.
  std::vector<std::string> Environment(const std::vector<std::string>& env = {}) const {
    std::vector<std::string> environment{"HOME=" + home_, "TMPDIR=" + tmp_};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    for (const auto& entry : env) {
      const std::size_t eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
      if (eq != std::string::npos) environment.push_back(entry);
    }
    return environment;
  }

  // As Run, with another executable (a copy of tovc elsewhere).
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, const std::string* input = nullptr) const {
    std::vector<std::string> environment = Environment(env);
    const std::string outPath = scratch_ / "stdout";
    const std::string errPath = scratch_ / "stderr";
    const std::string inPath = scratch_ / "stdin";
    if (input != nullptr) WriteBytes(inPath, *input);
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    const std::vector<char*> argv = CStrings(argvText);
    const std::vector<char*> envp = CStrings(environment);

    RunResult result;
    const pid_t child = ::fork();
    if (child == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(work_.c_str()) != 0) {
        ::_exit(126);
      }
      if (input != nullptr) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
      }
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadBytes(outPath);
    result.Err = ReadBytes(errPath);
    return result;
  }

 private:
  ScratchFolder scratch_;
  std::string home_;
  std::string tmp_;
  std::string work_;
};

// A test of the built program in a fresh environment of its own.
class CliTest : public ::testing::Test {
 protected:
  // NAME in the working folder of the runs.
  std::string Path(const std::string& name) const { return env_.Work() + "/" + name; }

  // `tovc check` refuses each file: exit 1, with its message in the output.
  struct Refusal {
    std::string File;
    std::string Message;
  };
  void ExpectCheckRefuses(const std::vector<Refusal>& refusals) const {
    for (const Refusal& refusal : refusals) {
      const RunResult r = env_.Run({"check", refusal.File});
      EXPECT_EQ(r.Exit, 1) << refusal.File << "\n" << r.Out << r.Err;
      EXPECT_NE((r.Out + r.Err).find(refusal.Message), std::string::npos)
          << refusal.File << "\n" << r.Out << r.Err;
    }
  }

  CliEnvironment env_;
};

// Collects what is written to descriptor 2 while it lives.
class StderrCatcher {
 public:
  StderrCatcher() {
    std::fflush(stderr);
    path_ = folder_ / "stderr";
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCatcher() { Stop(); }
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
      text_ = ReadBytes(path_);
    }
    return text_;
  }

 private:
  ScratchFolder folder_;
  std::string path_;
  int saved_ = -1;
  std::string text_;
};

// Runs the command line through Program::Dispatch in this process, with what
// the command writes to its output and to descriptor 2 caught.
inline RunResult DispatchInProcess(const std::vector<std::string>& args) {
  RunResult result;
  std::ostringstream out;
  StderrCatcher err;
  {
    auto restore = TovcConsole::Redirect(out);
    result.Exit = Program::Dispatch(TovcArgs::Parse(args));
  }
  result.Err = err.Stop();
  result.Out = out.str();
  return result;
}

}  // namespace tovc::testing
