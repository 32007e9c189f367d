#pragma once
// The MCP server ("tovc mcp"): JSON-RPC 2.0 over standard input and output,
// one message a line in each direction. Its arguments are never parsed by
// TovcArgs. Everything runs on the one thread that reads the input: a message
// is handled completely, its reply written, before the next line is read.

#include <cstdint>
#include <list>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tovc/JsonOut.h"

namespace tovc::McpServer {

// A failure that becomes a JSON-RPC error response with this code.
class RpcException : public std::runtime_error {
 public:
  RpcException(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
  int Code;
};

// The protocol versions answered as asked, newest first.
const std::vector<std::string>& ProtocolVersions();

// Held for a whole command run (in-process runs share the console and the
// working state of the program).
extern std::mutex Gate;

// The tools whose results come in pages.
const std::vector<std::string>& PagedTools();

// The cap on the items of one paged result ("--max-items").
extern std::int32_t MaxItems;

// The most recent paged results, most recent first, under their own lock.
struct RecentResult {
  std::string Cursor;
  Json Result;
};
extern std::list<RecentResult> RecentResults;
extern std::mutex RecentResultsLock;

// The longest input line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kMaxLineBytes = 33554432;

// The server's exit code: 0 at the end of input or after "--help", 2 for a
// wrong argument or an allowed folder that cannot be used.
int Run(const std::vector<std::string>& args);

// The message loop over an input descriptor, replies to output (which becomes
// Output). Returns 0 at the end of input or when a reply cannot be written.
int Serve(int inputFd, std::ostream& output);

// The existing folders listed in an allowed-folder list file, in file order,
// without repeats; empty when the file does not exist. Lines naming no folder
// are reported on standard error. Raises support::IOException when the file
// exists but cannot be read.
std::vector<std::string> ReadAllowFile(const std::string& path);

// Handles one message; anything that is not an object is "none" (-32600).
// Writes at most one reply.
void Handle(const Json& message);

// The result of "initialize" (params that is not an object counts as none).
Json Initialize(const Json& params);

// Appended to the instructions: empty without the GSI approvals.
std::string ApprovalNote();

// The 33 lines of the instructions, joined by line feeds.
std::string_view Instructions();

// One message as one compact line to Output, flushed. False when the write
// failed (the reader went away).
bool Send(const Json& message);

// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}.
Json ErrorResponse(const Json& id, int code, std::string_view message);

// The tool catalogue (the same array for every request).
Json ToolList();

// The tool names in catalogue order.
const std::vector<std::string>& ToolNames();

// The result of "tools/call" (params that is not an object counts as none).
Json CallTool(const Json& params);

}  // namespace tovc::McpServer
