// The hand-over tool of the MCP server: refusals before anything runs, the
// command line each call makes (convert always a dry run), and delivery to a
// stand-in desktop program through a server process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "geodata/FormatSettings.h"
#include "support/env_guard.h"
#include "tovc/TovcConsole.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/Program.h"
#include "tovc/support/FakeDesktop.h"
#include "tovc/support/McpToolCalls.h"

namespace tovc {
namespace {
// Nested, so that helper names stay apart from other tests of a unity source.
namespace mcp_open {

using support::testing::EnvGuard;
using tovc::testing::Call;
using tovc::testing::Read;
using tovc::testing::Reply;

constexpr const char* kNotFound =
    "Tovrel の画面が見つかりません（tovc と同じフォルダー・Tovrel.app（旧 Tovrel "
    "Pro.app）の中・/Applications "
    "を探しました）";

Json Envelope(const std::string& command, int exit, const std::string& members) {
  Json envelope = JsonOut::Envelope(command, exit);
  const Json extra = Json::parse(members);
  for (const auto& member : extra.items()) envelope[member.key()] = member.value();
  return envelope;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A private temporary folder, and a desktop program that cannot be found.
class McpOpenTest : public ::testing::Test {
 protected:
  McpOpenTest() : tmpdir_("TMPDIR", folder_ / "tmp"), gui_("TOVC_GUI", folder_ / "missing") {
    ::mkdir((folder_ / "tmp").c_str(), 0700);
  }
  std::string Tmp() const { return folder_ / "tmp"; }

  tovc::testing::ScratchFolder folder_;
  EnvGuard tmpdir_;
  EnvGuard gui_;
};

TEST_F(McpOpenTest, RefusalsRunNothing) {
  const std::string tail = " は使えません（ファイルを書かない・-open は付けなくてよい）";
  const std::string unknown = "知らない引数です: overwrite（使える引数: command・args）";
  const struct {
    std::string arguments;
    std::string error;
  } cases[] = {
      {R"({"command":"convert","args":["--out=RA/x"]})", "tovc_open では --out=RA/x" + tail},
      {R"({"command":"check","args":[]})", "args は文字列か文字列の配列です"},
      {R"({"command":"check","args":["a",1]})", "args は文字列か文字列の配列です"},
      {R"({"command":"check","overwrite":true})", unknown},
      {R"({"overwrite":true,"command":5})", unknown},
      {R"({"command":"quake"})", "知らない command です: quake"},
      {R"({"command":"acrs","args":"show"})", "知らない command です: acrs"},
      {R"({"command":"Convert"})", "知らない command です: Convert"},
      {"{}", "command がありません"},
      {R"({"command":null,"args":"a"})", "command がありません"},
      {R"({"command":5})", "command は文字列です"},
      // The texts are judged before the command.
      {R"({"command":"quake","args":"-open"})", "tovc_open では -open" + tail},
      {R"({"command":"acrs_audit","args":["a","--report","r.json"]})",
       "tovc_open では --report" + tail},
      {R"({"command":"acrs_audit","args":["--report=r.csv","a"]})",
       "tovc_open では --report=r.csv" + tail},
      {R"({"command":"check","args":["a","--log","l.csv"]})", "tovc_open では --log" + tail},
      {R"({"command":"diff","args":["--out","o.csv"]})", "tovc_open では --out" + tail},
      {R"({"command":"check","args":["--open"]})", "tovc_open では --open" + tail},
      {R"({"command":"check","args":["--json"]})", "tovc_open では --json" + tail},
      {R"({"command":"convert","args":["--merge","m.kml"]})", "tovc_open では --merge" + tail},
      {R"({"command":"convert","args":["a","--","--overwrite"]})",
       "tovc_open では --overwrite" + tail},
  };
  const tovc::testing::CountingCommands commands;
  for (const auto& c : cases) {
    const Reply reply = Read(Call("tovc_open", c.arguments));
    EXPECT_EQ(reply.Envelope, Envelope("tovc_open", 2, Json({{"error", c.error}}).dump()))
        << c.arguments;
    EXPECT_TRUE(reply.IsError);
  }
  EXPECT_EQ(commands.Calls(), 0);
  EXPECT_TRUE(tovc::testing::HandoffFiles(Tmp()).empty());
}

TEST_F(McpOpenTest, AUseThatOpenRefusesIsItsUsageError) {
  const std::string error =
      "-open は geoid max（ジオイドの新旧差の全国の最大）では使えません。その地点を tovc geoid "
      "<緯度> <経度> "
      "--from jgd2011 -open で開いてください";
  const tovc::testing::CountingCommands commands;
  const Reply reply = Read(Call("tovc_open", R"({"command":"geoid","args":["max"]})"));
  Json expected = JsonOut::Envelope("open", 2);
  expected["opened"] = false;
  expected["error"] = error;
  EXPECT_EQ(reply.Envelope, expected);
  EXPECT_TRUE(reply.IsError);
  EXPECT_EQ(reply.Summary, "エラー: " + error + "\n画面は開きませんでした: " + error);
  EXPECT_EQ(commands.Calls(), 0);
}

TEST_F(McpOpenTest, CommandLinesOfTheRun) {
  const struct {
    std::string arguments;
    std::string command;  // the entry that runs
    std::string key;      // the command shown
    std::string seen;
  } cases[] = {
      {R"({"command":"quake_at","args":["35.6","139.7","--from","jgd2011"]})", "quake", "quake_at",
       "at 35.6 139.7 --from=jgd2011 --json"},
      {R"({"command":"convert","args":"a.dxf"})", "convert", "convert", "a.dxf --dry-run --json"},
      // After "--" the dry run would be one more input.
      {R"({"command":"convert","args":["--to","kml","--","a.csv","--dry-run"]})", "convert",
       "convert", "a.csv --dry-run --to=kml --dry-run --json"},
      {R"({"command":"convert","args":["--","-x.csv"]})", "convert", "convert",
       "-x.csv --dry-run --json"},
      {R"({"command":"convert"})", "convert", "convert", " --dry-run --json"},
      {R"({"command":"acrs_show","args":"a.csv"})", "acrs", "acrs_show", "show a.csv --json"},
      {R"({"command":"info","args":null})", "info", "info", " --json"},
  };
  for (const auto& c : cases) {
    const tovc::testing::RecordingCommand entry(c.command, {});
    const Reply reply = Read(Call("tovc_open", c.arguments));
    EXPECT_EQ(entry.Seen(), std::vector<std::string>{c.seen}) << c.arguments;
    // Nothing took the hand-over: the file is gone, and its path is not shown.
    EXPECT_EQ(reply.Envelope,
              Envelope(c.key, 1, Json({{"opened", false}, {"error", kNotFound}}).dump()));
    EXPECT_TRUE(reply.IsError);
    EXPECT_EQ(reply.Summary,
              "エラー: " + std::string(kNotFound) + "\n画面は開きませんでした: " + kNotFound);
  }
  EXPECT_TRUE(tovc::testing::HandoffFiles(Tmp()).empty());
}

TEST_F(McpOpenTest, TheRunHoldsTheGateAndLeavesNoSettingsBehind) {
  const auto saved = Program::Commands();
  std::ostream* const before = &TovcConsole::Out();
  bool gateHeld = false;
  Program::Commands()["info"] = [&gateHeld](const TovcArgs&, const std::vector<std::string>&) {
    std::thread([&gateHeld] {
      gateHeld = !McpServer::Gate.try_lock();
      if (!gateHeld) McpServer::Gate.unlock();
    }).join();
    geodata::FormatSettings::DxfXAxisNorth = !geodata::FormatSettings::DxfXAxisNorth;
    JsonOut::Print(JsonOut::Envelope("info", 0));
    return 0;
  };
  const bool dxfBefore = geodata::FormatSettings::DxfXAxisNorth;
  Read(Call("tovc_open", R"({"command":"info"})"));
  Program::Commands() = saved;
  EXPECT_TRUE(gateHeld);
  EXPECT_EQ(geodata::FormatSettings::DxfXAxisNorth, dxfBefore);
  EXPECT_EQ(&TovcConsole::Out(), before);
  ASSERT_TRUE(McpServer::Gate.try_lock());
  McpServer::Gate.unlock();
}

TEST_F(McpOpenTest, AHandoffFileThatCannotBeWrittenIsRaisedWithTheGateReleased) {
  const EnvGuard tmpdir("TMPDIR", folder_ / "missing");
  const tovc::testing::RecordingCommand entry("info", {});
  std::ostream* const before = &TovcConsole::Out();
  EXPECT_THROW(Call("tovc_open", R"({"command":"info"})"), std::system_error);
  EXPECT_EQ(entry.Seen().size(), 1u);
  EXPECT_EQ(&TovcConsole::Out(), before);
  ASSERT_TRUE(McpServer::Gate.try_lock());
  McpServer::Gate.unlock();
}

// Through a server allowed A, with the stand-in desktop program and a CSV of
// plane zone 9 (its sidecar says so) in A/o.
class McpOpenCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = env_.Work() + "/A";
    ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((a + "/o").c_str(), 0755), 0);
    ra_ = std::filesystem::canonical(a).string();
    tovc::testing::WriteBytes(ra_ + "/o/a.csv", tovc::testing::kPlaneCsv);
    tovc::testing::WriteBytes(ra_ + "/o/a.csv.acrs", tovc::testing::Zone9Sidecar("a.csv"));
    fake_ = tovc::testing::InstallFake(env_.Work());
  }

