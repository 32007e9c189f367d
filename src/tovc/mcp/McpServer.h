#pragma once
// The MCP server ("tovc mcp"): JSON-RPC 2.0 over standard input and output,
// one message a line in each direction. Its arguments are never parsed by
// TovcArgs. Everything runs on the one thread that reads the input: a message
// is handled completely, its reply written, before the next line is read.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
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

// The most recent paged results (at most two), most recent first, under their
// own lock. The envelope is the whole result as the command produced it; it is
// never changed, so pages are cut from it without the lock. Files holds the
// "report" or "out" member of the call that ran the command.
struct RecentResult {
  std::string Key;
  std::shared_ptr<const Json> Envelope;
  int Exit = 0;
  Json Files;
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
// Raises RpcException (-32602) for a missing or unknown tool name; wrong
// arguments and the command's own failures come back inside the result.
Json CallTool(const Json& params);

// --- Tool calls ---------------------------------------------------------------

// A wrong tool argument: the call ends with an exit-2 tool result carrying the
// message, before anything runs.
class ToolArgumentException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line as TovcArgs::Parse takes it, the command word first.
using ArgList = std::vector<std::string>;
// Reads a tool's arguments into its command line (without "--json").
using Builder = ArgList (*)(const Json& arguments);

struct ToolEntry {
  std::string_view Name;
  std::vector<std::string> Allowed;  // in the order shown when one is refused
  Builder Build;
};

// The fifteen tools run as one command line each, in catalogue order.
const std::vector<ToolEntry>& CommandTools();

// Checks the argument names against allowed, then builds; "--json" goes just
// before the first "--", or at the end.
ArgList Build(const Json& arguments, const std::vector<std::string>& allowed, Builder builder);

// Appends "--" and the values.
ArgList& Positional(ArgList& list, const std::vector<std::string>& values);

// The argument readers. An argument is absent when it is missing or null:
// none, or ToolArgumentException "<name> がありません" when required.
std::optional<std::string> Str(const Json& arguments, std::string_view name, bool required);
std::optional<std::vector<std::string>> StrList(const Json& arguments, std::string_view name, bool required);
std::optional<std::string> Num(const Json& arguments, std::string_view name, bool required);
std::optional<std::string> PointArg(const Json& arguments, std::string_view name, bool required);
std::optional<bool> Bool(const Json& arguments, std::string_view name);

// A finite number as its shortest round-trip digits: plain when the decimal
// exponent e of the first digit has -5 < e < 15, else "1.5E-07" style.
std::string NumberText(double value);

// The point part of inspect, geoid at and quake at: "--from", then a file
// ("--file", "--out") or "--" and the two values.
ArgList& SpotArgv(ArgList& list, const Json& arguments);

// The batch property that the tool takes ("points", "pairs"), none without.
std::optional<std::string_view> BatchKey(std::string_view tool);

// Where batches, cursors and the hand-over tool plug in.
Json CallOpen(const Json& arguments);
Json CallBatch(std::string_view tool, std::string_view key, const Json& arguments);
// "tovc_next": the call that the cursor names, run again as a fresh call.
Json CallNext(const Json& arguments);

// A command's envelope (none when it printed nothing usable) and exit code.
struct RunResult {
  std::optional<Json> Envelope;
  int Exit = 0;
};

// Runs one command line in this process under Gate, its output captured.
// tool names the envelopes made here (a usage error, output that is no JSON).
RunResult RunTovc(std::string_view tool, const ArgList& argv);

// The slice a paged call asks for.
struct PageRequest {
  std::int32_t Offset = 0;
  std::int32_t Limit = 20;
};

// A paged tool's call: the remembered result or a fresh run, then one page.
RunResult RunPaged(std::string_view tool, const ArgList& argv, const Json& arguments, PageRequest request);

// The envelope of a run that printed no envelope.
Json Fallback(std::string_view tool, int exit);

// {"content": [summary, JSON text], "structuredContent": envelope, "isError"}.
Json ToolResult(std::string_view tool, Json envelope, int exit);

// The summary with a "警告: " line for each distinct expiry warning in front
// (none for a batch envelope, which has "items").
std::string WithExpiry(std::string summary, const Json& envelope);

// --- Summaries ---------------------------------------------------------------

// The readable lines of a result for the assistant; never empty, never raises
// over the envelope's shape (a member of another kind counts as not given).
std::string Summary(std::string_view tool, const Json& envelope);

// A JSON number with exactly digits decimals; the empty text for anything else.
std::string F(const Json& number, int digits);

// The lines of tovc_geoid, tovc_inspect and tovc_quake.
void SpotSummary(std::vector<std::string>& lines, std::string_view tool, const Json& envelope);

// A geoid height in F4 with " m", or "範囲外" when it is no number.
std::string Gm(const Json& height);

// --- Paged results -----------------------------------------------------------

bool IsPaged(std::string_view tool);

// "offset": none when absent; ToolArgumentException unless it is a JSON
// integer from 0 to 2147483647.
std::optional<std::int32_t> OffsetArg(const Json& arguments);
// "limit": 20 when absent; ToolArgumentException unless it is a JSON integer
// from 1 to 10000.
std::int32_t PageArg(const Json& arguments);
// Both, read before anything runs.
PageRequest ReadPageRequest(const Json& arguments);

// A JSON integer as a 64-bit number; none for anything else.
std::optional<std::int64_t> Long(const Json& value);

// Where a paged tool's result keeps its items: the container (a path from the
// envelope), the member that holds the array, and the array.
struct ItemsPlace {
  bool Found = false;
  Json::json_pointer Container;
  std::string Member;
  const Json* Array = nullptr;
};
ItemsPlace Items(std::string_view tool, const Json& envelope);

// The cache key: tool, line feed, the compact arguments without "offset",
// "limit", "report" and "out".
std::string ResultKey(std::string_view tool, const Json& arguments);
// The call's "report" and "out" members that are given, as an object.
Json FileMembers(const Json& arguments);

struct Recall {
  bool Hit = false;
  std::shared_ptr<const Json> Envelope;
  int Exit = 0;
};
// The entry of this key, moved to the front; no hit when the call gives a
// "report" or "out" other than the one the entry's run wrote.
Recall Remembered(const std::string& key, const Json& files);
// Puts the entry in front, replacing one of the same key; keeps two.
void Remember(std::string key, int exit, std::shared_ptr<const Json> envelope, Json files);

// One page of a whole result: a copy of the envelope without its item array,
// then the slice, the paging members, the cursor or the notice, and "cached".
Json Page(std::string_view tool, const Json& envelope, PageRequest request, const Json& arguments, bool cached);

// The cursor of a call: its ASCII compact {"t","a"} in URL-safe Base64
// without "=" fill.
std::string EncodeCursor(std::string_view tool, const Json& arguments);
struct DecodedCursor {
  std::string Tool;
  Json Arguments;
};
// None for anything that is not such a cursor (or longer than kMaxCursor).
std::optional<DecodedCursor> DecodeCursor(std::string_view cursor);
inline constexpr std::size_t kMaxCursor = 4194304;

// A text read as the message loop reads a line: ill-formed UTF-8 mended to
// U+FFFD, nesting deeper than 64 refused; none when it is no JSON value.
std::optional<Json> ReadJson(std::string text);

}  // namespace tovc::McpServer
