// The setup script with VS Code's mcp.json: tolerant reading, the rewrite,
// its backups, a linked file, and refusals; the editor's writing.

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SetupTest.h"

namespace ai::testing {
namespace {

// These tests check how mcp.json is read, rewritten and backed up, through the whole script with
// Run and through the editor alone with Editor. Reading accepts comments and trailing commas, but
// the rewrite is plain JSON, so a user's comments live on in the backups alone. That is why many
// checks follow which backup holds which bytes. The fixture creates the User folder so that VS
// Code counts as present, and AgeFile fixes modification times because set-aside backups are named
// after them.
class SetupVsCode : public SetupScript {
 protected:
  void SetUp() override {
    SetupScript::SetUp();
    if (IsSkipped()) return;
    AI_NEEDS_PYTHON();
    std::filesystem::create_directories(home_.T + "/.config/Code/User");
  }
  // The document with "x" and our entry, as Python's json.dumps(indent=2) writes it.
  std::string WithOurs() const {
    // Existing servers keep their place and ours comes last. The text must stay in step with
    // kCommented, whose data it repeats; it also serves as the expected backup once our entry has
    // been removed.
    return "{\n"
           "  \"servers\": {\n"
           "    \"x\": {\n"
           "      \"command\": \"a, ]\"\n"
           "    },\n"
           "    \"tovc\": {\n"
           "      \"type\": \"stdio\",\n"
           "      \"command\": \"" +
           home_.L +
           "\",\n"
           "      \"args\": []\n"
           "    }\n"
           "  }\n"
           "}\n";
  }
};

// The command "a, ]" has a comma before a bracket inside a string. Dropping trailing commas
// without regard to strings would turn it into "a ]", while the two real trailing commas after it
// have to go.
const char kCommented[] = "{\n  // c\n  \"servers\": {\"x\": {\"command\": \"a, ]\"},},\n}\n";

// Gives the suffix of a set-aside backup in UTC, which is why the runs that compare it pass
// TZ=UTC.
std::string UtcStamp(long long seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  ::gmtime_r(&t, &parts);
  // The text takes 15 characters, eight digits, a hyphen and six digits, plus the closing zero, so
  // 32 bytes are enough.
  char text[32];
  ::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

TEST_F(SetupVsCode, AddsToACommentedFileAndKeepsEveryBackup) {
  const std::string& T = home_.T;
  WriteBytes(VsCode(), kCommented);
  ::chmod(VsCode().c_str(), 0640);
  AgeFile(VsCode(), 1700000000);
  RunResult r = Run({"vscode"}, {"TZ=UTC"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, JoinLines({"VS Code: MCP tovc を登録しました（" + T +
                                  "/.config/Code/User/mcp.json・元の物は mcp.json.bak-tovrel）",
                              "VS Code: スキル tovc を置きました（" + T + "/.agents/skills/tovc）",
                              "ファイルも扱うなら: tovc-ai-setup allow <フォルダ>"}));
  EXPECT_EQ(ReadBytes(VsCode()), WithOurs());
  EXPECT_EQ(support::testing::ModeOf(VsCode()), 0640u);
  EXPECT_EQ(ReadBytes(VsCode() + ".bak-tovrel"), kCommented);
  EXPECT_EQ(support::testing::ModeOf(VsCode() + ".bak-tovrel"), 0640u);
  // The backup keeps the time of the file it saves. The factor turns seconds into nanoseconds, and
  // the LL suffixes keep the product of 1.7e18 in 64 bits.
  EXPECT_EQ(StampOf(VsCode() + ".bak-tovrel").ModifiedNs, 1700000000LL * 1000000000LL);

  // The removal's backup does not replace the one holding the comments.
  r = Run({"remove", "vscode"}, {"TZ=UTC"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "VS Code: 外しました（" + T +
                       "/.config/Code/User/mcp.json・元の物は mcp.json.bak-tovrel）\n");
  // Removal takes our entry out of the rewritten file and does not go back to the first backup, so
  // the comment stays lost here.
  EXPECT_EQ(ReadBytes(VsCode()),
            "{\n  \"servers\": {\n    \"x\": {\n      \"command\": \"a, ]\"\n    }\n  }\n}\n");
  // The older backup is renamed by its own modification time, not by the time of the removal.
  const std::string kept = VsCode() + ".bak-tovrel-" + UtcStamp(1700000000);
  EXPECT_EQ(ReadBytes(kept), kCommented);
  // The plain name holds the state just before the latest change, here the file with our entry.
  EXPECT_EQ(ReadBytes(VsCode() + ".bak-tovrel"), WithOurs());
  EXPECT_FALSE(support::testing::EntryExists(T + "/.agents/skills/tovc"));

  // A name already taken gets "-2".
  AgeFile(VsCode() + ".bak-tovrel", 1700000000);
  EXPECT_EQ(Run({"vscode"}, {"TZ=UTC"}).Exit, 0);
  EXPECT_EQ(ReadBytes(kept), kCommented);
  EXPECT_EQ(ReadBytes(kept + "-2"), WithOurs());
  std::vector<std::string> names = support::testing::NamesIn(T + "/.config/Code/User");
  std::sort(names.begin(), names.end());
  // The full list also shows that the three writes left no temporary file.
  EXPECT_EQ(names,
            (std::vector<std::string>{"mcp.json", "mcp.json.bak-tovrel",
                                      "mcp.json.bak-tovrel-" + UtcStamp(1700000000),
                                      "mcp.json.bak-tovrel-" + UtcStamp(1700000000) + "-2"}));
}

TEST_F(SetupVsCode, NewFileAndSecondRun) {
  const std::string& T = home_.T;
  RunResult r = Run({"vscode"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // The editor creates the "servers" object itself when there is no file to start from.
  EXPECT_EQ(
      ReadBytes(VsCode()),
      "{\n  \"servers\": {\n    \"tovc\": {\n      \"type\": \"stdio\",\n      \"command\": \"" +
          home_.L + "\",\n      \"args\": []\n    }\n  }\n}\n");
  EXPECT_FALSE(support::testing::EntryExists(VsCode() + ".bak-tovrel"));
  AgeFile(VsCode(), 1000000000);
  const FileStamp before = StampOf(VsCode());
  r = Run({"vscode"});
  EXPECT_EQ(SplitLines(r.Out).at(0),
            "VS Code: MCP tovc は登録済みです（" + T + "/.config/Code/User/mcp.json）");
  EXPECT_EQ(StampOf(VsCode()), before);
}

TEST_F(SetupVsCode, LinkedFileIsRewrittenAtItsTarget) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/dots");
  WriteBytes(T + "/dots/mcp.json", "{}\n");
  std::filesystem::create_symlink(T + "/dots/mcp.json", VsCode());
  const RunResult r = Run({"vscode"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // Replacing the path itself would turn the link into an ordinary file and leave the user's real
  // file in "dots" out of date.
  EXPECT_TRUE(support::testing::IsSymlink(VsCode()));
  EXPECT_TRUE(ReadBytes(T + "/dots/mcp.json").find("\"command\": \"" + home_.L + "\"") !=
              std::string::npos);
  // The backup stands beside the link as a file of its own with the target's old bytes. A backup
  // that was itself a link would show the new text.
  EXPECT_EQ(ReadBytes(VsCode() + ".bak-tovrel"), "{}\n");
  EXPECT_FALSE(support::testing::IsSymlink(VsCode() + ".bak-tovrel"));
  std::vector<std::string> names = support::testing::NamesIn(T + "/dots");
  // Nothing is left beside the target, neither a backup nor a temporary file.
  EXPECT_EQ(names, std::vector<std::string>{"mcp.json"});
}

TEST_F(SetupVsCode, ReadingTable) {
  const std::string L = home_.L;
  // State is compared as a prefix, because Python's messages continue with a position. Some
  // refusals are stricter than Python's reader. It would keep the last of two equal names and lose
  // the other on rewriting. It would also take NaN, and read 1e999 as infinity, neither of which
  // can be written back as valid JSON.
  const struct {
    std::string Text;
    std::string State;
  } cases[] = {
      {"", "none \n"},
      {"  \n", "none \n"},
      {"{\"servers\": {\"tovc\": {\"command\": \"" + L + "\"}}}", "ours " + L + "\n"},
      {"{\"servers\": {\"tovc\": {\"command\": \"/usr/bin/other\"}}}", "hand /usr/bin/other\n"},
      {"{\"servers\": {\"tovc\": {\"url\": \"https://e\"}}}", "hand {\"url\": \"https://e\"}\n"},
      {"{\"servers\": {\"tovc\": 5}}", "hand 5\n"},
      {"{\"servers\": []}", "none \n"},
      {"{\"servers\": {\"tovc\": {\"command\": \"" + L + "\"},}, // after a value\n}",
       "unreadable Expecting property name enclosed in double quotes"},
      {"[]", "unreadable JSON の一番上が {…} ではありません\n"},
      {"{\"a\": 1, \"a\": 2}", "unreadable 名前が重なっています: a\n"},
      {"{\"a\": NaN}", "unreadable JSON の値ではありません: NaN\n"},
      {"{\"a\": 1e999}", "unreadable 数が大きすぎます: 1e999\n"},
      {"{,}", "unreadable Expecting property name"},
      {"[1,,]", "unreadable Expecting value"},
      {"{\"a\": \"\xFF\"}", "unreadable UTF-8 として読めません\n"},
      {"\xEF\xBB\xBF{}", "unreadable Unexpected UTF-8 BOM"},
  };
  for (const auto& c : cases) {
    WriteBytes(VsCode(), c.Text);
    const RunResult r = Editor("vscode", "state", VsCode());
    EXPECT_TRUE(r.Out.starts_with(c.State)) << c.Text << "\n" << r.Out << r.Err;
    // An unreadable file must be refused for the same reason on adding, with "kept-" in front of
    // the same words, and stay unwritten.
    if (c.State.starts_with("unreadable")) {
      const FileStamp before = StampOf(VsCode());
      EXPECT_TRUE(Editor("vscode", "add", VsCode()).Out.starts_with("kept-" + c.State)) << c.Text;
      EXPECT_EQ(StampOf(VsCode()), before) << c.Text;
    }
  }
}

TEST_F(SetupVsCode, CommasInsideStringsAndNumbersKept) {
  const std::string text =
      "{\n  // c\n  \"a\": \"x,}\\\",]\",\n  \"n\": 12345678901234567890123,\n  \"s\": "
      "\"日本<&>\",\n  \"servers\": \"x\",\n}\n";
  WriteBytes(VsCode(), text);
  EXPECT_EQ(Editor("vscode", "add", VsCode()).Out, "added\n");
  EXPECT_EQ(ReadBytes(VsCode()),
            "{\n  \"a\": \"x,}\\\",]\",\n  \"n\": 12345678901234567890123,\n  \"s\": \"日本<&>\",\n"
            "  \"servers\": {\n    \"tovc\": {\n      \"type\": \"stdio\",\n      \"command\": \"" +
                home_.L + "\",\n      \"args\": []\n    }\n  }\n}\n");
  EXPECT_EQ(Editor("vscode", "remove", VsCode()).Out, "removed\n");
  // An empty "servers" object remains after our entry goes; the earlier value "x" is not put back.
  EXPECT_EQ(ReadBytes(VsCode()),
            "{\n  \"a\": \"x,}\\\",]\",\n  \"n\": 12345678901234567890123,\n  \"s\": \"日本<&>\",\n"
            "  \"servers\": {}\n}\n");
  EXPECT_EQ(Editor("vscode", "remove", VsCode()).Out, "none\n");
}

TEST_F(SetupVsCode, HandEntryIsKeptOnRemoveToo) {
  const std::string& T = home_.T;
  const std::string text =
      "{\"servers\": {\"tovc\": {\"command\": \"" + T + "/elsewhere/tovc-mcp\"}}}";
  WriteBytes(VsCode(), text);
  // The launcher has our file name but lies outside the kit, so the name alone does not make the
  // entry ours. Removal refuses with the same message as adding.
  const RunResult r = Run({"remove", "vscode"});
  EXPECT_EQ(r.Out, "VS Code: 手で登録した MCP サーバー tovc が " + T +
                       "/.config/Code/User/mcp.json にあるので、書き換えませんでした（起動: " + T +
                       "/elsewhere/tovc-mcp）。Tovrel "
                       "の物にするなら、先にその登録を外してから、もう一度入れてください。\n");
  EXPECT_EQ(ReadBytes(VsCode()), text);
}

// A write that fails keeps the old file whole and leaves no temporary file:
// the link's target lies in a folder the editor may not write.
TEST_F(SetupVsCode, FailedWriteLeavesTheOldFile) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/ro");
  WriteBytes(T + "/ro/mcp.json", kCommented);
  ::chmod((T + "/ro/mcp.json").c_str(), 0644);
  std::filesystem::create_symlink(T + "/ro/mcp.json", VsCode());
  // The unprivileged process must be able to walk to the editor, the kit and the link. The User
  // folder is then opened for writing and "ro" closed, so the backup succeeds and just the write
  // at the target fails.
  for (const std::string& folder : {T, T + "/.config", T + "/.config/Code", T + "/.local",
                                    T + "/.local/share", home_.K, T + "/sys"}) {
    ::chmod(folder.c_str(), 0755);
  }
  ::chmod((T + "/.config/Code/User").c_str(), 0777);
  ::chmod((T + "/ro").c_str(), 0555);
  const std::string editor = home_.ExtractEditor();
  ::chmod(editor.c_str(), 0644);
  // Permission bits do not stop root, so the editor runs without privileges. It is started
  // directly with Python, with the same arguments of tool, action, file and launcher.
  const RunResult r = home_.Run(
      home_.Python, {"python3", "-I", editor, "vscode", "add", VsCode(), home_.L}, {}, "", "/",
      /*unprivileged=*/true);
  ::chmod((T + "/ro").c_str(), 0755);
  // Code 125 means that privileges could not be dropped, so the case cannot be tested here. The
  // folder's permissions are given back before this point, so a skip does not leave it closed.
  if (r.Exit == 125) GTEST_SKIP() << "cannot drop privileges";
  // A failed write is an error with code 1 and an empty answer, unlike a refusal, which the script
  // ends with 0.
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  // The message names the path the editor was given, the link, and not the target where writing
  // failed.
  EXPECT_TRUE(r.Err.starts_with("tovc-ai-setup: " + VsCode() + " に書けませんでした（")) << r.Err;
  EXPECT_EQ(ReadBytes(T + "/ro/mcp.json"), kCommented);
  EXPECT_EQ(support::testing::NamesIn(T + "/ro"), std::vector<std::string>{"mcp.json"});
  // The backup beside the link was made first and holds the old bytes.
  EXPECT_EQ(ReadBytes(VsCode() + ".bak-tovrel"), kCommented);
}

}  // namespace
}  // namespace ai::testing
