// The setup script with Codex: its entry in config.toml and the shared
// skill, entries it must not touch, and the configuration editor's Codex
// reading and removal run alone.

#include <filesystem>
#include <string>
#include <vector>

#include "support/SetupTest.h"

namespace ai::testing {
namespace {

// These tests run the setup script and its Codex editor on the home folder in home_ and compare
// output, exit codes, file bytes, stamps and backup names. Run drives the whole script, while
// Editor asks the editing step alone and reads its one-line answer, such as "added" or "kept-hand"
// with a detail. A test puts config.toml into the state it needs, acts, and then checks both what
// changed and what stayed. The block built here is the exact text the script appends, so changed
// wording in the script must be changed here too.
std::string OurBlock(const std::string& launcher) {
  return "# Tovrel の tovc（tovc-ai-setup が追加）\n[mcp_servers.tovc]\ncommand = \"" + launcher +
         "\"\nargs = []\nstartup_timeout_sec = 20\n";
}

class SetupCodex : public SetupScript {
 protected:
  // The base part runs first because home_ is used below. A skip raised there returns from the
  // base function alone, so this one has to ask IsSkipped itself. The .codex folder must exist
  // before a run, since the script takes Codex as missing without it.
  void SetUp() override {
    SetupScript::SetUp();
    if (IsSkipped()) return;
    AI_NEEDS_PYTHON();
    std::filesystem::create_directories(home_.T + "/.codex");
  }
  // The path is under .agents, not .codex, because VS Code's setup puts its skill in the same
  // folder. Removing one tool's entry must therefore look at the other's before the folder goes.
  std::string Skill() const { return home_.T + "/.agents/skills/tovc"; }
};

TEST_F(SetupCodex, AddsItsEntryAndTheSkillOnce) {
  const std::string& T = home_.T;
  RunResult r = Run({"codex"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"Codex: MCP tovc を登録しました（" + T +
                                  "/.codex/config.toml・元の物は config.toml.bak-tovrel）",
                              "Codex: スキル tovc を置きました（" + T + "/.agents/skills/tovc）",
                              "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  EXPECT_EQ(r.Err, "");
  // With no earlier config.toml the block starts at the first byte. The blank line that separates
  // it from a user's text is added just when there is such text.
  EXPECT_EQ(ReadBytes(Codex()),
            "# Tovrel の tovc（tovc-ai-setup が追加）\n[mcp_servers.tovc]\ncommand = \"" + T +
                "/.local/share/tovrel-ai/bin/tovc-mcp\"\nargs = []\nstartup_timeout_sec = 20\n");
  EXPECT_EQ(ReadBytes(Skill() + "/SKILL.md"), ReadKitText("skill/tovc/SKILL.md"));
  // The empty .tovrel file is the mark that the folder is ours. A skill folder without it is
  // treated as someone else's and is neither overwritten nor deleted.
  EXPECT_TRUE(std::filesystem::is_regular_file(Skill() + "/.tovrel"));
  EXPECT_EQ(std::filesystem::file_size(Skill() + "/.tovrel"), 0u);
  // There was no old file to save, so no backup appears, even though the message names one.
  EXPECT_FALSE(support::testing::EntryExists(Codex() + ".bak-tovrel"));

  // Back-dating the file makes a needless rewrite visible: writing the same bytes again would
  // still move the time away from 1000000000, which a comparison of contents could not show.
  AgeFile(Codex(), 1000000000);
  const FileStamp before = StampOf(Codex());
  r = Run({"codex"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(SplitLines(r.Out).at(0),
            "Codex: MCP tovc は登録済みです（" + T + "/.codex/config.toml）");
  EXPECT_EQ(StampOf(Codex()), before);
  EXPECT_FALSE(support::testing::EntryExists(Codex() + ".bak-tovrel"));
}

TEST_F(SetupCodex, AppendsAfterTheUsersTextAndRemovesAgain) {
  const std::string& T = home_.T;
  // Two oddities in one text: Windows line ends, and a last line with no line end at all.
  // Appending straight after it would glue our comment to the value "y".
  const std::string mine = "model = \"x\"\r\n\r\n[profiles.a]\r\nmodel = \"y\"";
  WriteBytes(Codex(), mine);
  ::chmod(Codex().c_str(), 0600);
  RunResult r = Run({"codex"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // The line ends become plain newlines, one newline closes the last line and a second makes the
  // blank line before our block. Hence the "\n\n" after "y".
  EXPECT_EQ(ReadBytes(Codex()),
            "model = \"x\"\n\n[profiles.a]\nmodel = \"y\"\n\n" + OurBlock(home_.L));
  // The backup is compared with the untouched bytes, "\r\n" included, so it has to be a copy of
  // the file and not of the converted text.
  EXPECT_EQ(ReadBytes(Codex() + ".bak-tovrel"), mine);
  // Both the new file and the backup must take over mode 0600. Files made with default permissions
  // could let other users read private settings.
  EXPECT_EQ(support::testing::ModeOf(Codex()), 0600u);
  EXPECT_EQ(support::testing::ModeOf(Codex() + ".bak-tovrel"), 0600u);

  r = Run({"remove", "codex"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "Codex: 外しました（" + T + "/.codex/config.toml・元の物は config.toml.bak-tovrel）\n");
  // Removal takes the block and the blank line before it, but does not bring back the Windows line
  // ends. Adding and removing is thus no exact round trip, and the original survives just in a
  // backup.
  EXPECT_EQ(ReadBytes(Codex()), "model = \"x\"\n\n[profiles.a]\nmodel = \"y\"\n");
  // No other tool keeps an entry: the shared skill goes.
  EXPECT_FALSE(support::testing::EntryExists(Skill()));
  // The first backup, holding the user's own line ends, was set aside.
  bool kept = false;
  // The suffix is not known beforehand, so the name is searched by prefix. The prefix ends in a
  // hyphen, which keeps the plain config.toml.bak-tovrel from matching. Each match overwrites
  // kept, which is enough because two writes set aside one backup.
  for (const std::string& name : support::testing::NamesIn(T + "/.codex")) {
    if (name.starts_with("config.toml.bak-tovrel-"))
      kept = ReadBytes(T + "/.codex/" + name) == mine;
  }
  EXPECT_TRUE(kept);
}

TEST_F(SetupCodex, EntriesMadeByHandStayUntouched) {
  const std::string& T = home_.T;
  const std::string L = home_.L;
  // Detail is what the message shows as the launch command; an entry without a command is shown
  // whole, as JSON. The cases with our own launcher L show that the path alone does not make an
  // entry ours: an extra env key, a dotted key, a quoted header, an inline table or a subtable
  // makes it hand-made.
  const struct {
    std::string Text;
    std::string Detail;
  } cases[] = {
      {"[mcp_servers.tovc]\ncommand = \"" + L + "\"\nargs = []\nenv = { A = \"1\" }\n", L},
      {OurBlock(L) + "env = { A = \"1\" }\n", L},
      {"mcp_servers.tovc.command = \"" + L + "\"\n", L},
      {"[mcp_servers.\"tovc\"]\ncommand = \"" + L + "\"\n", L},
      {"[mcp_servers]\ntovc = { command = \"" + L + "\" }\n", L},
      {"[mcp_servers.tovc]\ncommand = \"" + T + "/elsewhere/tovc-mcp\"\n",
       T + "/elsewhere/tovc-mcp"},
      {OurBlock(L) + "\n[mcp_servers.tovc.env]\nA = \"1\"\n", L},
      {"[mcp_servers.tovc]\nurl = \"https://e\"\n", "{\"url\": \"https://e\"}"},
  };
  for (const auto& c : cases) {
    WriteBytes(Codex(), c.Text);
    AgeFile(Codex(), 1000000000);
    const FileStamp before = StampOf(Codex());
    // Adding and removing must refuse with the same first line. The file is written once for both
    // runs, so the second stamp check also covers what the first run did.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"codex"}, {"remove", "codex"}}) {
      const RunResult r = Run(args);
      // Leaving a hand-made entry alone is a normal outcome, not a failure, so the exit code stays
      // 0.
      EXPECT_EQ(r.Exit, 0) << c.Text;
      EXPECT_EQ(SplitLines(r.Out).at(0),
                "Codex: 手で登録した MCP サーバー tovc が " + T +
                    "/.codex/config.toml にあるので、書き換えませんでした（起動: " + c.Detail +
                    "）。Tovrel の物にするなら、先にその登録を外してから、もう一度入れてください。")
          << c.Text;
      // The skill belongs to our entry: when the entry is refused, the skill folder is not placed
      // either.
      EXPECT_EQ(r.Out.find("スキル tovc を置きました"), std::string::npos) << c.Text;
      EXPECT_EQ(StampOf(Codex()), before) << c.Text;
      EXPECT_FALSE(support::testing::EntryExists(Codex() + ".bak-tovrel")) << c.Text;
    }
    // The editor puts its verdict in the first word and the detail after it. "add" says
    // "kept-hand" where "state" says "hand", with the same detail.
    EXPECT_EQ(Editor("codex", "add", Codex()).Out, "kept-hand " + c.Detail + "\n");
    EXPECT_EQ(Editor("codex", "state", Codex()).Out, "hand " + c.Detail + "\n");
  }
}

TEST_F(SetupCodex, UnreadableFilesAreNotWritten) {
  const std::string& T = home_.T;
  const struct {
    std::string Bytes;
    std::string DetailStart;
  } cases[] = {
      {"model = \n", "Invalid value"},
      {"a = \"\xFF\"\n", "UTF-8 として読めません"},
  };
  // The first text breaks TOML syntax, the second holds the byte FF, which never occurs in UTF-8.
  // Just the start of the reason is compared, since the parser's message goes on with the
  // position.
  for (const auto& c : cases) {
    WriteBytes(Codex(), c.Bytes);
    const FileStamp before = StampOf(Codex());
    const RunResult r = Run({"codex"});
    const std::string head = "Codex: " + T +
                             "/.codex/config.toml が読めないので、書き換えませんでした（" +
                             c.DetailStart;
    EXPECT_TRUE(r.Out.starts_with(head)) << r.Out;
    EXPECT_EQ(r.Out.find("スキル"), std::string::npos);
    EXPECT_EQ(StampOf(Codex()), before);
    EXPECT_TRUE(Editor("codex", "state", Codex()).Out.starts_with("unreadable " + c.DetailStart));
  }
  // A folder where the file should be.
  std::filesystem::remove(Codex());
  // A folder at that path is answered as unreadable, not as "none", because the editor cannot
  // claim that no entry exists.
  std::filesystem::create_directory(Codex());
  EXPECT_EQ(Editor("codex", "remove", Codex()).Out,
            "kept-unreadable 通常のファイルではありません\n");
}

TEST_F(SetupCodex, TextThatWouldNotReadBackIsNotWritten) {
  // Both texts are valid TOML before the edit, so the trouble shows when the result is read again.
  // In the first the result fails to parse, and the parser's own message follows the prefix. In
  // the second it parses, but the entry is not found where it should be, so the answer is a
  // complete line.
  const struct {
    std::string Text;
    std::string Answer;
  } cases[] = {
      // Our header cannot follow a key of that name.
      {"mcp_servers = 5\n",
       "kept-unreadable 書き換えると TOML として読めなくなるので書きませんでした: "},
      // Our header would make a table inside the last element of an array of
      // tables, not the entry.
      {"[[mcp_servers]]\nname = \"x\"\n",
       "kept-unreadable 書き換えた結果が思った形にならないので書きませんでした\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(Codex(), c.Text);
    const RunResult r = Editor("codex", "add", Codex());
    EXPECT_TRUE(r.Out.starts_with(c.Answer)) << r.Out;
    EXPECT_EQ(ReadBytes(Codex()), c.Text);
    // The listing holds config.toml alone: a refused edit leaves neither a backup nor a temporary
    // file behind.
    EXPECT_EQ(support::testing::NamesIn(home_.T + "/.codex"),
              std::vector<std::string>{"config.toml"});
  }
}

TEST_F(SetupCodex, SkillFolderOfSomeoneElseIsLeftAlone) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(Skill());
  // SKILL.md is there but the .tovrel mark is not. The server entry is still added, and just the
  // skill is passed over with a note.
  WriteBytes(Skill() + "/SKILL.md", "theirs\n");
  const RunResult r = Run({"codex"});
  EXPECT_EQ(r.Out, JoinLines({"Codex: MCP tovc を登録しました（" + T +
                                  "/.codex/config.toml・元の物は config.toml.bak-tovrel）",
                              "注意: " + T + "/.agents/skills/tovc は別の物なので書き換えません。",
                              "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  EXPECT_EQ(ReadBytes(Skill() + "/SKILL.md"), "theirs\n");
  // Removal has to check the mark as well, or it would delete the user's own folder together with
  // our entry.
  Run({"remove", "codex"});
  EXPECT_EQ(ReadBytes(Skill() + "/SKILL.md"), "theirs\n");
}

TEST_F(SetupCodex, WithoutPython) {
  const std::string& T = home_.T;
  // PATH is cut down to one folder in which python3 is not found. config.toml does not exist at
  // this point, yet the script reports it as unreadable: without the editor it cannot know the
  // file's state, so it does not create one.
  const RunResult r = Run({"codex"}, {"PATH=" + T + "/nopy"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            JoinLines({"Codex: " + T +
                           "/.codex/config.toml が読めないので、書き換えませんでした（python3 "
                           "が見つかりません）。",
                       "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  // Neither config.toml nor the skill appears, so a run without Python leaves no half-finished
  // setup.
  EXPECT_TRUE(support::testing::NamesIn(T + "/.codex").empty());
  EXPECT_FALSE(support::testing::EntryExists(T + "/.agents"));
}

// The editor alone: removing our section, and what stays around it.
TEST_F(SetupCodex, EditorRemovesExactlyOurSection) {
  const std::string L = home_.L;
  // A second marker line that counts as ours. It is told from a user's comment by standing
  // directly above the header.
  const std::string desktopMarker = "# tovc（tovrel の設定の MCP タブが追加）\n";
  const std::string section =
      "[mcp_servers.tovc]\ncommand = \"" + L + "\"\nargs = []\nstartup_timeout_sec = 20\n";
  // A section at the end of the file takes the blank lines before it along: "a = 1\n\n" plus our
  // block becomes "a = 1\n". With a table after it, the blank lines on both sides stay, which
  // gives the three newlines after "a = 1" in the second result.
  const struct {
    std::string Before;
    std::string After;
  } cases[] = {
      // Only our block: an empty file.
      {OurBlock(L), ""},
      // A comment and a blank line before the next table stay with it.
      {"a = 1\n\n" + OurBlock(L) + "\n# next\n[b]\nc = 2\n", "a = 1\n\n\n# next\n[b]\nc = 2\n"},
      // Last section with a trailing comment: all of it goes.
      {"a = 1\n\n" + OurBlock(L) + "# the end\n", "a = 1\n"},
      // The desktop program's marker goes with the header; one separated by a
      // blank line stays.
      {"a = 1\n" + desktopMarker + section, "a = 1\n"},
      {"a = 1\n" + desktopMarker + "\n" + section, "a = 1\n" + desktopMarker},
      // Header followed by blanks or a tab; Windows line ends.
      {"a = 1\r\n[mcp_servers.tovc] \t\r\ncommand = \"" + L + "\"\r\n", "a = 1\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(Codex(), c.Before);
    const RunResult r = Editor("codex", "remove", Codex());
    EXPECT_EQ(r.Out, "removed\n") << c.Before << r.Err;
    EXPECT_EQ(ReadBytes(Codex()), c.After) << c.Before;
    EXPECT_EQ(ReadBytes(Codex() + ".bak-tovrel"), c.Before);
    // Without this the next case would find an old backup and set it aside under a longer name.
    // Each case is to start with config.toml alone.
    std::filesystem::remove(Codex() + ".bak-tovrel");
  }
}

TEST_F(SetupCodex, EditorMovesAnEarlierKitPlaceToTheEnd) {
  // This launcher lies in another folder of the same kit, so the entry is ours although its path
  // is not home_.L.
  const std::string earlier = home_.K + "/gemini/tovrel/bin/tovc-mcp";
  WriteBytes(Codex(), OurBlock(earlier) + "\n[b]\nc = 2\n");
  EXPECT_EQ(Editor("codex", "state", Codex()).Out, "ours " + earlier + "\n");
  // The answer is "added" and not "already", because the path differs from the current launcher.
  // The old block is cut out and a new one goes to the end of the file.
  EXPECT_EQ(Editor("codex", "add", Codex()).Out, "added\n");
  // The blank line that stood between our block and the table stays.
  EXPECT_EQ(ReadBytes(Codex()), "\n[b]\nc = 2\n\n" + OurBlock(home_.L));
  // A path written with "." or repeated separators is still ours.
  WriteBytes(Codex(), OurBlock(home_.K + "/bin/.//tovc-mcp"));
  // The path is tidied for the comparison alone; the answer repeats it as the file spells it.
  EXPECT_EQ(Editor("codex", "state", Codex()).Out, "ours " + home_.K + "/bin/.//tovc-mcp\n");
  // So is a kit under XDG_DATA_HOME.
  WriteBytes(Codex(), OurBlock(home_.T + "/x/tovrel-ai/claude/plugins/tovrel/bin/tovc-mcp"));
  // Ownership depends on the environment. The same file is ours while XDG_DATA_HOME points at T/x
  // and counts as hand-made in the next check, where the variable is not passed.
  EXPECT_EQ(Editor("codex", "state", Codex(), {"XDG_DATA_HOME=" + home_.T + "/x"}).Out,
            "ours " + home_.T + "/x/tovrel-ai/claude/plugins/tovrel/bin/tovc-mcp\n");
  EXPECT_TRUE(Editor("codex", "state", Codex()).Out.starts_with("hand "));
}

TEST_F(SetupCodex, EditorWithoutATomlReader) {
  const std::string L = home_.L;
  const std::string old =
      "hand （python3 が古く TOML として読めないので、tovc らしい書き方があれば書き換えません）\n";
  const struct {
    std::string Text;
    std::string State;
  } cases[] = {
      {"# tovc memo\nmodel = \"x\"\n", old},
      {"model = \"x\"\n", "none \n"},
      {"a = \"\\u0074\"\n", old},
      {"[mcp_servers . 'tovc']\n", old},
      {"[x]\ntovc = 1\n", old},
      {"tovcx = 1\n", "none \n"},
      {OurBlock(L), "ours " + L + "\n"},
      {"a = 1\n\n" + OurBlock(L) + "# c\n[b]\n", "ours " + L + "\n"},
      // Our block with a key after it, or a second naming line: not ours.
      {OurBlock(L) + "env = { A = \"1\" }\n", old},
      {OurBlock(L) + "[mcp_servers.tovc.env]\n", old},
  };
  for (const auto& c : cases) {
    WriteBytes(Codex(), c.Text);
    const RunResult r = Editor("codex", "state", Codex(), {}, /*withoutToml=*/true);
    EXPECT_EQ(r.Out, c.State) << c.Text << r.Err;
  }
  // Adding without a reader: appended, not checked.
  WriteBytes(Codex(), "model = \"x\"\n");
  EXPECT_EQ(Editor("codex", "add", Codex(), {}, true).Out, "added\n");
  EXPECT_EQ(ReadBytes(Codex()), "model = \"x\"\n\n" + OurBlock(L));
  // Recognising the exact block is enough to avoid a second copy and to take the block out again.
  // The file returns to its starting bytes because it already ended in a plain newline.
  EXPECT_EQ(Editor("codex", "add", Codex(), {}, true).Out, "already\n");
  EXPECT_EQ(Editor("codex", "remove", Codex(), {}, true).Out, "removed\n");
  EXPECT_EQ(ReadBytes(Codex()), "model = \"x\"\n");
}

TEST_F(SetupCodex, EditorArguments) {
  // An unknown action is a usage error with code 2, and standard output stays empty so that no
  // caller takes it for an answer.
  const RunResult r = Editor("codex", "bogus", Codex());
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out, "");
  // A missing file counts as having no entry. "state" prints its word, a space and an empty
  // detail, while "remove" prints the word alone.
  EXPECT_EQ(Editor("codex", "state", Codex()).Out, "none \n");
  EXPECT_EQ(Editor("codex", "remove", Codex()).Out, "none\n");
}

}  // namespace
}  // namespace ai::testing
