// The setup script's help text and its allowed-folder commands.

#include <filesystem>
#include <string>
#include <vector>

#include "support/SetupTest.h"

namespace ai::testing {
namespace {

// Display width of a help line: the East Asian wide and full-width
// characters of these texts take two columns.
std::size_t DisplayWidth(const std::string& line) {
  // Counts characters, not bytes, and gives each one or two columns. It assumes well-formed UTF-8
  // and no combining characters; a stray continuation byte counts as one column.
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    unsigned code = c;
    std::size_t length = 1;
    // Tested from the highest lead down, since a byte of 0xE0 or more also passes the test for
    // 0xC0.
    if (c >= 0xF0) {
      length = 4, code = c & 0x07;
    } else if (c >= 0xE0) {
      length = 3, code = c & 0x0F;
    } else if (c >= 0xC0) {
      length = 2, code = c & 0x1F;
    }
    for (std::size_t k = 1; k < length && i + k < line.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    }
    // フ is 0x30D5 and （ is 0xFF08, both two columns; … is 0x2026 and counts one.
    const bool wide = (code >= 0x3000 && code <= 0x9FFF) || (code >= 0xFF01 && code <= 0xFF60);
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

using SetupHelp = SetupScript;

TEST_F(SetupHelp, ForNoCommandUnknownOnesAndRemoveAlone) {
  // help, -h and --help are no commands of the script: they end like an unknown word, with the
  // text on standard error, nothing on standard output and exit 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"bogus"}, {"remove"}, {"help"}, {"-h"}, {"--help"}, {"remove", "bogus"}}) {
    const RunResult r = Run(args);
    const std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.Exit, 2) << shown;
    EXPECT_EQ(r.Out, "") << shown;
    const std::vector<std::string> lines = SplitLines(r.Err);
    ASSERT_EQ(lines.size(), 11u) << r.Err;
    EXPECT_EQ(lines.front(),
              "Tovrel の tovc を AI ツール（Claude Code・Gemini CLI・Codex・VS "
              "Code）に入れる（mac・Linux）。");
    EXPECT_EQ(lines.back(),
              "許可フォルダは ~/.config/zova/tovc-mcp-allow（1 行 1 フォルダ）。各ツールの MCP は "
              "bin/tovc-mcp "
              "がこれを読んで tovc mcp --allow … を起動する。");
  }
}

TEST_F(SetupHelp, LinesAndOneDescriptionColumn) {
  const std::vector<std::string> lines = SplitLines(Run({}).Err);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9],
            "入れる物はまず ~/.local/share/tovrel-ai "
            "に写してから、そこを各ツールに登録する（配布フォルダを消しても動く）。");
  // The tool list in lines[4] has its description on the next line, hence the row with an empty
  // Command; lines[4] and lines[6] are compared whole at the end.
  const struct {
    std::size_t Line;
    std::string Command;  // "" for the description on a line of its own
    std::string Description;
  } rows[] = {
      {2, "  tovc-ai-setup allow <フォルダ>…",
       "tovc がファイルを読み書きしてよいフォルダを足す（全ツール共通）"},
      {3, "  tovc-ai-setup disallow <フォルダ>…", "許可フォルダを外す"},
      {5, "",
       "そのツールに MCP サーバー tovc とスキル tovc を入れる（all は入っているツールだけ）"},
      {7, "  tovc-ai-setup status", "入っている所と許可フォルダを見る"},
  };
  std::size_t column = 0;
  for (const auto& row : rows) {
    const std::string& line = lines[row.Line];
    ASSERT_TRUE(line.starts_with(row.Command)) << line;
    ASSERT_TRUE(line.ends_with(row.Description)) << line;
    const std::string gap =
        line.substr(row.Command.size(), line.size() - row.Command.size() - row.Description.size());
    EXPECT_EQ(gap.find_first_not_of(' '), std::string::npos) << line;
    EXPECT_GE(gap.size(), row.Command.empty() ? 1u : 2u) << line;
    // Measured in display columns, because フ is three bytes but two columns. The allow command
    // takes 33 columns and the disallow command 36, so the gap after allow has to be three blanks
    // wider.
    const std::size_t at = DisplayWidth(line.substr(0, line.size() - row.Description.size()));
    if (column == 0) column = at;
    EXPECT_EQ(at, column) << line;
  }
  EXPECT_EQ(lines[4], "  tovc-ai-setup claude|gemini|codex|vscode|all");
  EXPECT_EQ(lines[6], "  tovc-ai-setup remove claude|gemini|codex|vscode|all");
}

using SetupAllow = SetupScript;

TEST_F(SetupAllow, AllowAndDisallow) {
  const std::string& T = home_.T;
  const std::string restart = "（AI ツール側で MCP を再起動すると効きます）";
  std::filesystem::create_directory_symlink(T + "/a", T + "/link");

  RunResult r = Run({"allow", T + "/a"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"許可しました: " + T + "/a", restart}));
  EXPECT_EQ(ReadBytes(home_.List), T + "/a\n");

  // Three spellings of one folder: the path itself, a link and a detour through b. The script
  // resolves each to T/a before it looks in the list, so the answer names T/a and no second entry
  // is added.
  for (const std::string& again : {T + "/a", T + "/link", T + "/b/../a"}) {
    r = Run({"allow", again});
    EXPECT_EQ(r.Exit, 0) << again;
    EXPECT_EQ(r.Out, JoinLines({"登録済み: " + T + "/a", restart})) << again;
    EXPECT_EQ(ReadBytes(home_.List), T + "/a\n") << again;
  }

  // A relative folder is recorded by its physical path.
  r = home_.Setup({"allow", "b"}, {"TOVC_BIN=" + T + "/fake"});
  // This holds only if Setup runs the script with T as its working folder. The new entry goes
  // after the old one.
  EXPECT_EQ(r.Out, JoinLines({"許可しました: " + T + "/b", restart}));
  EXPECT_EQ(ReadBytes(home_.List), T + "/a\n" + T + "/b\n");
}

