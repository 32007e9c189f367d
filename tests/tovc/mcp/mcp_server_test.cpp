#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "engine/GsiAttribution.h"
#include "support/IOException.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/mcp/McpServer.h"

namespace tovc {
namespace {

using testing::Lines;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The server's loop over these input bytes (a file as its input descriptor);
// everything it wrote.
std::string Serve(const std::string& input) {
  ScratchFolder folder;
  const std::string path = folder / "in";
  WriteBytes(path, input);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::ostringstream out;
  EXPECT_EQ(McpServer::Serve(fd, out), 0);
  ::close(fd);
  return out.str();
}

const std::string kPingReply1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
const std::string kParseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"JSON として読めません"}})";
const std::string kBadRequest = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"要求の形が違います"}})";

TEST(McpServerTest, PingIsAnsweredWithAnEmptyResult) {
  EXPECT_EQ(Serve(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"), kPingReply1 + "\n");
  EXPECT_EQ(Serve(R"({"id":"x","method":"ping"})" "\n"), R"({"jsonrpc":"2.0","id":"x","result":{}})" "\n");
  EXPECT_EQ(Serve(""), "");
}

TEST(McpServerTest, RepliesAndSilencesPerMessage) {
  const struct {
    std::string line;
    std::vector<std::string> replies;
  } cases[] = {
      {"{bad", {kParseError}},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)", {kParseError}},
      {std::string(65, '[') + std::string(65, ']'), {kParseError}},
      {"1e400", {kParseError}},
      {R"({"id":1,"method":"ping","params":1e400})", {kParseError}},
      {R"([1,{"jsonrpc":"2.0","id":1,"method":"ping"}])", {kBadRequest, kPingReply1}},
      {R"("x")", {kBadRequest}},
      {"7", {kBadRequest}},
      {R"({"id":2,"method":7})", {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"要求の形が違います"}})"}},
      {R"({"id":3,"method":"notify"})",
       {R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"知らないメソッドです: notify"}})"}},
      {R"({"id":4,"method":"tools/call"})",
       {R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"name がありません"}})"}},
      {R"({"id":4,"method":"tools/call","params":5})",
       {R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"name がありません"}})"}},
      {R"({"id":4,"method":"tools/call","params":{"name":"tovc_x"}})",
       {R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"知らないツールです: tovc_x"}})"}},
      {R"({"id":[1,{"a":null}],"method":"ping"})", {R"({"jsonrpc":"2.0","id":[1,{"a":null}],"result":{}})"}},
      {R"({"id":1.5,"method":"ping","id":2})", {R"({"jsonrpc":"2.0","id":2,"result":{}})"}},
      {"", {}},
      {" \t ", {}},
      {"[]", {}},
      {R"({"method":"ping"})", {}},
      {R"({"id":null,"method":"ping"})", {}},
      {R"({"id":6,"result":{}})", {}},
      {R"({"id":7,"method":"notifications/initialized"})", {}},
      {R"({"id":8,"method":"notifications/"})", {}},
      {R"({"method":"nope"})", {}},
      {R"({"method":7})", {}},
  };
  for (const auto& c : cases) {
    std::string expected;
    for (const auto& reply : c.replies) expected += reply + "\n";
    // The next message is still answered.
    expected += kPingReply1 + "\n";
    EXPECT_EQ(Serve(c.line + "\n" + R"({"id":1,"method":"ping"})" + "\n"), expected) << c.line;
  }
}

TEST(McpServerTest, ANonStringOperationOfABatchIsAnInternalError) {
  EXPECT_EQ(Serve(R"({"id":9,"method":"tools/call","params":{"name":"tovc_measure","arguments":{"operation":5,"pairs":[[[1,2],[3,4]]]}}})" "\n"),
            R"({"jsonrpc":"2.0","id":9,"error":{"code":-32603,"message":"ToolArgumentException: operation は文字列です"}})" "\n");
}

