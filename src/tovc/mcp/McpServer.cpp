/*
 * Reads JSON-RPC messages line by line from a descriptor and writes each reply as one line of
 * compact JSON. Run turns the arguments into allowed folders, configures the sandbox and starts
 * Serve, which pulls lines from LineReader and passes them through HandleLine and ReadJson to
 * Handle. Handle picks the method through Carry and wraps its result, or the exception it raised,
 * for Send. Output and OutputBroken tie the writing side to the loop: Serve sets both before the
 * first line is read, and a failed write in Send stops the reading.
 */
#include "tovc/mcp/McpServer.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <optional>

#include "engine/ErrorText.h"
#include "engine/GsiAttribution.h"
#include "support/IOException.h"
#include "support/SmallFile.h"
#include "support/Text.h"
#include "tovc/Commands.h"
#include "tovc/FullPath.h"
#include "tovc/Help.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"
#include "tovc/files/InfoCommand.h"

namespace tovc::McpServer {

std::mutex Gate;
// Run may overwrite this while it parses arguments, before Serve starts, so the value stays the
// same for the whole message loop.
std::int32_t MaxItems = 1000000;
std::list<RecentResult> RecentResults;
std::mutex RecentResultsLock;

namespace {

constexpr std::string_view kPrefix = "tovc mcp: ";
constexpr std::string_view kUsage =
    "（tovc mcp --allow <フォルダ> [--allow <フォルダ>…] [--allow-file <ファイル>] [--max-items N]）";
// The answer when the client asks for no version, or for one that is not in ProtocolVersions.
constexpr std::string_view kDefaultVersion = "2025-06-18";
constexpr std::string_view kParseError = "JSON として読めません";
constexpr std::string_view kBadRequest = "要求の形が違います";
constexpr int kMaxDepth = 64;
constexpr std::size_t kBlock = 65536;

// Not owned. Serve points it at its stream; while it is null, Send writes nothing and returns
// false.
std::ostream* Output = nullptr;
// Stays true once a write has failed, until Serve starts again; the read loop and the array loop
// both test it.
bool OutputBroken = false;

// --- Reading lines ------------------------------------------------------

// Splits the input into lines (LF, CR or CRLF; a CR ends its line at once)
// after decoding it to UTF-8: a UTF-8 byte-order mark at the start is
// dropped, a UTF-16 one switches to UTF-16 (unpaired surrogates become
// U+FFFD). UTF-8 input passes unchanged; its bad bytes are mended per line.
class LineReader {
 public:
  enum class Status { Line, TooLong, End };

  explicit LineReader(int fd) : fd_(fd) {}

  Status Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    bool any = false;
    while (true) {
      while (pos_ < text_.size()) {
        // The CR already ended the previous line, so the LF of a CRLF pair is swallowed here, even
        // when it arrives in a later block. This comes before any is set; otherwise input ending
        // in CRLF could yield one extra empty line.
        if (skipLf_) {
          skipLf_ = false;
          if (text_[pos_] == '\n') {
            ++pos_;
            continue;
          }
        }
        any = true;
        const std::size_t end = text_.find_first_of("\r\n", pos_);
        const std::size_t stop = end == std::string::npos ? text_.size() : end;
        const std::size_t n = stop - pos_;
        if (!tooLong) {
          // The limit counts decoded UTF-8 bytes without the line end: 33554432 bytes are kept,
          // one more makes the line too long.
          if (line.size() + n > kMaxLineBytes) {
            tooLong = true;
            // Swapping with an empty string gives up the large buffer, which clear() would
            // normally keep.
            std::string().swap(line);
          } else {
            line.append(text_, pos_, n);
          }
        }
        // Without a line end in the text, this moves pos_ to the end of text_, and the outer loop
        // fetches more for the same line.
        pos_ = stop;
        if (end != std::string::npos) {
          skipLf_ = text_[end] == '\r';
          ++pos_;
          return tooLong ? Status::TooLong : Status::Line;
        }
      }
      text_.clear();
      pos_ = 0;
      // A last line without a line end still counts as a line, or as too long. The call after that
      // finds nothing and returns End.
      if (!Fill()) {
        if (tooLong) return Status::TooLong;
        return any ? Status::Line : Status::End;
      }
    }
  }

 private:
  enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be };

  // Reads one block into text_; false at the end of input with nothing new.
  bool Fill() {
    if (ended_) return false;
    std::array<char, kBlock> block{};
    ssize_t n = 0;
    do {
      n = ::read(fd_, block.data(), block.size());
    } while (n < 0 && errno == EINTR);
    // A read error other than EINTR is treated like the end of input. The final Decode releases
    // what was held back: the start of a possible byte-order mark, half a UTF-16 unit or a lone
    // high surrogate.
    if (n <= 0) {
      ended_ = true;
      Decode({}, true);
      return !text_.empty();
    }
    Decode(std::string_view(block.data(), static_cast<std::size_t>(n)), false);
    // True even if text_ is still empty, as when only the first byte of a byte-order mark has
    // come; Next then simply calls again.
    return true;
  }

