/*
 * Drives the mcp command with JSON-RPC requests, one per line, and checks its replies, standard
 * error and exit code together. The first tests cover the arguments and the list of allowed
 * folders, which are settled before a request is answered. Later ones send malformed input, close
 * the reading end early, and call the tools, comparing the readable text of a reply with its
 * structured part. The fixture makes one real folder per test, and the tests pass it as the
 * allowed folder when they need one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "ExpectedVersionLine.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/support/McpToolCalls.h"

namespace tovc {
namespace {

using testing::CallAll;
using testing::CliEnvironment;
using testing::Lines;
using testing::WriteBytes;

const std::string kUsageTail =
    "（tovc mcp --allow <フォルダ> [--allow <フォルダ>…] [--allow-file <ファイル>] [--max-items N]）\n";
// A notice, not a refusal: the rows that expect it also expect exit 0 and an answered ping.
const std::string kNoFolders =
    "tovc mcp: 許可フォルダがありません。ファイルを使うツールは断ります（--allow <フォルダ>）\n";
// The newline is a separate ordinary literal, because inside the raw string it would stay a
// backslash and an n. The compiler joins the two.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
const std::string kPingReply = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";

class McpCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = env_.Work() + "/A";
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a folder
    // that is not there.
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
  r = env_.RunWithInput({"mcp", "--allow", a_}, "");
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Exit, 0);
}

TEST_F(McpCliTest, ServerArguments) {
  // Refused rows expect exit 2 and no reply although a ping is waiting, so arguments are judged
  // before serving starts. 2147483647, the largest signed 32-bit value, is accepted and 2147483648
  // is refused. After "--allow", "-h" is taken as a folder name, but "--max-items" is still read
  // as an option. "--bogus" is reported even with "--help" behind it.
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
    // The label is the last argument; for the row without arguments it is "mcp" itself.
    EXPECT_EQ(r.Err, c.err) << args.back();
    EXPECT_EQ(r.Exit, c.exit) << args.back();
    EXPECT_EQ(r.Out, c.exit == 0 ? kPingReply : "") << args.back();
  }
}

TEST_F(McpCliTest, HelpAfterValidOptions) {
  // Help is answered before the folders are looked up: "/nonexistent" passes here, while the same
  // folder without "--help" ends with 2 in ServerArguments.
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
  // The allow file names this folder as "sub". If it were missing, a second skip message would
  // break the exact comparison of standard error.
  ASSERT_EQ(::mkdir((env_.Work() + "/sub").c_str(), 0755), 0);
  const std::string file = env_.Work() + "/allow";
  // Covers an indented comment, a blank line, trailing spaces, a folder given twice, a missing
  // folder and a relative name. Only the missing one may produce a message.
  WriteBytes(file, "  # c\n\n" + a_ + "  \n" + a_ + "\n/nonexistent\nsub\n");
  auto r = env_.RunWithInput({"mcp", "--allow-file", file}, kPing);
  EXPECT_EQ(r.Err, "tovc mcp: 許可フォルダが見つからないので飛ばします: /nonexistent\n");
  EXPECT_EQ(r.Out, kPingReply);
  EXPECT_EQ(r.Exit, 0);

  // A missing allow file is passed over in silence. The "--allow" folder is there so that the
  // notice about having no folders does not appear.
  r = env_.RunWithInput({"mcp", "--allow", a_, "--allow-file", env_.Work() + "/missing"}, kPing);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, kPingReply);

  // A folder given as the allow file exists but cannot be read as one, which is an error and stops
  // the server before the ping.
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
  // For a line such as "tovc 1.2.3 x" the first space is at 4, so start is 5; the next space is at
  // 10 and the word is 5 characters long. Without a second space, substr simply runs to the end.
  const std::size_t start = line.find(' ') + 1;
  EXPECT_EQ(result["serverInfo"]["version"], line.substr(start, line.find(' ', start) - start));
  EXPECT_EQ(result["protocolVersion"], "2025-03-26");
}

TEST_F(McpCliTest, HostileInputKeepsStandardOutputToReplies) {
  // Five input lines: a 40 MB line, 100000 unclosed brackets, three bytes that are not JSON, a
  // request ending in CR LF, and a ping. The third piece gives its length, since a string built
  // from a literal that starts with a zero byte would otherwise be empty.
  const std::string input = std::string(40000000, 'x') + "\n" + std::string(100000, '[') + "\n" +
                            std::string("\0\0\xFF\n", 4) + "{\"id\":1,\"method\":\"tools/list\"}\r\n" + kPing;
  const auto r = env_.RunWithInput({"mcp", "--allow", a_}, input);
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 5u);
  // -32700 is the JSON-RPC code for a parse error. Each bad line gets its own reply and the server
  // goes on to the next line.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Json::parse(lines[i])["error"]["code"], -32700) << i;
  // The exact number of tools, to be changed whenever a tool is added or removed.
  EXPECT_EQ(Json::parse(lines[3])["result"]["tools"].size(), 17u);
  EXPECT_EQ(lines[4] + "\n", kPingReply);
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);
  // Japanese as characters, not escapes.
  EXPECT_NE(r.Out.find("版と状態"), std::string::npos);
  EXPECT_EQ(r.Out.find("\\u"), std::string::npos);
}

TEST_F(McpCliTest, AReaderThatGoesAwayEndsServingQuietly) {
  std::string input;
  // Enough replies to overfill the pipe, so the server is still writing when head has left.
  for (int i = 0; i < 2000; ++i) input += R"({"id":1,"method":"tools/list"})" "\n";
  WriteBytes(env_.Work() + "/in", input);
  // The server's exit code and standard error, while only 10 bytes are read.
  const std::string command = "cd '" + env_.Work() + "' && ( HOME='" + env_.Home() + "' TMPDIR='" + env_.Tmp() +
                              "' '" TOVC_EXE "' mcp --allow A < in 2> err; echo $? > rc ) | head -c 10 > /dev/null";
  // A pipeline's status is that of its last command, head, so the server's own code is saved in
  // "rc" inside the parentheses. Death by SIGPIPE would show there as a value other than 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::ReadBytes(env_.Work() + "/rc"), "0\n");
  EXPECT_EQ(testing::ReadBytes(env_.Work() + "/err"), "");
}

TEST_F(McpCliTest, ToolCallsThroughTheServer) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
  // Replies name the allowed folder with its links resolved, which differs from a_ where the
  // temporary folder lies behind a link.
  const std::string ra = std::filesystem::canonical(a_).string();
  WriteBytes(a_ + "/p.csv", testing::kPlaneCsv);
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
  // content[0] is the text for people; content[1] repeats the structured content as JSON text, so
  // the two must parse to the same value.
  const std::string text = replies[1]["content"][1]["text"];
  EXPECT_EQ(Json::parse(text), replies[1]["structuredContent"]);
  EXPECT_TRUE(JsonOut::SerializeCompact(replies[1]["structuredContent"]).starts_with(R"({"tovc":"1","command":"point","exit":0,)"));

  const Json& check = replies[2]["structuredContent"];
  // Exit 3 means that information is missing. That is an answer to act on, so isError stays false,
  // unlike the exit 2 refusals below.
  EXPECT_EQ(check["exit"], 3);
  EXPECT_EQ(replies[2]["isError"], false);
  const auto lines = Lines(replies[2]["content"][0]["text"].get<std::string>());
  // Guards the index size() - 2, which is unsigned and would wrap around on a shorter text.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("△ " + check["files"][0]["file"].get<std::string>() + " 足りない情報: "))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "足りない情報は推測せず、利用者に確認してから from（または in_acrs）で渡し直してください。");

  EXPECT_EQ(replies[3]["structuredContent"]["exit"], 2);
  EXPECT_EQ(replies[3]["structuredContent"]["error"], "許可フォルダの外なので使えません（入力）: /etc/hostname。許可フォルダ: " + ra);
  EXPECT_EQ(replies[3]["isError"], true);
  EXPECT_EQ(replies[4]["structuredContent"]["error"], "許可フォルダの外なので使えません（出力フォルダ）: /tmp。許可フォルダ: " + ra);
  EXPECT_EQ(replies[4]["structuredContent"]["exit"], 2);

  const Json& formats = replies[5]["structuredContent"]["formats"];
  // The count comes from the reply itself, so a new format does not break the test.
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
  // The file exists and is readable; only the empty list of folders makes the tool refuse. The
  // point tool opens no user file and still ends with 0.
  EXPECT_EQ(replies[0]["structuredContent"]["error"], "許可フォルダがありません（tovc mcp --allow <フォルダ> で起動してください）");
  EXPECT_EQ(replies[0]["structuredContent"]["exit"], 2);
  EXPECT_EQ(replies[1]["structuredContent"]["exit"], 0);
  EXPECT_EQ(replies[2]["structuredContent"]["allowedFolders"], Json::array());
}

}  // namespace
}  // namespace tovc