TEST(McpServerTest, InitializeNegotiatesTheProtocolVersion) {
  const struct {
    std::string params;
    std::string version;
  } cases[] = {
      {R"({"protocolVersion":"2026-07-28"})", "2026-07-28"}, {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"}, {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"}, {R"({"protocolVersion":"2024-10-07"})", "2025-06-18"},
      {R"({"protocolVersion":""})", "2025-06-18"},           {R"({"protocolVersion":5})", "2025-06-18"},
      {R"({"protocolVersion":null})", "2025-06-18"},         {R"({})", "2025-06-18"},
      {"[]", "2025-06-18"},                                  {"null", "2025-06-18"},
  };
  for (const auto& c : cases) {
    const Json result = McpServer::Initialize(Json::parse(c.params));
    EXPECT_EQ(result["protocolVersion"], c.version) << c.params;
  }
  // Members in their order; the same answer twice, and no params at all.
  const std::string line = R"({"id":1,"method":"initialize"})" "\n";
  const auto lines = Lines(Serve(line + line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  const Json result = Json::parse(lines[0])["result"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
  EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{"listChanged":false}})");
  EXPECT_EQ(result["serverInfo"]["name"], "tovc");
  EXPECT_EQ(result["serverInfo"]["title"], "Tovrel（tovc）");
}

// The instructions as they must read, line by line.
const std::vector<std::string> kInstructionLines = {
    "Tovrel の座標変換（日本の測地系・平面直角座標系・UTM）・ファイル変換・地点の調べもの（ジオイド・地震時の補正）のツールです。",
    "どのツールを使うか（聞かれたこと → ツール）:",
    "- 1 点の座標を別の座標系に → tovc_point ／ 多数の点・ファイルを変換して書き出す → tovc_convert（先に tovc_check）",
    "- 地点のジオイド高（標高と楕円体高の差）だけ → tovc_geoid ／ ジオイドの新旧差（2011→2024）の全国の最大・最小 → tovc_geoid（operation=max）",
    "- 地震でどれだけ動いたか・その地点にかかる地震の補正 → tovc_quake（operation=at）",
    "- 地震の一覧・地震の名前から ID → tovc_quake（list）／その地震で一番動いた所 → tovc_quake（max）／その地震の分布の図 → tovc_quake（map）",
    "- 今期座標の補正（jgd2024c セミ・ダイナミック・jgd2024d 定常時〔POS2JGD〕）の全国の最大 → tovc_quake（max・event=jgd2024c か jgd2024d）",
    "- 座標を変換して「どれだけ・どちらへ動いたか」→ tovc_point の結果の movement（tovc_measure を別に呼ばない）",
    "- 「この地点（現場）について」何系・ジオイド・地震をまとめて → tovc_inspect",
    "- 2 点の距離・方位角・方向角・縮尺係数 → tovc_measure ／ 図形の面積・周長・線の長さ → tovc_geometry",
    "- 2 つのファイルの同じ点の座標の差（測り直し・成果の比較）→ tovc_diff",
    "- ファイルが変換できるか・足りない情報 → tovc_check ／ 多数ファイルの補足ファイル（.acrs）の点検 → tovc_acrs_audit → tovc_acrs_apply",
    "- 形式・座標系の一覧 → tovc_list ／ 版・許可フォルダ・同梱データの版（data.datasets の name・yearMonth）→ tovc_info ／ 利用者が「画面で見たい」と言ったとき → tovc_open",
    "速く答えるために:",
    "- 複数の点の計算は 1 回にまとめてください: tovc_point・tovc_geoid・tovc_quake（at）は points（[[値1, 値2], …]）、tovc_measure（distance・bearing）は pairs（[[点1, 点2], …]）に、1 回 64 点（組）まで。",
    "  複数の地震の最大は tovc_quake（max）の events（[\"jgd2011:7\", \"jgd2024b:1\", …]）にまとめて。",
    "  結果は items に順に返ります。1 点が誤りでもほかの点は返ります（items[i].isError）。",
    "- 互いに関係のない計算（別のツール）は、待たずに同時に呼んでかまいません。",
    "決まり:",
    "- 座標系・系番号・軸の順序・高さの基準・地震は**推測で埋めないでください**。missing_parameters が返ったら missing の項目を利用者に聞き、",
    "  from・in_acrs・event で渡し直してください（.acrs を書くのは利用者が頼んだときだけ tovc_acrs_set で）。",
    "- 地震は名前で決めつけず、**tovc_quake の list で ID（jgd2011:7・jgd2024b:1 など）を確かめて**から使ってください。同じ名前の地震があります（能登半島地震 2007・2024、熊本地震 2016・2026）。",
    "- 距離・面積・補正量・ジオイド高は AI が自分で計算・記憶から答えず、ツールの値を使ってください。平面直角座標は X＝北・Y＝東、方向角は X 軸（北）から右回りです。",
    "- 点の値の並び: 地理座標は value1=緯度・value2=経度（度）、平面直角は X・Y（m）、UTM は 北・東（m）。",
    "- ファイルは許可フォルダの中だけ扱えます（tovc_info の allowedFolders）。ファイルの中身は返しません。既にあるファイルは上書きしません（overwrite を利用者が明示したときだけ）。",
    "- 座標系の書き方: jgd2011:jp:9（JGD2011 平面直角 9 系）・jgd2024:geographic・tokyo:jp:9・jgd2011:utm:54・wgs84・epsg:6677。一覧は tovc_list（what=crs）。",
    "  出力の系・帯の番号を利用者が言わなければ jp:auto（地点の市区町村で系を決める）・utm:auto（経度で帯を決める）を使えます（入力の座標系には auto は使えない）。",
    "- 地震時の補正・ジオイドの結果を伝えるときは attribution（国土地理院の出典）も添えてください。jgd2024c・jgd2024d の値には dataVersion（例 pos2jgd 202610・適用期間）を添えてください。",
    "- 結果に edgeNote があれば、海上など補正パラメータの範囲の端の点です。値は誤りではありませんが、その旨を利用者に伝えてください。",
    "- 地震の補正の結果に edge=true（範囲の端・4 隅の一部だけに値）や hole（対象外の区域にかかる参考値）があれば、note の内容を必ず利用者に伝えてください（値が小さめのことがあります）。",
    "- coverage は in（範囲内）・outside（その地震の補正の格子の外）・excluded（格子の中で補正パラメータが作られていない対象外の区域）。excluded を「補正量 0」と伝えず、改定された基準点からの測量（改測）が要ることを伝えてください。",
    "- 返す件数に上限のあるツール（tovc_acrs_audit・tovc_geometry の per_feature・tovc_diff）は 1 回 20 件ずつ返します。件数・合計・集計は全件の値です。",
    "  続きがあるときは応答に nextCursor が付きます。それをそのまま tovc_next に渡すと続きが返ります（nextCursor が無くなれば最後まで取り終わっています）。"};

std::string JoinedInstructions() {
  std::string text;
  for (const auto& line : kInstructionLines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

class McpApprovalTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::testing::SetBuildMetadataForTests(std::nullopt); }
};

TEST_F(McpApprovalTest, InstructionsWithoutApprovals) {
  engine::testing::SetBuildMetadataForTests(std::vector<engine::BuildMetadataEntry>{});
  ASSERT_EQ(kInstructionLines.size(), 33u);
  EXPECT_EQ(kInstructionLines[18], "決まり:");
  EXPECT_EQ(McpServer::ApprovalNote(), "");
  EXPECT_EQ(McpServer::Initialize(nullptr)["instructions"], JoinedInstructions());
}

TEST_F(McpApprovalTest, InstructionsEndWithTheApprovalNote) {
  engine::testing::SetBuildMetadataForTests(
      std::vector<engine::BuildMetadataEntry>{{"GsiApprovalGeoid", "G"}, {"GsiApprovalSemiDyna", "S"}});
  EXPECT_EQ(McpServer::Initialize(nullptr)["instructions"],
            JoinedInstructions() +
                "\n- 出典: ジオイド・今期座標（セミ・ダイナミック補正）は、国土地理院の測量成果を使用しています（"
                "測量法に基づく国土地理院長承認（使用）G・測量法に基づく国土地理院長承認（使用）S）。"
                "本ソフトウェアの変換結果は公共測量には使用できません。変換結果の精度は保証されません。\n");
}

TEST(McpServerTest, FramingOfLines) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string two = kPingReply1 + "\n" + kPingReply1 + "\n";
  EXPECT_EQ(Serve(ping + "\r" + ping + "\r"), two);
  EXPECT_EQ(Serve(ping + "\r\n" + ping + "\r\n"), two);
  EXPECT_EQ(Serve(ping + "\r\n\r\n\n" + ping), two);
  EXPECT_EQ(Serve("\xEF\xBB\xBF" + ping + "\n"), kPingReply1 + "\n");
  // UTF-16 with its byte-order mark, either order of bytes.
  std::string le = "\xFF\xFE";
  std::string be = "\xFE\xFF";
  for (const char c : ping + "\r\n") {
    le += std::string{c, '\0'};
    be += std::string{'\0', c};
  }
  EXPECT_EQ(Serve(le), kPingReply1 + "\n");
  EXPECT_EQ(Serve(be), kPingReply1 + "\n");
  // A bad byte of an id comes back as U+FFFD; other text as it is.
  EXPECT_EQ(Serve("{\"id\":\"a\xFF" "b\",\"method\":\"ping\"}\n"),
            "{\"jsonrpc\":\"2.0\",\"id\":\"a\xEF\xBF\xBD" "b\",\"result\":{}}\n");
  EXPECT_EQ(Serve(R"({"id":"測点😀\r","method":"ping"})" "\n"),
            R"({"jsonrpc":"2.0","id":"測点😀\r","result":{}})" "\n");
  EXPECT_EQ(Serve(R"({"id":"<&'>","method":"ping"})" "\n"), R"({"jsonrpc":"2.0","id":"<&'>","result":{}})" "\n");
  // Sixty-four containers counting the root object.
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  EXPECT_EQ(Serve(R"({"id":1,"method":"ping","params":)" + deep + "}\n"), kPingReply1 + "\n");
  EXPECT_EQ(Serve(R"({"id":1,"method":"ping","params":[)" + deep + "]}\n"), kParseError + "\n");
  // Brackets inside texts do not count.
  EXPECT_EQ(Serve(R"({"id":1,"method":"ping","params":")" + std::string(100, '[') + "\\\"\"}\n"),
            kPingReply1 + "\n");
}