  void Decode(std::string_view bytes, bool final) {
    if (encoding_ == Encoding::Unknown) {
      raw_.append(bytes);
      // Bytes gather in raw_ across blocks until the encoding is known, so a mark split between
      // two reads is still recognised.
      if (!DecideEncoding(final)) return;
      const std::string start = std::move(raw_);
      raw_.clear();
      bytes = {};
      DecodeKnown(start, final);
      return;
    }
    DecodeKnown(bytes, final);
  }

  // Picks the encoding once the start cannot be a byte-order mark any more.
  bool DecideEncoding(bool final) {
    static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    static constexpr std::string_view kLe = "\xFF\xFE";
    static constexpr std::string_view kBe = "\xFE\xFF";
    const std::string_view head = raw_;
    for (const auto& [bom, encoding] : {std::pair{kUtf8Bom, Encoding::Utf8}, std::pair{kLe, Encoding::Utf16Le},
                                       std::pair{kBe, Encoding::Utf16Be}}) {
      // The mark is erased from raw_ here, so Decode passes on only what follows it. head views
      // raw_ and must not be used after the erase.
      if (head.starts_with(bom)) {
        raw_.erase(0, bom.size());
        encoding_ = encoding;
        return true;
      }
      // With only EF read, the UTF-8 mark is still possible, so the choice waits. At the end of
      // input there is nothing to wait for, and the bytes count as UTF-8.
      if (bom.starts_with(head) && !final) return false;  // may still become one
    }
    encoding_ = Encoding::Utf8;
    return true;
  }

  void DecodeKnown(std::string_view bytes, bool final) {
    if (encoding_ == Encoding::Utf8) {
      text_.append(bytes);
      return;
    }
    for (const char c : bytes) {
      // Units are built from byte pairs, and the first byte may be the last one of a block, so it
      // is kept in first_ between calls. In little-endian order 41 00 gives 0x0041; in big-endian
      // order 00 41 does.
      if (!odd_) {
        first_ = static_cast<unsigned char>(c);
        odd_ = true;
        continue;
      }
      odd_ = false;
      const auto second = static_cast<unsigned char>(c);
      const auto unit = static_cast<char16_t>(encoding_ == Encoding::Utf16Le ? first_ | (second << 8)
                                                                              : (first_ << 8) | second);
      Unit(unit);
    }
    if (final) {
      if (odd_) support::AppendUtf8(text_, 0xFFFD);
      if (high_ != 0) support::AppendUtf8(text_, 0xFFFD);
      odd_ = false;
      high_ = 0;
    }
  }

  void Unit(char16_t unit) {
    if (high_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        support::AppendUtf8(text_, 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
        return;
      }
      // The waiting high surrogate found no partner and becomes U+FFFD. The current unit is then
      // judged on its own below, so it may itself start a new pair.
      support::AppendUtf8(text_, 0xFFFD);
      high_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      support::AppendUtf8(text_, 0xFFFD);
    } else {
      support::AppendUtf8(text_, unit);
    }
  }

  int fd_;
  // Set at the first end or error, so the descriptor is not read again afterwards.
  bool ended_ = false;
  Encoding encoding_ = Encoding::Unknown;
  // Between reads this holds at most two bytes, the longest unfinished start of a byte-order mark.
  std::string raw_;
  // Decoded text not yet handed out, from pos_ on. Next clears it only when all of it is used, so
  // lines left over from one block serve later calls.
  std::string text_;
  std::size_t pos_ = 0;
  bool skipLf_ = false;
  bool odd_ = false;
  unsigned first_ = 0;
  // A high surrogate waiting for its partner. Zero can mean none because surrogates start at
  // 0xD800.
  char16_t high_ = 0;
};

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string MendUtf8(std::string line) {
  if (support::IsValidUtf8(line)) return line;
  std::string mended;
  mended.reserve(line.size());
  std::size_t pos = 0;
  while (pos < line.size()) support::AppendUtf8(mended, support::NextCodePoint(line, pos));
  return mended;
}