  Json Open(const std::string& arguments, const std::string& gui) {
    const auto replies = tovc::testing::CallAll(
        env_, {ra_}, {R"({"name":"tovc_open","arguments":)" + arguments + "}"},
        {"TOVC_GUI=" + gui});
    return replies.empty() ? Json() : replies.front();
  }

  tovc::testing::CliEnvironment env_;
  std::string ra_;
  std::string fake_;
};

TEST_F(McpOpenCliTest, ConvertIsShownAsADryRun) {
  if (!tovc::testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
  const std::string file = ra_ + "/o/a.csv";
  for (const std::string& args : {R"([")" + file + R"(","--to","kml","--crs","wgs84"])",
                                  R"(["--to","kml","--crs","wgs84","--",")" + file + R"("])"}) {
    ::unlink((env_.Work() + "/fakegui.record").c_str());
    const Json result = Open(R"({"command":"convert","args":)" + args + "}", fake_);
    const Reply reply = Read(result);
    EXPECT_EQ(reply.Envelope,
              Envelope("convert", 0, R"({"opened":true,"message":"画面で開きました: a.csv"})"))
        << args;
    EXPECT_FALSE(reply.IsError);
    EXPECT_EQ(reply.Summary, "画面で開きました: a.csv（利用者の画面に表示しました）");
    EXPECT_EQ(result["content"][1]["text"].get<std::string>().find("handoff"), std::string::npos);

    const auto record = tovc::testing::WaitForRecord(env_.Work());
    ASSERT_TRUE(record) << args;
    const auto handed = tovc::testing::RecordArgs(*record);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], "--tovc-open");
    const std::string prefix = env_.Tmp() + "/tovc-open-";
    const std::string name =
        handed[1].substr(0, prefix.size()) == prefix ? handed[1].substr(prefix.size()) : "";
    EXPECT_TRUE(name.size() == 16 + 5 && name.ends_with(".json") &&
                name.find_first_not_of("0123456789abcdef") == 16)
        << handed[1];
    EXPECT_EQ(tovc::testing::RecordValue(*record, "mode"), "600");
    const Json copy = Json::parse(tovc::testing::ReadBytes(env_.Work() + "/fakegui.handed"));
    EXPECT_EQ(copy["open"]["command"], "convert");
    EXPECT_EQ(copy["dryRun"], true);
    EXPECT_EQ(copy["files"][0]["file"], file);
    EXPECT_EQ(copy["files"][0]["status"], "ok");
    // Nothing written beside the input.
    EXPECT_EQ(Sorted(support::testing::NamesIn(ra_ + "/o")),
              (std::vector<std::string>{"a.csv", "a.csv.acrs"}));
  }
}

TEST_F(McpOpenCliTest, NoDesktopProgramLeavesNoHandoffFile) {
  if (!tovc::testing::HasSamplePack()) GTEST_SKIP() << "no sample pack";
  const Json result = Open(
      R"({"command":"convert","args":[")" + ra_ + R"(/o/a.csv","--to","kml","--crs","wgs84"]})",
      env_.Work() + "/missing");
  const Reply reply = Read(result);
  EXPECT_TRUE(reply.IsError);
  EXPECT_EQ(reply.Envelope,
            Envelope("convert", 1, Json({{"opened", false}, {"error", kNotFound}}).dump()));
  EXPECT_TRUE(tovc::testing::HandoffFiles(env_.Tmp()).empty());
  EXPECT_EQ(Sorted(support::testing::NamesIn(ra_ + "/o")),
            (std::vector<std::string>{"a.csv", "a.csv.acrs"}));
}

}  // namespace mcp_open
}  // namespace
}  // namespace tovc
