#pragma once
// A "tovc mcp" child process spoken to one request at a time, so that a test
// can look at files between two calls of the same server.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"

namespace tovc::testing {

class McpSession {
 public:
  // The server with these arguments after "mcp", in the environment's
  // working folder with its HOME and TMPDIR.
  McpSession(const CliEnvironment& env, const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that died fails the call, not the test program
    std::vector<std::string> argvText{TOVC_EXE, "mcp"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> environment = env.Environment();
    const std::vector<char*> argv = CStrings(argvText);
    const std::vector<char*> envp = CStrings(environment);
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    const std::string work = env.Work();
    child_ = ::fork();
    if (child_ == 0) {
      if (::dup2(toChild[0], 0) < 0 || ::dup2(fromChild[1], 1) < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
      ::close(toChild[0]);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::close(fromChild[1]);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
  }
  ~McpSession() { Close(); }
  McpSession(const McpSession&) = delete;
  McpSession& operator=(const McpSession&) = delete;

  // The "result" of one tools/call (the whole reply when it has none).
  Json Call(const std::string& tool, const Json& arguments) {
    Json params = Json::object();
    params["name"] = tool;
    params["arguments"] = arguments;
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = ++id_;
    request["method"] = "tools/call";
    request["params"] = std::move(params);
    const std::string line = JsonOut::SerializeCompact(request) + "\n";
    if (in_ == nullptr || std::fwrite(line.data(), 1, line.size(), in_) != line.size() || std::fflush(in_) != 0) {
      ADD_FAILURE() << "cannot write to the server";
      return nullptr;
    }
    char* text = nullptr;
    std::size_t capacity = 0;
    const ssize_t n = ::getline(&text, &capacity, out_);
    const std::string reply = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
    std::free(text);
    const Json parsed = Json::parse(reply, nullptr, false);
    if (parsed.is_discarded()) {
      ADD_FAILURE() << "no reply: " << reply;
      return nullptr;
    }
    return parsed.contains("result") ? parsed["result"] : parsed;
  }

  // Ends the input; the server's exit code.
  int Close() {
    if (in_ != nullptr) {
      std::fclose(in_);
      in_ = nullptr;
    }
    if (out_ != nullptr) {
      std::fclose(out_);
      out_ = nullptr;
    }
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0) {
      }
      child_ = -1;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_;
  }

 private:
  pid_t child_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int id_ = 0;
  int exit_ = -1;
};

}  // namespace tovc::testing