// True when brackets outside strings nest deeper than the protocol allows,
// found before any document is built.
bool TooDeep(std::string_view line) {
  // Only the depth is counted. Mismatched brackets and unclosed strings are left for the parser to
  // reject.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string and the brackets
        // after it stay uncounted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // 64 open brackets pass; the 65th is refused.
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Blank lines get no reply. Unreadable text is answered with a null id, since no id could be read
// from it. The elements of an array are handled one after another, each reply on its own line,
// until a write fails.
void HandleLine(std::string line) {
  if (support::IsBlank(line)) return;
  std::optional<Json> read = ReadJson(std::move(line));
  if (!read) {
    Send(ErrorResponse(nullptr, -32700, kParseError));
    return;
  }
  const Json value = std::move(*read);
  if (value.is_array()) {
    for (const auto& element : value) {
      Handle(element);
      if (OutputBroken) return;
    }
    return;
  }
  Handle(value);
}

// --- One message ------------------------------------------------------------

std::optional<Json> Carry(const std::string& method, const Json& message) {
  // Static, so the reference below stays valid when the message has no params.
  static const Json kNone = nullptr;
  const auto params = message.find("params");
  const Json& given = params == message.end() ? kNone : *params;
  if (method == "initialize") return Initialize(given);
  // An empty object, not std::nullopt: Handle sends no reply for std::nullopt.
  if (method == "ping") return Json::object();
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = ToolList();
    return result;
  }
  if (method == "tools/call") return CallTool(given);
  // Notifications need no action, and std::nullopt keeps Handle silent even if one carries an id.
  if (method.starts_with("notifications/")) return std::nullopt;
  throw RpcException(-32601, "知らないメソッドです: " + method);
}

// --- Arguments --------------------------------------------------------------

bool IsOption(const std::string& arg) { return arg.size() >= 2 && arg.starts_with("--"); }