TEST_F(SetupAllow, Refusals) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/.config/zova");
  WriteBytes(home_.List, T + "/a\n");
  std::filesystem::create_directories(T + "/x\ny");
  std::filesystem::create_directories(T + "/r\rs");
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"allow", T + "/nope"}, "tovc-ai-setup: フォルダがありません: " + T + "/nope\n"},
      {{"allow"}, "tovc-ai-setup: フォルダを指定してください\n"},
      {{"allow", T + "/x\ny"},
       "tovc-ai-setup: 改行を含むフォルダ名は許可リストに書けません: " + T + "/x\ny\n"},
      {{"allow", T + "/b", T + "/r\rs"},
       "tovc-ai-setup: 改行を含むフォルダ名は許可リストに書けません: " + T + "/r\rs\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.Args);
    EXPECT_EQ(r.Exit, 1) << c.Err;
    EXPECT_EQ(r.Out, "") << c.Err;
    EXPECT_EQ(r.Err, c.Err);
    // In the last case b is a good folder, yet it is not added: the line-break check covers all
    // arguments before the first one is written.
    EXPECT_EQ(ReadBytes(home_.List), T + "/a\n") << c.Err;
  }
  // A line-broken name reached through a link is refused too.
  std::filesystem::create_directory_symlink(T + "/x\ny", T + "/plain");
  const RunResult linked = Run({"allow", T + "/plain"});
  // The argument has no line break itself, so the resolved path has to be checked, not just the
  // words given.
  EXPECT_EQ(linked.Exit, 1);
  EXPECT_EQ(ReadBytes(home_.List), T + "/a\n");
  // The folders before a missing one stay added.
  const RunResult partly = Run({"allow", T + "/b", T + "/nope"});
  // Unlike a name with a line break, a missing folder is noticed only when its turn comes.
  EXPECT_EQ(partly.Exit, 1);
  EXPECT_EQ(partly.Out, "許可しました: " + T + "/b\n");
  EXPECT_EQ(ReadBytes(home_.List), T + "/a\n" + T + "/b\n");
}

TEST_F(SetupAllow, ListWithoutItsLastLineFeed) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/.config/zova");
  WriteBytes(home_.List, "# mine\n" + T + "/a");
  EXPECT_EQ(Run({"allow", T + "/a"}).Out,
            JoinLines({"登録済み: " + T + "/a", "（AI ツール側で MCP を再起動すると効きます）"}));
  Run({"allow", T + "/b"});
  // Without a line feed added first, the two paths would run together into one entry. The comment
  // line stays.
  EXPECT_EQ(ReadBytes(home_.List), "# mine\n" + T + "/a\n" + T + "/b\n");
}

TEST_F(SetupAllow, DisallowMatchesWholeLinesOnly) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/a/b");
  std::filesystem::create_directories(T + "/.config/zova");
  // x.y read as a pattern would match x_y, and a is the beginning of a/b; plain whole-line
  // comparison leaves both entries.
  WriteBytes(home_.List, T + "/x_y\n" + T + "/a/b\n" + T + "/a\n");
  ::chmod(home_.List.c_str(), 0640);
  const RunResult r = Run({"disallow", T + "/x.y", T + "/a"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"外しました: " + T + "/x.y", "外しました: " + T + "/a"}));
  EXPECT_EQ(ReadBytes(home_.List), T + "/x_y\n" + T + "/a/b\n");
  // The rewrite has to keep the file's mode and leave no temporary file beside the list.
  EXPECT_EQ(support::testing::ModeOf(home_.List), 0640u);
  EXPECT_EQ(support::testing::NamesIn(T + "/.config/zova"),
            std::vector<std::string>{"tovc-mcp-allow"});
}

TEST_F(SetupAllow, DisallowThroughALinkOrWithoutAList) {
  const std::string& T = home_.T;
  RunResult r = Run({"disallow", T + "/a"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, "許可フォルダはありません\n");
  EXPECT_FALSE(support::testing::EntryExists(home_.List));

  // A linked list is rewritten at its target and stays a link.
  std::filesystem::create_directories(T + "/.config/zova");
  std::filesystem::create_directories(T + "/dots");
  WriteBytes(T + "/dots/allow", T + "/a\n" + T + "/b\n");
  std::filesystem::create_symlink(T + "/dots/allow", home_.List);
  // disallow takes a folder that does not exist, so an entry whose folder is gone can still be
  // removed.
  r = Run({"disallow", T + "/link-to-a-that-is-not-there", T + "/b"});
  EXPECT_EQ(r.Out, JoinLines({"外しました: " + T + "/link-to-a-that-is-not-there",
                              "外しました: " + T + "/b"}));
  // Renaming a new file onto the list's own path would replace the link; the new content has to
  // reach dots/allow instead.
  EXPECT_TRUE(support::testing::IsSymlink(home_.List));
  EXPECT_EQ(ReadBytes(T + "/dots/allow"), T + "/a\n");
}

}  // namespace
}  // namespace ai::testing
