#pragma once
// Tool calls of the MCP server made in-process, the parts of a tool result
// that tests read, and a command table that only counts its runs.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/McpServer.h"
#include "tovc/Program.h"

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

}  // namespace tovc::testing
