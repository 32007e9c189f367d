/*
 * Drives the mcp subcommand of tovc from outside: JSON-RPC messages, one to a line, go to its
 * standard input, and the replies, standard error and exit code are checked. The start-up and
 * stream tests hand over a whole input at once, while the tool tests use CallAll and read its
 * replies by index, in the order of the calls. The paging tests keep one McpSession open, because
 * a page may be cut from a result the server remembers, so the order of calls decides what is
 * cached. The fixtures prepare folder A, and the paging one fills it with numbered files so that a
 * page can be told by its names.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <regex>

#include "ExpectedVersionLine.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/support/McpSession.h"
#include "tovc/support/McpToolCalls.h"

namespace tovc {
namespace {

using testing::CallAll;
using testing::CliEnvironment;
using testing::Lines;
using testing::WriteBytes;

// Joined directly to the name of the refused argument. The closing newline belongs to it, since
// standard error is compared as a whole.
const std::string kUsageTail =
    "（tovc mcp --allow <フォルダ> [--allow <フォルダ>…] [--allow-file <ファイル>] [--max-items N]）\n";
// A notice, not a failure: the cases that expect it also expect exit code 0 and an answered ping.
const std::string kNoFolders =
    "tovc mcp: 許可フォルダがありません。ファイルを使うツールは断ります（--allow <フォルダ>）\n";
// The newline that ends the message stands in an ordinary literal, because inside the raw string
// \n would be a backslash and an n.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
// Compared as text, not as parsed JSON, so member order and the absence of blanks count too.
const std::string kPingReply = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";

class McpCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = env_.Work() + "/A";
    // mkdir fails if A already exists, so this also demands a fresh work folder for the test. A
    // fatal failure here keeps the test body from running.
    ASSERT_EQ(::mkdir(a_.c_str(), 0755), 0);
  }
  CliEnvironment env_;
  std::string a_;
};

TEST_F(McpCliTest, ServesPingAndEndsWithTheInput) {
  auto r = env_.RunWithInput({"mcp", "--allow", a_}, kPing);
  EXPECT_EQ(r.Out, kPingReply);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Exit, 0);
  // No input at all is a normal end: no reply, no message, exit code 0.
  r = env_.RunWithInput({"mcp", "--allow", a_}, "");
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Exit, 0);
}

TEST_F(McpCliTest, ServerArguments) {
  // Arguments after "mcp", with the expected standard error and exit code. For --max-items the
  // refused values cover zero, a sign, trailing text, a leading blank and 2147483648, one more
  // than a signed 32-bit integer holds. A bad argument is reported even when --help follows it,
  // and -h directly after --allow is taken as a folder name, so it ends as a missing folder and
  // not as help.
  const struct {
    std::vector<std::string> args;
    std::string err;
    int exit;
  } cases[] = {
      {{"--allow"}, "tovc mcp: 知らない引数か、値が正しくありません: --allow" + kUsageTail, 2},
      {{"--max-items", "0"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--max-items", "+5"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--max-items", "5a"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--max-items", " 5"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--max-items", "2147483648"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--max-items"}, "tovc mcp: 知らない引数か、値が正しくありません: --max-items" + kUsageTail, 2},
      {{"--allow", "A", "--allow-file"}, "tovc mcp: 知らない引数か、値が正しくありません: --allow-file" + kUsageTail, 2},
      {{"--bogus", "--help"}, "tovc mcp: 知らない引数か、値が正しくありません: --bogus" + kUsageTail, 2},
      {{"--allow", "/nonexistent"}, "tovc mcp: 許可フォルダがありません: /nonexistent\n", 2},
      {{"--allow", "-h"}, "tovc mcp: 許可フォルダがありません: -h\n", 2},
      {{"--allow", "--max-items", "2147483647"}, kNoFolders, 0},
      {{}, kNoFolders, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"mcp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = env_.RunWithInput(args, kPing);
    // args holds at least "mcp", so back() is valid for the case without arguments too, and labels
    // that failure "mcp".
    EXPECT_EQ(r.Err, c.err) << args.back();
    EXPECT_EQ(r.Exit, c.exit) << args.back();
    // With exit code 2 the waiting ping must stay unanswered: bad arguments stop the program
    // before it serves anything.
    EXPECT_EQ(r.Out, c.exit == 0 ? kPingReply : "") << args.back();
  }
}

TEST_F(McpCliTest, HelpAfterValidOptions) {
  // Help wins over the check that folders exist: /nonexistent alone ends with exit code 2 in
  // ServerArguments, but followed by --help it gives the usage on standard output and exit code 0.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"mcp", "--allow", "A", "--help"}, {"mcp", "-h"}, {"mcp", "--allow", "/nonexistent", "--help"}}) {
    const auto r = env_.RunWithInput(args, kPing);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(r.Out.starts_with("tovc mcp --allow <フォルダ> [--allow <フォルダ>…] [--allow-file <ファイル>] "
                                  "[--max-items N]\n"))
        << r.Out;
  }
}

TEST_F(McpCliTest, AllowFile) {
  ASSERT_EQ(::mkdir((env_.Work() + "/sub").c_str(), 0755), 0);
  const std::string file = env_.Work() + "/allow";
  // Holds an indented remark, an empty line, A with trailing blanks, A a second time, a folder
  // that does not exist and the relative name of one that does. One message is expected, for
  // /nonexistent, so blanks around a path must be dropped and a duplicate must pass silently.
  WriteBytes(file, "  # c\n\n" + a_ + "  \n" + a_ + "\n/nonexistent\nsub\n");
  auto r = env_.RunWithInput({"mcp", "--allow-file", file}, kPing);
  EXPECT_EQ(r.Err, "tovc mcp: 許可フォルダが見つからないので飛ばします: /nonexistent\n");
  EXPECT_EQ(r.Out, kPingReply);
  EXPECT_EQ(r.Exit, 0);

  // A list file that does not exist is passed over without a word, here with --allow supplying the
  // folder.
  r = env_.RunWithInput({"mcp", "--allow", a_, "--allow-file", env_.Work() + "/missing"}, kPing);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, kPingReply);

  // A path that exists but cannot be read as a file, here a folder, is an error, unlike a missing
  // one. The server then stops before answering the ping.
  r = env_.RunWithInput({"mcp", "--allow-file", a_}, kPing);
  EXPECT_EQ(r.Err, "tovc mcp: Cannot read the file: " + a_ + "\n");
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Exit, 2);
}

TEST_F(McpCliTest, InitializeNamesTheProgramVersion) {
  const auto r = env_.RunWithInput(
      {"mcp", "--allow", a_},
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n");
  ASSERT_EQ(Lines(r.Out).size(), 1u);
  const Json result = Json::parse(r.Out)["result"];
  // "tovc <version> …": the second word.
  const std::string line = TOVC_EXPECTED_VERSION_LINE;
  // Takes what lies between the first and second blank. For "tovc 1.2 x" the first blank is at 4,
  // so start is 5, the next blank is at 8 and the length 3 gives "1.2". Without a second blank,
  // find returns npos and substr runs to the end of the line.
  const std::size_t start = line.find(' ') + 1;
  EXPECT_EQ(result["serverInfo"]["version"], line.substr(start, line.find(' ', start) - start));
  EXPECT_EQ(result["protocolVersion"], "2025-03-26");
}

TEST_F(McpCliTest, HostileInputKeepsStandardOutputToReplies) {
  // Five lines: one of 40 million characters, one nested deeply enough to exhaust the stack of a
  // parser that recurses, one of raw bytes, a request ending in CR LF, and a ping. The length 4 is
  // given explicitly because the leading NUL bytes would otherwise end the literal at once.
  const std::string input = std::string(40000000, 'x') + "\n" + std::string(100000, '[') + "\n" +
                            std::string("\0\0\xFF\n", 4) + "{\"id\":1,\"method\":\"tools/list\"}\r\n" + kPing;
  const auto r = env_.RunWithInput({"mcp", "--allow", a_}, input);
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  const auto lines = Lines(r.Out);
  // One reply per input line, in input order. Must be fatal, since the indexes below reach up to
  // 4.
  ASSERT_EQ(lines.size(), 5u);
  // -32700 is the parse error code of JSON-RPC. The three unreadable lines each get a reply of
  // their own and do not end the session.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Json::parse(lines[i])["error"]["code"], -32700) << i;
  EXPECT_EQ(Json::parse(lines[3])["result"]["tools"].size(), 17u);
  EXPECT_EQ(lines[4] + "\n", kPingReply);
  // The CR that ended the tools/list request must not find its way into the output.
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);
  // Japanese as characters, not escapes.
  EXPECT_NE(r.Out.find("版と状態"), std::string::npos);
  EXPECT_EQ(r.Out.find("\\u"), std::string::npos);
}

TEST_F(McpCliTest, AReaderThatGoesAwayEndsServingQuietly) {
  std::string input;
  // 2000 tool lists are far more than a pipe holds, so the server is still writing when head has
  // taken its 10 bytes and left.
  for (int i = 0; i < 2000; ++i) input += R"({"id":1,"method":"tools/list"})" "\n";
  WriteBytes(env_.Work() + "/in", input);
  // The server's exit code and standard error, while only 10 bytes are read.
  const std::string command = "cd '" + env_.Work() + "' && ( HOME='" + env_.Home() + "' TMPDIR='" + env_.Tmp() +
                              "' '" TOVC_EXE "' mcp --allow A < in 2> err; echo $? > rc ) | head -c 10 > /dev/null";
  // The status of a pipeline is that of its last command, so this checks head. The server's own
  // code goes through echo into rc, a file, since the pipe may be closed by then.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A server killed by SIGPIPE would leave 141 here, that is 128 + 13, so 0 means that it noticed
  // the failed write and ended by itself.
  EXPECT_EQ(testing::ReadBytes(env_.Work() + "/rc"), "0\n");
  EXPECT_EQ(testing::ReadBytes(env_.Work() + "/err"), "");
}

TEST_F(McpCliTest, ToolCallsThroughTheServer) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
  // Messages and allowedFolders show the path with symbolic links resolved, which can differ from
  // a_. The calls below still pass a_, so an unresolved path must be accepted as lying inside.
  const std::string ra = std::filesystem::canonical(a_).string();
  WriteBytes(a_ + "/p.csv", testing::kPlaneCsv);
  // Eight calls, answered in this order: info, a point, a check without a reference, an input
  // outside A, an output folder outside A, the formats, a point with a bad value, and the
  // coordinate systems for one format.
  const auto replies = CallAll(
      env_, {a_},
      {R"({"name":"tovc_info"})",
       R"({"name":"tovc_point","arguments":{"value1":35.681236,"value2":139.767125,"from":"jgd2011","to":"jgd2011:jp:9"}})",
       R"({"name":"tovc_check","arguments":{"inputs":")" + a_ + R"(/p.csv"}})",
       R"({"name":"tovc_check","arguments":{"inputs":"/etc/hostname"}})",
       R"({"name":"tovc_convert","arguments":{"inputs":")" + a_ + R"(/p.csv","to":"kml","crs":"wgs84","from":"jgd2011:jp:9","out":"/tmp"}})",
       R"({"name":"tovc_list","arguments":{"what":"formats"}})",
       R"({"name":"tovc_point","arguments":{"value1":"x"}})",
       R"({"name":"tovc_list","arguments":{"what":"crs","format":"sima"}})"});
  ASSERT_EQ(replies.size(), 8u);

  EXPECT_EQ(replies[0]["structuredContent"]["allowedFolders"], Json::array({ra}));
  EXPECT_TRUE(replies[0]["content"][0]["text"].get<std::string>().starts_with("許可フォルダ: " + ra + "\n同梱データ: "));

  EXPECT_EQ(replies[1]["isError"], false);
  // The second content entry repeats the structured result as JSON text, and both must hold the
  // same value. The prefix check after it also fixes the order of the leading members.
  const std::string text = replies[1]["content"][1]["text"];
  EXPECT_EQ(Json::parse(text), replies[1]["structuredContent"]);
  EXPECT_TRUE(JsonOut::SerializeCompact(replies[1]["structuredContent"]).starts_with(R"({"tovc":"1","command":"point","exit":0,)"));

  const Json& check = replies[2]["structuredContent"];
  // Exit code 3 stands for missing information, here the reference of the CSV. It is deliberately
  // no tool error: the text asks for the information in its last two lines.
  EXPECT_EQ(check["exit"], 3);
  EXPECT_EQ(replies[2]["isError"], false);
  const auto lines = Lines(replies[2]["content"][0]["text"].get<std::string>());
  // Without at least two lines, size() - 2 would wrap around to a huge unsigned index.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("△ " + check["files"][0]["file"].get<std::string>() + " 足りない情報: "))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "足りない情報は推測せず、利用者に確認してから from（または in_acrs）で渡し直してください。");

  EXPECT_EQ(replies[3]["structuredContent"]["exit"], 2);
  EXPECT_EQ(replies[3]["structuredContent"]["error"], "許可フォルダの外なので使えません（入力）: /etc/hostname。許可フォルダ: " + ra);
  EXPECT_EQ(replies[3]["isError"], true);
  // The input of this call lies inside A, so the refusal comes from the output folder alone, and
  // the message says which of the two it was.
  EXPECT_EQ(replies[4]["structuredContent"]["error"], "許可フォルダの外なので使えません（出力フォルダ）: /tmp。許可フォルダ: " + ra);
  EXPECT_EQ(replies[4]["structuredContent"]["exit"], 2);

  const Json& formats = replies[5]["structuredContent"]["formats"];
  // The expected count is taken from the same reply, so adding a format does not break the test.
  // What is checked is that text and JSON agree.
  EXPECT_EQ(replies[5]["content"][0]["text"], "形式 " + std::to_string(formats.size()) + " 件。一覧は次の JSON の formats");
  EXPECT_EQ(replies[6]["isError"], true);
  EXPECT_EQ(replies[7]["content"][0]["text"], "座標系 " + std::to_string(replies[7]["structuredContent"]["crs"].size()) +
                                                  " 件（sima で書けるもの）。一覧は次の JSON の crs");
}

TEST_F(McpCliTest, WithoutAllowedFoldersFileToolsAreRefused) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
  WriteBytes(a_ + "/p.csv", testing::kPlaneCsv);
  const auto replies = CallAll(
      env_, {},
      {R"({"name":"tovc_check","arguments":{"inputs":")" + a_ + R"(/p.csv"}})",
       R"({"name":"tovc_point","arguments":{"value1":35,"value2":139,"from":"jgd2011","to":"wgs84"}})",
       R"({"name":"tovc_info"})"});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["structuredContent"]["error"], "許可フォルダがありません（tovc mcp --allow <フォルダ> で起動してください）");
  EXPECT_EQ(replies[0]["structuredContent"]["exit"], 2);
  // A point conversion touches no file, so it works without allowed folders, while the check above
  // is refused.
  EXPECT_EQ(replies[1]["structuredContent"]["exit"], 0);
  // The member stays present as an empty array instead of being left out.
  EXPECT_EQ(replies[2]["structuredContent"]["allowedFolders"], Json::array());
}

// Nested, so that helper names stay apart from other tests of a unity source.
namespace mcp_paging {

// Paged results through one server: A holds f01.csv … f45.csv (no reference),
// A/b15 fifteen and A/c8 eight such files; RA is A's real path.
class McpPagingCli : public McpCliTest {
 protected:
  // The base class goes first because it creates A. The sizes are chosen against a page of 20: 45
  // files make pages of 20, 20 and 5, while 15 and 8 fit on one.
  void SetUp() override {
    McpCliTest::SetUp();
    if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
    ra_ = std::filesystem::canonical(a_).string();
    Csvs(a_, 45);
    Csvs(a_ + "/b15", 15);
    Csvs(a_ + "/c8", 8);
  }

  static void Csvs(const std::string& folder, int count) {
    // Accepts a folder that is already there, which A is by this time.
    std::filesystem::create_directories(folder);
    for (int n = 1; n <= count; ++n) WriteBytes(folder + "/" + Name(n) + ".csv", testing::kPlaneCsv);
  }
  // Padded to two digits, so 7 gives f07 and 45 gives f45. That keeps the order of the names equal
  // to the order of the numbers up to 99, which the expected pages rely on.
  static std::string Name(int n) { return (n < 10 ? "f0" : "f") + std::to_string(n); }
  // Both ends are included: Names(21, 23) is "f21.csv f22.csv f23.csv ". The blank at the end
  // matches FilesOf, so the two can be compared directly.
  static std::string Names(int first, int last) {
    std::string names;
    for (int n = first; n <= last; ++n) names += Name(n) + ".csv ";
    return names;
  }
  // The file names of a page, each followed by a blank.
  static std::string FilesOf(const Json& envelope) {
    std::string names;
    for (const auto& entry : envelope["files"]) {
      const std::string file = entry["file"];
      // Keeps what follows the last slash. Without a slash, rfind gives npos, adding 1 makes it 0,
      // and the whole name is kept.
      names += file.substr(file.rfind('/') + 1) + " ";
    }
    return names;
  }
  static Json Args(const std::string& text) { return Json::parse(text); }
  // The pattern begins with a slash and goes into the JSON as it is, so the server expands the
  // wildcard. Building on ra_ makes the text inside a cursor predictable.
  Json Audit(const std::string& pattern) const { return Json{{"inputs", ra_ + pattern}}; }

  std::string ra_;
};

const std::string kUnreadableCursor = "cursor が読めません。前の応答の nextCursor をそのまま渡してください";

// The alphabet of URL-safe Base64 without padding. regex_match must cover the whole string, so an
// empty cursor or one with "=" fails.
bool IsCursorText(const Json& cursor) {
  return cursor.is_string() && std::regex_match(cursor.get<std::string>(), std::regex("[A-Za-z0-9_-]+"));
}

TEST_F(McpPagingCli, AuditWalkedWithCursors) {
  testing::McpSession server(env_, {"--allow", a_});
  const Json first = server.Call("tovc_acrs_audit", Audit("/*.csv"));
  const Json& one = first["structuredContent"];
  EXPECT_EQ(first["isError"], false);
  // The wildcard does not descend into b15 and c8: 45 files are counted, not 68. The first page
  // ends at f20.
  EXPECT_EQ(FilesOf(one), Names(1, 20));
  EXPECT_EQ(one["offset"], 0);
  // Files still to come after this page: 45 - 20 = 25. On the second page it is 45 - 40 = 5.
  EXPECT_EQ(one["truncated"], 25);
  EXPECT_EQ(one["nextOffset"], 20);
  EXPECT_FALSE(one.contains("cached"));
  ASSERT_TRUE(IsCursorText(one["nextCursor"])) << one["nextCursor"];
  // A cursor carries the tool and its full arguments with the next offset added. So it can be
  // followed even when the server no longer remembers the result.
  EXPECT_EQ(testing::DecodeUrlBase64(one["nextCursor"]),
            R"({"t":"tovc_acrs_audit","a":{"inputs":")" + ra_ + R"(/*.csv","offset":20}})");
  const auto lines = Lines(first["content"][0]["text"]);
  ASSERT_FALSE(lines.empty());
  // The heading counts the whole result, not the 20 files on this page; the last page repeats it.
  EXPECT_TRUE(lines[0].starts_with("files 45・")) << lines[0];
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ほか 25 件（続きは nextCursor を tovc_next に。全件をファイルにするなら report）"),
            lines.end());
  EXPECT_EQ(Json::parse(first["content"][1]["text"].get<std::string>()), one);

  const Json second = server.Call("tovc_next", Json{{"cursor", one["nextCursor"]}});
  const Json& two = second["structuredContent"];
  EXPECT_EQ(FilesOf(two), Names(21, 40));
  EXPECT_EQ(two["offset"], 20);
  EXPECT_EQ(two["truncated"], 5);
  EXPECT_EQ(two["nextOffset"], 40);
  EXPECT_EQ(two["cached"], true);
  ASSERT_TRUE(IsCursorText(two["nextCursor"]));

  // An unknown member beside the cursor is ignored, not refused.
  const Json third = server.Call("tovc_next", Json{{"cursor", two["nextCursor"]}, {"ignored", 1}});
  const Json& three = third["structuredContent"];
  EXPECT_EQ(FilesOf(three), Names(41, 45));
  EXPECT_EQ(three["offset"], 40);
  EXPECT_EQ(three["cached"], true);
  // On the last page these are left out, not set to zero or null, so their absence is the sign to
  // stop.
  for (const char* member : {"truncated", "nextOffset", "nextCursor"}) EXPECT_FALSE(three.contains(member)) << member;
  EXPECT_TRUE(Lines(third["content"][0]["text"])[0].starts_with("files 45・"));
  EXPECT_EQ(server.Close(), 0);
}

TEST_F(McpPagingCli, SlicesAndRefusedPages) {
  testing::McpSession server(env_, {"--allow", a_});
  const Json all = server.Call("tovc_acrs_audit", Audit("/b15/*.csv"))["structuredContent"];
  EXPECT_EQ(FilesOf(all), Names(1, 15));
  // A result that fits on one page, asked for without an offset, carries no paging members at all.
  for (const char* member : {"offset", "nextOffset", "nextCursor", "truncated"}) EXPECT_FALSE(all.contains(member)) << member;

  Json arguments = Audit("/c8/*.csv");
  // Offsets count from 0 and names from 1, so offset 5 begins at f06. Of the 8 files 3 remain,
  // fewer than the limit of 5, and so there is no next offset.
  arguments["offset"] = 5;
  arguments["limit"] = 5;
  const Json some = server.Call("tovc_acrs_audit", arguments)["structuredContent"];
  EXPECT_EQ(FilesOf(some), Names(6, 8));
  EXPECT_EQ(some["offset"], 5);
  EXPECT_FALSE(some.contains("nextOffset"));

  arguments = Audit("/*.csv");
  // An offset past the 45 files is no error: the list is empty and the offset is echoed as given.
  arguments["offset"] = 60;
  const Json beyond = server.Call("tovc_acrs_audit", arguments)["structuredContent"];
  EXPECT_EQ(beyond["files"], Json::array());
  EXPECT_EQ(beyond["offset"], 60);
  EXPECT_FALSE(beyond.contains("nextOffset"));
  EXPECT_FALSE(beyond.contains("nextCursor"));

  // Refused before anything runs: the report is not written.
  const std::string kLimit = "limit は 1〜10000 の整数です（1 回に返す件数）";
  const std::string kOffset = "offset は 0 以上の整数です（前の応答の nextOffset）";
  // The values just outside 1 to 10000 for limit, and for offset a negative one and one that is
  // not whole.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"limit":0})", kLimit}, {R"({"limit":10001})", kLimit}, {R"({"offset":-1})", kOffset}, {R"({"offset":1.5})", kOffset}};
  for (const auto& [page, error] : refusals) {
    Json call = Audit("/*.csv");
    call["report"] = ra_ + "/never.json";
    // Lays the page member over the call, which already names a report. If the audit ran in spite
    // of the refusal, that file would give it away.
    call.update(Json::parse(page));
    const Json refused = server.Call("tovc_acrs_audit", call);
    EXPECT_EQ(refused["isError"], true) << page;
    EXPECT_EQ(refused["structuredContent"]["exit"], 2) << page;
    // This refusal carries the name of the tool, whereas the successful point call in
    // ToolCallsThroughTheServer carries the command, "point".
    EXPECT_EQ(refused["structuredContent"]["command"], "tovc_acrs_audit") << page;
    EXPECT_EQ(refused["structuredContent"]["error"], error) << page;
  }
  EXPECT_FALSE(std::filesystem::exists(a_ + "/never.json"));
}

TEST_F(McpPagingCli, CursorsThatCannotBeFollowed) {
  testing::McpSession server(env_, {"--allow", a_});
  const Json first = server.Call("tovc_acrs_audit", Audit("/*.csv"))["structuredContent"];
  ASSERT_TRUE(IsCursorText(first["nextCursor"]));
  // Ten characters hold 60 bits, so seven whole bytes: {"t":"t. The alphabet is right, but the
  // decoded JSON breaks off.
  const std::string cut = first["nextCursor"].get<std::string>().substr(0, 10);
  // Decodes to sound JSON, but names a tool that tovc_next does not continue.
  const std::string point = testing::UrlBase64Of(
      R"({"t":"tovc_point","a":{"value1":35,"value2":139,"from":"jgd2011","to":"wgs84"}})");
  Json expected = JsonOut::Envelope("tovc_next", 2);
  expected["error"] = kUnreadableCursor;
  // In turn: a character outside the alphabet, a number in place of a string, a cut cursor and the
  // wrong tool. All four must give the same envelope and text.
  for (const Json& cursor : {Json("abc%"), Json(5), Json(cut), Json(point)}) {
    const Json reply = server.Call("tovc_next", Json{{"cursor", cursor}});
    EXPECT_EQ(reply["isError"], true) << cursor;
    EXPECT_EQ(reply["structuredContent"], expected) << cursor;
    EXPECT_EQ(reply["content"][0]["text"], "エラー: " + kUnreadableCursor) << cursor;
  }
  // A cursor's arguments are judged again: the folder above A is refused.
  const std::string parent = std::filesystem::path(ra_).parent_path().string();
  // This cursor can be read and names a tool with pages, so its error is the one about folders and
  // not kUnreadableCursor.
  const Json outside = server.Call(
      "tovc_next",
      Json{{"cursor", testing::UrlBase64Of(R"({"t":"tovc_acrs_audit","a":{"inputs":")" + parent + R"(/*.csv"}})")}});
  EXPECT_EQ(outside["isError"], true);
  EXPECT_EQ(outside["structuredContent"]["exit"], 2);
  EXPECT_TRUE(outside["structuredContent"]["error"].get<std::string>().starts_with("許可フォルダの外なので使えません"))
      << outside["structuredContent"];
}

// 250 squares of 0.001 degrees.
std::string Squares() {
  std::string features;
  for (int i = 0; i < 250; ++i) {
    // 25 squares to a row: i = 26 is column 1, row 1, at 139.01, 35.01. i / 25 is an integer
    // division, done before the factor 0.01. Steps of 0.01 against sides of 0.001 keep the squares
    // apart.
    const std::string x = std::to_string(139 + (i % 25) * 0.01);
    const std::string y = std::to_string(35 + (i / 25) * 0.01);
    const std::string x2 = std::to_string(139 + (i % 25) * 0.01 + 0.001);
    const std::string y2 = std::to_string(35 + (i / 25) * 0.01 + 0.001);
    // The names count from 0, so pN is the feature at offset N. The fifth corner repeats the
    // first, because a GeoJSON ring has to be closed.
    features += std::string(i == 0 ? "" : ",") + R"({"type":"Feature","properties":{"name":"p)" + std::to_string(i) +
                R"("},"geometry":{"type":"Polygon","coordinates":[[[)" + x + "," + y + "],[" + x2 + "," + y + "],[" + x2 +
                "," + y2 + "],[" + x + "," + y2 + "],[" + x + "," + y + "]]]}}";
  }
  return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

TEST_F(McpPagingCli, GeometryBeyondTheItemCap) {
  WriteBytes(a_ + "/squares.geojson", Squares());
  testing::McpSession server(env_, {"--allow", a_, "--max-items", "100"});
  // The server keeps 100 of the 250 features. Offset 80 with the usual page of 20 gives p80 to p99
  // and so ends exactly at that cap.
  const Json reply = server.Call(
      "tovc_geometry",
      Json{{"operation", "area"}, {"file", ra_ + "/squares.geojson"}, {"per_feature", true}, {"offset", 80}});
  const Json& page = reply["structuredContent"];
  ASSERT_EQ(page["exit"], 0) << page.dump();
  const Json& file = page["files"][0];
  ASSERT_EQ(file["features"].size(), 20u);
  EXPECT_EQ(file["features"][0]["name"], "p80");
  EXPECT_EQ(file["features"][19]["name"], "p99");
  EXPECT_EQ(file["featuresTotal"], 250);
  EXPECT_EQ(file["featuresOffset"], 80);
  // 250 - 100 = 150 features lie beyond the cap. No later page could return them, so neither a
  // next offset nor a cursor is offered, and the notice explains why.
  EXPECT_EQ(file["featuresTruncated"], 150);
  EXPECT_FALSE(file.contains("nextOffset"));
  EXPECT_FALSE(page.contains("nextCursor"));
  EXPECT_EQ(page["itemsLimitReached"], true);
  EXPECT_EQ(page["notice"],
            "覚えておく件数の上限（100 件。tovc mcp --max-items）に達したので、ここから先の 150 件は返せません。"
            "件数・合計・集計は全件の値です。全件は report・out のファイルで取れます");
  EXPECT_EQ(page["summary"]["features"], 250);  // the totals describe the whole file
}

// Pn moved n mm in X, n = 1 … 25.
void DiffPair(const std::string& folder) {
  std::string olds = "点名,X,Y,h\n", news = "点名,X,Y,h\n";
  for (int n = 1; n <= 25; ++n) {
    const std::string key = (n < 10 ? "P0" : "P") + std::to_string(n);
    olds += key + ",1000,2000,1\n";
    // The decimals are put together as text, free of rounding: n = 7 gives 1000.007 and n = 25
    // gives 1000.025.
    news += key + ",1000." + (n < 10 ? "00" : "0") + std::to_string(n) + ",2000,1\n";
  }
  WriteBytes(folder + "/old.csv", olds);
  WriteBytes(folder + "/new.csv", news);
}

std::string KeysOf(const Json& result) {
  std::string keys;
  for (const auto& row : result["points"]) keys += row["key"].get<std::string>() + " ";
  return keys;
}

TEST_F(McpPagingCli, DiffPages) {
  DiffPair(a_);
  testing::McpSession server(env_, {"--allow", a_});
  Json arguments{{"old", ra_ + "/old.csv"}, {"new", ra_ + "/new.csv"}, {"key", "name"}, {"from", "jgd2011:jp:9"}};
  const Json first = server.Call("tovc_diff", arguments)["structuredContent"];
  ASSERT_EQ(first["exit"], 0) << first.dump();
  const Json& one = first["result"];
  // The largest movement comes first, so the first page runs from 25 mm down to 6 mm and the
  // second takes the remaining five.
  EXPECT_EQ(KeysOf(one), "P25 P24 P23 P22 P21 P20 P19 P18 P17 P16 P15 P14 P13 P12 P11 P10 P09 P08 P07 P06 ");
  EXPECT_EQ(one["pointsShown"], 20);
  EXPECT_EQ(one["pointsTotal"], 25);
  EXPECT_EQ(one["pointsOffset"], 0);
  EXPECT_EQ(one["nextOffset"], 20);
  ASSERT_TRUE(IsCursorText(first["nextCursor"]));

  const Json second = server.Call("tovc_next", Json{{"cursor", first["nextCursor"]}})["structuredContent"];
  EXPECT_EQ(KeysOf(second["result"]), "P05 P04 P03 P02 P01 ");
  EXPECT_EQ(second["result"]["pointsShown"], 5);
  EXPECT_EQ(second["result"]["pointsOffset"], 20);
  EXPECT_EQ(second["cached"], true);
  EXPECT_FALSE(second["result"].contains("nextOffset"));

  // 22.5 mm lies between two of the movements, so no point sits on the limit: 23, 24 and 25 mm
  // remain.
  arguments["threshold"] = 0.0225;
  const Json over = server.Call("tovc_diff", arguments)["structuredContent"]["result"];
  EXPECT_EQ(over["points"].size(), 3u);
  EXPECT_EQ(over["pointsShown"], 3);
  EXPECT_EQ(over["pointsTotal"], 3);
  EXPECT_EQ(over["pointsOffset"], 0);  // 25 matched do not fit a page of 20
  EXPECT_FALSE(over.contains("nextOffset"));
}

TEST_F(McpPagingCli, TwoResultsAreRemembered) {
  testing::McpSession server(env_, {"--allow", a_});
  const Json first = server.Call("tovc_acrs_audit", Audit("/*.csv"))["structuredContent"];
  // Two further audits push the first one out of the server's memory, which holds two results.
  // Their replies are not needed.
  server.Call("tovc_acrs_audit", Audit("/b15/*.csv"));
  server.Call("tovc_acrs_audit", Audit("/c8/*.csv"));
  // The cursor still leads to the right page, because the arguments it carries let the server run
  // the audit anew.
  const Json again = server.Call("tovc_next", Json{{"cursor", first["nextCursor"]}})["structuredContent"];
  EXPECT_EQ(FilesOf(again), Names(21, 40));
  EXPECT_FALSE(again.contains("cached"));  // the command ran again
  // Now remembered again, so its next page is cut from it.
  const Json next = server.Call("tovc_next", Json{{"cursor", again["nextCursor"]}})["structuredContent"];
  EXPECT_EQ(next["cached"], true);
}

// A call that names a report or an output file gets it written, even when
// the same call without the file was remembered; a repeat and its cursor
// write nothing again.
TEST_F(McpPagingCli, FilesOfACallAreWrittenOnce) {
  WriteBytes(a_ + "/squares.geojson", Squares());
  DiffPair(a_);
  // member is the argument that names the file to write: report for the audit, out for the other
  // two tools.
  const struct {
    std::string tool;
    Json arguments;
    std::string member;
    std::string file;
  } cases[] = {
      {"tovc_acrs_audit", Audit("/*.csv"), "report", "r.json"},
      {"tovc_geometry", Json{{"operation", "area"}, {"file", ra_ + "/squares.geojson"}, {"per_feature", true}}, "out",
       "g.csv"},
      {"tovc_diff",
       Json{{"old", ra_ + "/old.csv"}, {"new", ra_ + "/new.csv"}, {"key", "name"}, {"from", "jgd2011:jp:9"}}, "out",
       "d.csv"},
  };
  testing::McpSession server(env_, {"--allow", a_});
  for (const auto& c : cases) {
    const std::string path = ra_ + "/" + c.file;
    // Remembers the result without a file first. The audit's wildcard also takes in old.csv and
    // new.csv, which does no harm because this test counts no files.
    const Json plain = server.Call(c.tool, c.arguments)["structuredContent"];
    // The cursor is needed further down. Each case has more than 20 entries: over 45 files, 250
    // squares, 25 points.
    ASSERT_TRUE(plain.contains("nextCursor")) << c.tool << plain.dump();
    EXPECT_FALSE(std::filesystem::exists(path)) << c.tool;

    Json withFile = c.arguments;
    withFile[c.member] = path;
    const Json written = server.Call(c.tool, withFile)["structuredContent"];
    // The remembered result must not answer this call, or the file would never be written.
    EXPECT_FALSE(written.contains("cached")) << c.tool;
    ASSERT_TRUE(std::filesystem::exists(path)) << c.tool;
    EXPECT_NE(testing::ReadBytes(path), "") << c.tool;

    // Replaces the written file with a known text, so that any later write shows up as a lost
    // marker.
    WriteBytes(path, "marker");
    const Json repeated = server.Call(c.tool, withFile)["structuredContent"];
    EXPECT_EQ(repeated["cached"], true) << c.tool;
    ASSERT_TRUE(IsCursorText(repeated["nextCursor"])) << c.tool;
    // The cursor leaves the file argument out, so following it has no path to write to, even if
    // the command had to run again.
    EXPECT_EQ(testing::DecodeUrlBase64(repeated["nextCursor"]).find("\"" + c.member + "\""), std::string::npos);
    const Json followed = server.Call("tovc_next", Json{{"cursor", repeated["nextCursor"]}})["structuredContent"];
    EXPECT_EQ(followed["cached"], true) << c.tool;
    EXPECT_EQ(testing::ReadBytes(path), "marker") << c.tool;
  }
}

}  // namespace mcp_paging
}  // namespace
}  // namespace tovc
