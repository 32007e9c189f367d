#pragma once
// Tool calls of the MCP server, made in-process or through a server process,
// the parts of a tool result that tests read, and command entries replaced by
// ones that count or record their runs.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/Program.h"

namespace tovc::testing {

inline Json Call(const std::string& tool, const std::string& arguments) {
  Json params = Json::object();
  params["name"] = tool;
  params["arguments"] = Json::parse(arguments);
  return McpServer::CallTool(params);
}

// The parts of a tool result every test reads, checked for their shape: the
// second text is the envelope's own JSON text.
struct Reply {
  std::string Summary;
  Json Envelope;
  bool IsError = false;
};

inline Reply Read(const Json& result) {
  Reply reply;
  EXPECT_GE(result["content"].size(), 2u);
  reply.Summary = result["content"][0]["text"].get<std::string>();
  reply.Envelope = result["structuredContent"];
  reply.IsError = result["isError"].get<bool>();
  EXPECT_EQ(result["content"][1]["text"].get<std::string>(), JsonOut::Serialize(reply.Envelope));
  EXPECT_EQ(result["content"][0]["type"], "text");
  return reply;
}

// Every command entry replaced by one that counts its calls; the table is
// put back at the end.
class CountingCommands {
 public:
  CountingCommands() : saved_(Program::Commands()) {
    for (auto& [name, entry] : Program::Commands()) {
      entry = [this](const TovcArgs&, const std::vector<std::string>&) {
        ++calls_;
        return 0;
      };
    }
  }
  ~CountingCommands() { Program::Commands() = saved_; }
  CountingCommands(const CountingCommands&) = delete;
  CountingCommands& operator=(const CountingCommands&) = delete;
  int Calls() const { return calls_; }

 private:
  std::map<std::string, Program::CommandEntry, std::less<>> saved_;
  int calls_ = 0;
};

// One command entry replaced: each run records its command line (positionals
// after the command word, then the options and flags) and ends with the next
// of the given exit codes (0 once they are used up), printing an envelope
// with that code and the given extra members.
class RecordingCommand {
 public:
  RecordingCommand(const std::string& command, std::deque<int> codes, std::string members = "{}")
      : saved_(Program::Commands()), codes_(std::move(codes)) {
    Program::Commands()[command] = [this, command, extra = Json::parse(members)](
                                       const TovcArgs& args,
                                       const std::vector<std::string>& positionals) {
      std::string line;
      for (const auto& p : positionals) line += (line.empty() ? "" : " ") + p;
      for (const auto& [name, value] : args.Options) line += " " + name + "=" + value;
      for (const auto& flag : args.Flags) line += " " + flag;
      seen_.push_back(line);
      const int code = codes_.empty() ? 0 : codes_.front();
      if (!codes_.empty()) codes_.pop_front();
      Json envelope = JsonOut::Envelope(command, code);
      for (const auto& member : extra.items()) envelope[member.key()] = member.value();
      JsonOut::Print(envelope);
      return code;
    };
  }
  ~RecordingCommand() { Program::Commands() = saved_; }
  RecordingCommand(const RecordingCommand&) = delete;
  RecordingCommand& operator=(const RecordingCommand&) = delete;
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  std::map<std::string, Program::CommandEntry, std::less<>> saved_;
  std::deque<int> codes_;
  std::vector<std::string> seen_;
};

// The "result" (or "error") of each tools/call, made by one server with these
// folders allowed (and these environment entries, as CliEnvironment takes them).
inline std::vector<Json> CallAll(const CliEnvironment& env, const std::vector<std::string>& folders,
                                 const std::vector<std::string>& calls,
                                 const std::vector<std::string>& environment = {}) {
  std::string input;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
             R"(,"method":"tools/call","params":)" + calls[i] + "}\n";
  }
  std::vector<std::string> args{"mcp"};
  for (const auto& folder : folders) {
    args.emplace_back("--allow");
    args.push_back(folder);
  }
  const auto r = env.RunWithInput(args, input, environment);
  EXPECT_EQ(r.Exit, 0);
  std::vector<Json> replies;
  for (const auto& line : Lines(r.Out)) {
    const Json reply = Json::parse(line);
    replies.push_back(reply.contains("result") ? reply["result"] : reply);
  }
  EXPECT_EQ(replies.size(), calls.size()) << r.Out << r.Err;
  return replies;
}

}  // namespace tovc::testing