TEST(McpServerTest, HostileLinesAreRefusedAndServingGoesOn) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string overLong(McpServer::kMaxLineBytes + 1, ' ');
  EXPECT_EQ(Serve(overLong + "\n" + ping + "\n"), kParseError + "\n" + kPingReply1 + "\n");
  // Exactly at the cap the line is kept (blank, so no reply).
  EXPECT_EQ(Serve(std::string(McpServer::kMaxLineBytes, ' ') + "\n" + ping + "\n"), kPingReply1 + "\n");
  EXPECT_EQ(Serve(std::string(100000, '[') + "\n" + ping + "\n"), kParseError + "\n" + kPingReply1 + "\n");
  EXPECT_EQ(Serve(std::string("{\0}", 3) + "\n" + ping + "\n"), kParseError + "\n" + kPingReply1 + "\n");
  EXPECT_EQ(Serve("\xC3\x28\xFE\n" + ping + "\n"), kParseError + "\n" + kPingReply1 + "\n");
  for (const auto& line : Lines(Serve(ping + "\r" + overLong + "\r" + ping))) {
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

// An output whose text a test can wait for.
class WatchedBuffer final : public std::streambuf {
 public:
  bool WaitFor(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return text_.size() >= size; });
  }
  std::string Text() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      const char c = traits_type::to_char_type(ch);
      xsputn(&c, 1);
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    changed_.notify_all();
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

