// The setup script with Claude Code and Gemini CLI, played by small fake
// commands that log their arguments ($HOME/<tool>.log) and answer from files
// the test writes: no real AI tool is run.

#include <filesystem>
#include <string>
#include <vector>

#include "support/SetupTest.h"

namespace ai::testing {
namespace {

// A fake command: each call's arguments go to $HOME/<name>.log; the call
// "<listing>" prints $HOME/<name>-list; "<install>" fails while
// $HOME/<name>-fails exists; "<help>" prints help (with "-y" when
// $HOME/<name>-yes exists).
std::string FakeTool(const std::string& name, const std::string& listing,
                     const std::string& install, const std::string& help) {
  // The patterns are quoted, so listing and help must equal the joined arguments, while the star
  // after install accepts further ones. The body uses shell built-ins alone and therefore runs
  // with a narrow PATH. The read loop drops a last line that has no newline, so a listing must end
  // in one. The test for the -fails file comes last in its branch and so sets the exit code: 1
  // when the file exists.
  return "#!/bin/sh\n"
         "printf '%s\\n' \"$*\" >>\"$HOME/" +
         name +
         ".log\"\n"
         "case \"$*\" in\n"
         "  \"" +
         listing +
         "\")\n"
         "    if [ -f \"$HOME/" +
         name +
         "-list\" ]; then\n"
         "      while IFS= read -r l; do printf '%s\\n' \"$l\"; done <\"$HOME/" +
         name +
         "-list\"\n"
         "    fi ;;\n"
         "  \"" +
         help +
         "\")\n"
         "    if [ -f \"$HOME/" +
         name +
         "-yes\" ]; then echo '  -y, --yes  do not ask'; else echo '  --scope'; fi ;;\n"
         "  \"" +
         install +
         "\"*)\n"
         "    echo 'installing' >&2\n"
         "    [ ! -f \"$HOME/" +
         name +
         "-fails\" ] ;;\n"
         "esac\n";
}

class SetupTools : public SetupScript {
 protected:
  void SetUp() override {
    SetupScript::SetUp();
    if (IsSkipped()) return;
    AI_NEEDS_PYTHON();
    const std::string tools = home_.T + "/tools";
    std::filesystem::create_directories(tools);
    // The install prefix includes "tovrel" on purpose for the match: "plugin install --help" then
    // falls to the help branch, while "plugin install tovrel@tovrel --scope user" falls to the
    // install branch.
    WriteBytes(tools + "/claude",
               FakeTool("claude", "plugin list", "plugin install tovrel", "plugin install --help"));
    WriteBytes(tools + "/gemini", FakeTool("gemini", "extensions list", "extensions install", "-"));
    ::chmod((tools + "/claude").c_str(), 0755);
    ::chmod((tools + "/gemini").c_str(), 0755);
  }
  // PATH holds the test's own folders alone, so a real claude or gemini on the machine is not
  // found and not run.
  RunResult RunTools(const std::vector<std::string>& args) const {
    return Run(args, {"PATH=" + home_.T + "/sys:" + home_.T + "/tools"});
  }
  std::string Log(const std::string& tool) const {
    return ReadBytes(home_.T + "/" + tool + ".log");
  }
  // Replaces the file's text and does not add to it. For the switches such as -fails and -yes the
  // file's existence is enough, so the text may be empty.
  void Touch(const std::string& name, const std::string& text = "") const {
    WriteBytes(home_.T + "/" + name, text);
  }
};

TEST_F(SetupTools, ClaudeInstallThenUpdate) {
  const std::string& K = home_.K;
  RunResult r = RunTools({"claude"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(
      r.Out,
      JoinLines({"Claude Code: 入れました（プラグイン tovrel@tovrel＝MCP tovc ＋ スキル tovc）",
                 "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // The order shows how the script decides: the marketplace is added first, the listing chooses
  // between install and update, and the help text chooses whether "-y" is passed. Here the listing
  // is empty and the help does not offer "-y".
  EXPECT_EQ(Log("claude"),
            JoinLines({"plugin marketplace add " + K + "/claude --scope user", "plugin list",
                       "plugin install --help", "plugin install tovrel@tovrel --scope user"}));

  // A tool that offers -y gets it; a listed plug-in is updated instead.
  std::filesystem::remove(home_.T + "/claude.log");
  Touch("claude-yes");
  RunTools({"claude"});
  EXPECT_EQ(SplitLines(Log("claude")).back(), "plugin install tovrel@tovrel --scope user -y");
  std::filesystem::remove(home_.T + "/claude.log");
  Touch("claude-list", "tovrel@tovrel (user)\n");
  r = RunTools({"claude"});
  EXPECT_EQ(SplitLines(r.Out).at(0), "Claude Code: 更新しました（tovrel@tovrel）");
  // An update does not ask for the help text, and "-y" is not passed although claude-yes still
  // exists.
  EXPECT_EQ(Log("claude"), JoinLines({"plugin marketplace add " + K + "/claude --scope user",
                                      "plugin list", "plugin update tovrel@tovrel --scope user"}));
}

TEST_F(SetupTools, ClaudeNotesAnEarlierHandRegistration) {
  Touch(".claude.json", "{\"mcpServers\": {\"tovc\" :\n{\"command\": \"x\"}, \"tovcx\": {}}}");
  EXPECT_EQ(RunTools({"claude"}).Out,
            "Claude Code: 入れました（プラグイン tovrel@tovrel＝MCP tovc ＋ スキル tovc）\n"
            "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>\n");
  // The entry sits inside one project and not at the top level, and the note still has to appear.
  Touch(".claude.json",
        "{\"projects\": {\"/p\": {\"mcpServers\": {\"tovc\": {\"command\": \"x\"}}}}}");
  EXPECT_EQ(
      RunTools({"claude"}).Out,
      JoinLines(
          {"Claude Code: 入れました（プラグイン tovrel@tovrel＝MCP tovc ＋ スキル tovc）",
           "注意: 以前に手で登録した MCP サーバー tovc が ~/.claude.json "
           "にあります。プラグインと重なるので、要らなければ",
           "      そのフォルダで claude mcp remove tovc（-s local／-s user）で外してください。",
           "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // The script tells the user which command removes the entry and leaves the file itself byte for
  // byte as it was.
  EXPECT_EQ(ReadBytes(home_.T + "/.claude.json"),
            "{\"projects\": {\"/p\": {\"mcpServers\": {\"tovc\": {\"command\": \"x\"}}}}}");
}

TEST_F(SetupTools, FailedInstallEndsTheRun) {
  Touch("claude-fails");
  // A tool that is absent is passed over, but one that is present and fails ends the whole run
  // with code 1.
  const RunResult r = RunTools({"all"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  // The tool's own error output comes through ahead of the script's message, so the user sees the
  // cause as well.
  EXPECT_EQ(r.Err,
            "installing\ntovc-ai-setup: Claude Code へのインストールに失敗しました（claude plugin "
            "install "
            "tovrel@tovrel を手で試してください）\n");
  // Gemini CLI, after Claude Code in "all", was not reached.
  EXPECT_FALSE(support::testing::EntryExists(home_.T + "/gemini.log"));

  std::filesystem::remove(home_.T + "/claude-fails");
  Touch("gemini-fails");
  const RunResult g = RunTools({"gemini", "codex"});
  EXPECT_EQ(g.Exit, 1);
  EXPECT_EQ(g.Err, "installing\ntovc-ai-setup: Gemini CLI へのインストールに失敗しました\n");
}

TEST_F(SetupTools, GeminiInstallRemoveAndStatus) {
  const std::string& K = home_.K;
  RunResult r = RunTools({"gemini"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(SplitLines(r.Out).at(0),
            "Gemini CLI: 入れました（拡張 tovrel＝MCP tovc ＋ スキル tovc ＋ GEMINI.md）");
  // Uninstalling comes first even when nothing was installed before. One path thus serves both a
  // first install and a newer copy, and no listing is asked for, unlike with Claude Code.
  EXPECT_EQ(Log("gemini"), JoinLines({"extensions uninstall tovrel",
                                      "extensions install " + K + "/gemini/tovrel --consent"}));

  EXPECT_EQ(RunTools({"status-tsv"}).Out,
            "claude\tavailable\ngemini\tavailable\ncodex\tmissing\nvscode\tmissing\n");
  // The commands are on PATH, which gives "available"; "installed" needs the name in the tool's
  // own listing.
  Touch("gemini-list", "tovrel (1.4.2)\n");
  Touch("claude-list", "tovrel@tovrel\n");
  EXPECT_EQ(RunTools({"status-tsv"}).Out,
            "claude\tinstalled\ngemini\tinstalled\ncodex\tmissing\nvscode\tmissing\n");
  const std::vector<std::string> lines = SplitLines(RunTools({"status"}).Out);
  // Three lines for the kit and the folder list come first, then one for each of the four tools.
  // Claude Code is therefore at index 3 and Gemini CLI at 4.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "Claude Code: 入っています");
  EXPECT_EQ(lines[4], "Gemini CLI: 入っています");

  // The install and status runs above were logged too. The logs start afresh so that the removal's
  // calls can be compared whole.
  std::filesystem::remove(home_.T + "/gemini.log");
  std::filesystem::remove(home_.T + "/claude.log");
  r = RunTools({"remove", "claude", "gemini"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, "Claude Code: 外しました\nGemini CLI: 外しました\n");
  // The plug-in goes before the marketplace it came from, so the uninstall still finds its source
  // registered.
  EXPECT_EQ(Log("claude"),
            "plugin uninstall tovrel@tovrel --scope user\nplugin marketplace remove tovrel\n");
  EXPECT_EQ(Log("gemini"), "extensions uninstall tovrel\n");
}

}  // namespace
}  // namespace ai::testing
