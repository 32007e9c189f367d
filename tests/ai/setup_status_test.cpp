// The setup script's status, removal without tools, and the staging of the
// kit from another copy of it.

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/SetupTest.h"

namespace ai::testing {
namespace {

using SetupStatus = SetupScript;

// "all" covers four tools, but two lines come out. Claude Code and Gemini CLI are absent and give
// no line, while Codex and VS Code are answered from their files, which need no installed command.
TEST_F(SetupStatus, RemoveAllWithoutTools) {
  AI_NEEDS_PYTHON();
  const RunResult r = Run({"remove", "all"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"Codex: 登録はありません", "VS Code: 登録はありません"}));
  EXPECT_EQ(r.Err, "");
  // Looking for an entry must not create the folders. The .codex folder is what makes Codex count
  // as present, so a stray one would change the next status.
  EXPECT_FALSE(support::testing::EntryExists(home_.T + "/.codex"));
  EXPECT_FALSE(support::testing::EntryExists(home_.T + "/.config/Code"));
}

TEST_F(SetupStatus, StatusWithNothingInstalled) {
  AI_NEEDS_PYTHON();
  const std::string& T = home_.T;
  RunResult r = Run({"status"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // The kit is already in place, hence the first line says it is there. Plain status leaves out
  // the two absent command-line tools and calls Codex and VS Code not installed, without telling
  // whether the tool itself is missing; status-tsv makes that difference.
  EXPECT_EQ(r.Out, JoinLines({"入れ物: " + T + "/.local/share/tovrel-ai （あり）",
                              "許可フォルダ（" + T + "/.config/zova/tovc-mcp-allow）:",
                              "  なし（1 点の計算だけ使えます）", "Codex: 入っていません",
                              "VS Code: 入っていません"}));
  // An empty list, and one of comments only, are no folders either.
  std::filesystem::create_directories(T + "/.config/zova");
  // Index 2 is the line after the heading. A missing list, an empty one and one of comments and
  // blank lines must give the same text there.
  for (const std::string& list : {std::string(), std::string("# x\n\n")}) {
    WriteBytes(home_.List, list);
    EXPECT_EQ(SplitLines(Run({"status"}).Out).at(2), "  なし（1 点の計算だけ使えます）");
  }
  r = Run({"status-tsv"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, "claude\tmissing\ngemini\tmissing\ncodex\tmissing\nvscode\tmissing\n");
  // The folder alone moves Codex from "missing" to "available"; no config.toml is needed for that.
  std::filesystem::create_directories(T + "/.codex");
  EXPECT_EQ(Run({"status-tsv"}).Out,
            "claude\tmissing\ngemini\tmissing\ncodex\tavailable\nvscode\tmissing\n");
}

TEST_F(SetupStatus, StatusOfEachState) {
  AI_NEEDS_PYTHON();
  const std::string& T = home_.T;
  // Two listed folders give two indented lines in the order they were passed. That puts Codex at
  // index 4 and VS Code at index 5 in the checks below.
  Run({"allow", T + "/a", T + "/b"});
  std::filesystem::create_directories(T + "/.codex");
  std::filesystem::create_directories(T + "/.config/Code/User");
  EXPECT_EQ(Run({"codex", "vscode"}).Exit, 0);
  RunResult r = Run({"status"});
  EXPECT_EQ(r.Out,
            JoinLines({"入れ物: " + T + "/.local/share/tovrel-ai （あり）",
                       "許可フォルダ（" + T + "/.config/zova/tovc-mcp-allow）:", "  " + T + "/a",
                       "  " + T + "/b", "Codex: 入っています", "VS Code: 入っています"}));
  EXPECT_EQ(Run({"status-tsv"}).Out,
            "claude\tmissing\ngemini\tmissing\ncodex\tinstalled\nvscode\tinstalled\n");

  // A command outside the kit makes the entry hand-made, while the lone brace is broken JSON. One
  // status run thus shows both states side by side.
  WriteBytes(Codex(), "[mcp_servers.tovc]\ncommand = \"/usr/bin/other\"\n");
  WriteBytes(VsCode(), "{");
  r = Run({"status"});
  const std::vector<std::string> lines = SplitLines(r.Out);
  // Stops the test here if a line is missing, since the indexes below would otherwise read past
  // the end.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "Codex: 手で登録した tovc があります（書き換えません）");
  EXPECT_EQ(lines[5], "VS Code: mcp.json が読めません（書き換えません）");
  WriteBytes(Codex(), "model = ");
  EXPECT_EQ(SplitLines(Run({"status"}).Out).at(4),
            "Codex: config.toml が読めません（書き換えません）");
  // Both files are unreadable now. The tab-separated form has no word for that and says
  // "available": the tool is there, but our entry cannot be confirmed.
  EXPECT_EQ(Run({"status-tsv"}).Out,
            "claude\tmissing\ngemini\tmissing\ncodex\tavailable\nvscode\tavailable\n");

  // The kit without its launcher.
  std::filesystem::remove(home_.L);
  // The folder itself still exists. The kit counts as present by its launcher, because the
  // registered entries would start nothing without it.
  EXPECT_EQ(SplitLines(Run({"status"}).Out).at(0),
            "入れ物: " + T + "/.local/share/tovrel-ai （なし）");
}

TEST_F(SetupStatus, SharedSkillStaysWhileOneToolKeepsItsEntry) {
  AI_NEEDS_PYTHON();
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/.codex");
  std::filesystem::create_directories(T + "/.config/Code/User");
  // The tools are handled in a fixed order, and an absent one is noted without ending the run. VS
  // Code reports placing the skill although Codex has just done so, since both use the same
  // folder.
  EXPECT_EQ(Run({"all"}).Out,
            JoinLines({"Claude Code（claude）が見つかりません。飛ばします。",
                       "Gemini CLI（gemini）が見つかりません。飛ばします。",
                       "Codex: MCP tovc を登録しました（" + T +
                           "/.codex/config.toml・元の物は config.toml.bak-tovrel）",
                       "Codex: スキル tovc を置きました（" + T + "/.agents/skills/tovc）",
                       "VS Code: MCP tovc を登録しました（" + T +
                           "/.config/Code/User/mcp.json・元の物は mcp.json.bak-tovrel）",
                       "VS Code: スキル tovc を置きました（" + T + "/.agents/skills/tovc）",
                       "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // VS Code still has its entry, so the shared folder must survive this removal. The next one
  // takes the last entry away and the folder with it.
  Run({"remove", "codex"});
  EXPECT_TRUE(std::filesystem::exists(T + "/.agents/skills/tovc/.tovrel"));
  Run({"remove", "vscode"});
  EXPECT_FALSE(support::testing::EntryExists(T + "/.agents/skills/tovc"));
}

TEST_F(SetupStatus, MissingToolsAreSkippedAndUnknownTargetsShowTheHelp) {
  const std::string& T = home_.T;
  // Neither tool's folder exists, so no configuration file gets edited. That is why this test does
  // not ask for Python.
  RunResult r = Run({"codex", "vscode"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"Codex が見つかりません。飛ばします。",
                              "VS Code が見つかりません。飛ばします。",
                              "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // The targets before an unknown one are done.
  r = Run({"codex", "bogus"});
  // Targets are worked through from left to right without checking the whole list first. The first
  // one's line is therefore already on standard output when the unknown name ends the run with
  // code 2 and the help goes to standard error.
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out, "Codex が見つかりません。飛ばします。\n");
  EXPECT_TRUE(r.Err.starts_with("Tovrel の tovc を AI ツール"));
  // Without TOVC_BIN and without tovc anywhere: the note, and the run goes on.
  r = home_.Setup({"codex"});
  EXPECT_EQ(r.Out, JoinLines({"注意: tovc が見つかりません。Tovrel "
                              "を入れてから使ってください（または TOVC_BIN に tovc の場所）。",
                              "Codex が見つかりません。飛ばします。",
                              "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // With a folder listed, no hint at the end.
  Run({"allow", T + "/a"});
  EXPECT_EQ(Run({"codex"}).Out, "Codex が見つかりません。飛ばします。\n");
}

class SetupStaging : public SetupScript {
 protected:
  // A second copy of the kit outside the installed place. Running the script from here is what
  // starts the staging into home_.K.
  std::string Dist() const { return home_.T + "/dist/tovrel-ai"; }
  // The script's path has to come first and its arguments after it. TOVC_BIN is set because a run
  // that finds no tovc prints a note, which would mix into the output compared here.
  RunResult RunDist(const std::vector<std::string>& args) const {
    std::vector<std::string> all{Dist() + "/tovc-ai-setup"};
    all.insert(all.end(), args.begin(), args.end());
    return home_.Sh(all, {"TOVC_BIN=" + home_.T + "/fake"});
  }
};

TEST_F(SetupStaging, CopiesTheKitAndKeepsTheOldOne) {
  const std::string& T = home_.T;
  KitHome::Assemble(Dist());
  // The copy as unpacked without execute permissions.
  for (const char* file : {"tovc-ai-setup", "bin/tovc-mcp", "claude/plugins/tovrel/bin/tovc-mcp",
                           "gemini/tovrel/bin/tovc-mcp"}) {
    ::chmod((Dist() + "/" + file).c_str(), 0644);
  }
  // The two README texts tell the copies apart: "new" must end up in the kit and "old" in the
  // folder set aside.
  WriteBytes(Dist() + "/README.md", "new\n");
  WriteBytes(home_.K + "/README.md", "old\n");
  // The script has no execute permission at this point, so it has to be started through a shell.
  // There is no .codex folder either, which shows that staging does not depend on the tool being
  // found.
  const RunResult r = RunDist({"codex"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::vector<std::string> lines = SplitLines(r.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "写しました: " + T + "/.local/share/tovrel-ai");
  EXPECT_EQ(ReadBytes(home_.K + "/README.md"), "new\n");
  for (const char* file : {"tovc-ai-setup", "bin/tovc-mcp", "claude/plugins/tovrel/bin/tovc-mcp",
                           "gemini/tovrel/bin/tovc-mcp"}) {
    // Masking with 0111 keeps the three execute bits and ignores the rest: 0644 gives 0, 0755
    // gives 0111. A launcher copied with its 0644 mode could not be started by the AI tools.
    EXPECT_EQ(support::testing::ModeOf(home_.K + "/" + file) & 0111, 0111u) << file;
  }
  const std::vector<std::string> old = support::testing::NamesIn(T + "/.local/share/tovrel-ai.old");
  // The checks below use old[0], so the test must stop when nothing, or more than one folder, was
  // set aside.
  ASSERT_EQ(old.size(), 1u);
  // The name cannot be predicted, so just its shape is checked: eight digits, six digits and one
  // more number, joined by hyphens. regex_match has to cover the whole name, so extra characters
  // fail.
  EXPECT_TRUE(std::regex_match(old[0], std::regex("[0-9]{8}-[0-9]{6}-[0-9]+"))) << old[0];
  EXPECT_EQ(ReadBytes(T + "/.local/share/tovrel-ai.old/" + old[0] + "/README.md"), "old\n");

  // Run from the kit itself: nothing is staged.
  const RunResult again = Run({"codex"});
  EXPECT_EQ(again.Out.find("写しました"), std::string::npos);
  // Still one folder: the second run did not set the current kit aside.
  EXPECT_EQ(support::testing::NamesIn(T + "/.local/share/tovrel-ai.old").size(), 1u);
}

TEST_F(SetupStaging, KitFolderUnderXdgDataHomeAndThroughALink) {
  const std::string& T = home_.T;
  KitHome::Assemble(Dist());
  std::filesystem::create_directory_symlink(T + "/dist", T + "/dist-link");
  // The script is reached through a linked folder and must still find the files of its own copy.
  // XDG_DATA_HOME replaces .local/share as the place for the kit.
  const RunResult r = home_.Sh({T + "/dist-link/tovrel-ai/tovc-ai-setup", "codex"},
                               {"TOVC_BIN=" + T + "/fake", "XDG_DATA_HOME=" + T + "/data"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(SplitLines(r.Out).at(0), "写しました: " + T + "/data/tovrel-ai");
  // A file three levels down stands for the whole tree, so a copy of the top level alone would
  // fail.
  EXPECT_TRUE(std::filesystem::is_regular_file(T + "/data/tovrel-ai/gemini/tovrel/GEMINI.md"));
  // No kit stood in this data folder before, so there was nothing to set aside.
  EXPECT_FALSE(support::testing::EntryExists(T + "/data/tovrel-ai.old"));
}

TEST_F(SetupStaging, IncompleteCopyStops) {
  const std::string& T = home_.T;
  KitHome::Assemble(Dist());
  // The launcher is taken from the copy to be staged, not from the installed kit. The script has
  // to notice this before it touches the installed one.
  std::filesystem::remove(Dist() + "/bin/tovc-mcp");
  for (const char* tool : {"codex", "all"}) {
    const RunResult r = RunDist({tool});
    EXPECT_EQ(r.Exit, 1) << tool;
    // Nothing on standard output means the run stopped before the first target, which would have
    // printed at least that Codex was not found.
    EXPECT_EQ(r.Out, "") << tool;
    EXPECT_EQ(r.Err, "tovc-ai-setup: 配布フォルダの中身が足りません: " + T + "/dist/tovrel-ai\n")
        << tool;
  }
  // Had the old kit been moved away before the check, the user would now be without a working
  // launcher.
  EXPECT_FALSE(support::testing::EntryExists(T + "/.local/share/tovrel-ai.old"));
  EXPECT_TRUE(std::filesystem::exists(home_.L));
}

}  // namespace
}  // namespace ai::testing