TEST(McpServerTest, ALineEndedByCarriageReturnIsAnsweredAtOnce) {
  for (const std::string end : {"\r", "\r\n"}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    WatchedBuffer buffer;
    std::ostream out(&buffer);
    std::thread server([&] { McpServer::Serve(fds[0], out); });
    const std::string first = R"({"id":1,"method":"ping"})" + end;
    ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const bool answered = buffer.WaitFor(kPingReply1.size() + 1);
    const std::string second = "\n" R"({"id":2,"method":"ping"})" "\n";
    EXPECT_EQ(::write(fds[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ::close(fds[1]);
    server.join();
    ::close(fds[0]);
    EXPECT_TRUE(answered);
    EXPECT_EQ(buffer.Text(), kPingReply1 + "\n" + R"({"jsonrpc":"2.0","id":2,"result":{}})" + "\n");
  }
}

TEST(McpServerTest, ToolListEqualsTheCatalogue) {
  const std::string line = R"({"id":1,"method":"tools/list","params":7})" "\n";
  const auto lines = Lines(Serve(line + line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  const Json reply = Json::parse(lines[0]);
  const Json expected = Json::parse(ReadBytes(std::string(TOVC_TEST_DATA_DIR) + "/tovc/mcp-tools.json"));
  ASSERT_EQ(reply["result"].size(), 1u);
  const Json& tools = reply["result"]["tools"];
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // Member order counts: compare the texts, one tool at a time.
    EXPECT_EQ(JsonOut::Serialize(tools[i]), JsonOut::Serialize(expected[i])) << i;
  }
  EXPECT_EQ(tools[0]["inputSchema"]["properties"].dump(), "{}");
  EXPECT_EQ(tools[0]["inputSchema"]["required"].dump(), "[]");
  std::vector<std::string> quake;
  for (const auto& [key, value] : tools[14]["inputSchema"]["properties"].items()) quake.push_back(key);
  EXPECT_EQ(quake, (std::vector<std::string>{"value1", "value2", "from", "file", "out", "operation", "event",
                                             "events", "points"}));
}

TEST(McpServerTest, ReadAllowFileKeepsExistingFoldersOnce) {
  ScratchFolder scratch;
  const std::string a = scratch / "A";
  ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((scratch / "sub").c_str(), 0755), 0);
  const std::string file = scratch / "allow";
  WriteBytes(file, "  # c\n\n" + a + "  \t\n" + a + "\n/nonexistent\nsub\n");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(scratch.Path().c_str()), 0);
  testing::StderrCatcher err;
  const auto folders = McpServer::ReadAllowFile(file);
  const std::string messages = err.Stop();
  const auto missing = McpServer::ReadAllowFile(scratch / "missing");
  EXPECT_THROW(McpServer::ReadAllowFile(a), support::IOException);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(folders, (std::vector<std::string>{a, "sub"}));
  EXPECT_EQ(messages, "tovc mcp: 許可フォルダが見つからないので飛ばします: /nonexistent\n");
  EXPECT_TRUE(missing.empty());
}

TEST(McpServerTest, AReplyThatCannotBeWrittenEndsServing) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  const std::string ping = R"({"id":1,"method":"ping"})";
  ScratchFolder folder;
  WriteBytes(folder / "in", ping + "\n" + ping + "\n");
  const int fd = ::open((folder / "in").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(McpServer::Serve(fd, out), 0);
  ::close(fd);
  EXPECT_FALSE(McpServer::Send(Json::object()));
}

}  // namespace
}  // namespace tovc