std::optional<std::int32_t> PositiveCount(const std::string& text) {
  // The digit check refuses a minus sign, which from_chars would accept, along with spaces and
  // trailing letters. "007" gives 7, while "0" and 2147483648, one above the range, give none.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// Returns the exit code, so Run can report and leave in one statement.
int ArgumentError(const std::string& arg) {
  TovcConsole::Error(std::string(kPrefix) + "知らない引数か、値が正しくありません: " + arg + std::string(kUsage) + "\n");
  return 2;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const std::vector<std::string>& ProtocolVersions() {
  static const std::vector<std::string> versions{"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26",
                                                 "2024-11-05"};
  return versions;
}

const std::vector<std::string>& PagedTools() {
  static const std::vector<std::string> tools{"tovc_acrs_audit", "tovc_geometry", "tovc_diff"};
  return tools;
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes every following argument up to the next one starting with "--": "--allow a b
    // --max-items 5" adds a and b.
    if (arg == "--allow") {
      if (i + 1 >= args.size()) return ArgumentError(arg);
      while (i + 1 < args.size() && !IsOption(args[i + 1])) folders.push_back(args[++i]);
    } else if (arg == "--allow-file") {
      if (i + 1 >= args.size()) return ArgumentError(arg);
      files.push_back(args[++i]);
    } else if (arg == "--max-items") {
      const std::optional<std::int32_t> count = i + 1 < args.size() ? PositiveCount(args[i + 1]) : std::nullopt;
      if (!count) return ArgumentError(arg);
      MaxItems = *count;
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      TovcConsole::Out() << Help::For("mcp");
      TovcConsole::Out().flush();
      return 0;
    } else {
      return ArgumentError(arg);
    }
  }

  // List files are read only after all arguments are accepted, so a wrong argument is reported
  // before any file is touched. Their folders follow those given with --allow.
  try {
    for (const auto& file : files) {
      for (auto& folder : ReadAllowFile(file)) folders.push_back(std::move(folder));
    }
  } catch (const support::IOException& e) {
    TovcConsole::Error(std::string(kPrefix) + e.what() + "\n");
    return 2;
  }
  std::erase_if(folders, [](const std::string& folder) { return folder.empty(); });
  try {
    TovcSandbox::Configure(folders);
  } catch (const UsageException& e) {
    TovcConsole::Error(std::string(kPrefix) + e.what() + "\n");
    return 2;
  }

  Commands::Init();
  // Only a warning; the server still starts and answers messages.
  if (TovcSandbox::Roots().empty()) {
    TovcConsole::Error(std::string(kPrefix) +
                       "許可フォルダがありません。ファイルを使うツールは断ります（--allow <フォルダ>）\n");
  }
  // A client that went away ends the serving through the failed write.
  ::signal(SIGPIPE, SIG_IGN);
  const int code = Serve(0, TovcConsole::Out());
  ::close(0);
  return code;
}

std::optional<Json> ReadJson(std::string text) {
  // Mending comes first because the parser rejects ill-formed UTF-8; a bad byte inside a string
  // thus costs one character, not the message.
  text = MendUtf8(std::move(text));
  if (TooDeep(text)) return std::nullopt;
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

int Serve(int inputFd, std::ostream& output) {
  Output = &output;
  OutputBroken = false;
  LineReader reader(inputFd);
  std::string line;
  while (!OutputBroken) {
    const LineReader::Status status = reader.Next(line);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::TooLong) {
      // The reader has already consumed the whole long line, so the loop goes on with the next
      // one.
      Send(ErrorResponse(nullptr, -32700, kParseError));
      continue;
    }
    HandleLine(std::move(line));
    line.clear();
  }
  return 0;
}

std::vector<std::string> ReadAllowFile(const std::string& path) {
  std::vector<std::string> folders;
  if (support::SmallFile::StateOf(path, support::SmallFile::kDefaultCap) == 0) return folders;
  std::vector<std::string> seen;
  for (const auto& raw : support::SmallFile::ReadLines(path, support::SmallFile::kDefaultCap)) {
    const std::string text(support::TrimWhiteSpace(raw));
    if (text.empty() || text.starts_with('#')) continue;
    // Repeats are compared as trimmed text. The name is remembered before the folder is looked up,
    // so a missing folder listed twice is reported once.
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    bool exists = false;
    try {
      exists = IsFolder(FullPath(text));
    } catch (const std::system_error&) {
    }
    if (exists) {
      // The text as written in the file is returned; the full path serves only for the check.
      folders.push_back(text);
    } else {
      TovcConsole::Error(std::string(kPrefix) + "許可フォルダが見つからないので飛ばします: " + text + "\n");
    }
  }
  return folders;
}

void Handle(const Json& message) {
  if (!message.is_object()) {
    Send(ErrorResponse(nullptr, -32600, kBadRequest));
    return;
  }
  const auto idMember = message.find("id");
  // A missing or null id marks a notification: its method still runs, but neither result nor error
  // is sent.
  const bool request = idMember != message.end() && !idMember->is_null();
  // The id is copied and echoed with its JSON type kept, so 7 comes back as 7 and "7" as "7".
  const Json id = request ? *idMember : Json(nullptr);
  const auto method = message.find("method");
  if (method == message.end() || method->is_null()) return;  // a response, or nothing to do
  if (!method->is_string()) {
    if (request) Send(ErrorResponse(id, -32600, kBadRequest));
    return;
  }
  std::optional<Json> result;
  try {
    result = Carry(method->get_ref<const std::string&>(), message);
  } catch (const RpcException& e) {
    if (request) Send(ErrorResponse(id, e.Code, e.what()));
    return;
  } catch (...) {
    // Any other exception becomes an internal error reply, so one failing call does not end the
    // message loop.
    const std::exception_ptr error = std::current_exception();
    if (request) Send(ErrorResponse(id, -32603, engine::ErrorText::KindName(error) + ": " + engine::ErrorText::MessageOf(error)));
    return;
  }
  if (!request || !result) return;
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(*result);
  // The return value can be dropped because Send records a failure in OutputBroken, which the
  // loops test.
  Send(reply);
}

Json Initialize(const Json& params) {
  std::string version(kDefaultVersion);
  if (params.is_object()) {
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
      const auto& text = asked->get_ref<const std::string&>();
      const auto& known = ProtocolVersions();
      // A known version is echoed: "2024-11-05" gets "2024-11-05". Any other text leaves the
      // default in place.
      if (std::find(known.begin(), known.end(), text) != known.end()) version = text;
    }
  }
  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  Json info = Json::object();
  info["name"] = "tovc";
  info["title"] = "Tovrel（tovc）";
  info["version"] = InfoCommand::Version();
  result["serverInfo"] = std::move(info);
  result["instructions"] = std::string(Instructions()) + ApprovalNote();
  return result;
}

std::string ApprovalNote() {
  const std::optional<std::string> citation = engine::GsiAttribution::ApprovalCitation();
  if (!citation) return "";
  // Starts with a line feed because the note is appended directly to the text of Instructions.
  return "\n- 出典: ジオイド・今期座標（セミ・ダイナミック補正）は、国土地理院の測量成果を使用しています（" + *citation +
         "）。本ソフトウェアの変換結果は公共測量には使用できません。変換結果の精度は保証されません。\n";
}

bool Send(const Json& message) {
  if (Output == nullptr || OutputBroken) return false;
  std::string text = JsonOut::SerializeCompact(message);
  // The line feed ends the message for the reader, so the serialized text itself must not contain
  // one.
  text.push_back('\n');
  *Output << text;
  Output->flush();
  // The stream state alone does not decide; a failure the console reports for its real output also
  // ends the serving.
  if (!Output->good() || TovcConsole::RealOutFailed()) OutputBroken = true;
  return !OutputBroken;
}

Json ErrorResponse(const Json& id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  response["id"] = id;
  response["error"] = std::move(error);
  return response;
}

}  // namespace tovc::McpServer
