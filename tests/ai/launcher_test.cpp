// The MCP launcher under dash: where it finds tovc, the argument list it
// builds from the allowed-folder list and TOVC_ALLOW, and a start of the
// built tovc through it. A fake tovc prints its arguments one a line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/KitHome.h"

namespace ai::testing {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (home_.Dash.empty()) GTEST_SKIP() << "no dash";
  }
  void WriteList(const std::string& bytes) const {
    std::filesystem::create_directories(home_.T + "/.config/zova");
    WriteBytes(home_.List, bytes);
  }
  // dash L --help: the launcher's own arguments are dropped.
  RunResult Launch(const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all{"TOVC_BIN=" + home_.T + "/fake"};
    all.insert(all.end(), env.begin(), env.end());
    return home_.Sh({home_.L, "--help"}, all);
  }

  KitHome home_;
};

TEST_F(Launcher, ArgumentsFromTheListAndTovcAllow) {
  const std::string& T = home_.T;
  struct Case {
    std::string List;  // "" with HasList false: no list file
    bool HasList;
    std::vector<std::string> Env;
    std::vector<std::string> Out;
    std::string Err;
  };
  const std::string skip = "tovc-mcp: 許可フォルダが見つからないので飛ばします: ";
  const std::vector<Case> cases = {
      {T + "/a\n\n# x\n" + T + "/b",
       true,
       {"TOVC_ALLOW=:" + T + "/c::" + T + "/d:"},
       {"mcp", "--allow", T + "/a", "--allow", T + "/b", "--allow", T + "/c", "--allow", T + "/d"},
       ""},
      {T + "/a\n" + T + "/gone\n " + T + "/b\n",
       true,
       {},
       {"mcp", "--allow", T + "/a"},
       skip + T + "/gone\n" + skip + " " + T + "/b\n"},
      {"", false, {}, {"mcp"}, ""},
      // An empty list; a list of comments only.
      {"", true, {}, {"mcp"}, ""},
      {"# " + T + "/a\n#\n", true, {}, {"mcp"}, ""},
      // A folder in both places is passed twice; TOVC_ALLOW's pieces are not tested.
      {T + "/a\n",
       true,
       {"TOVC_ALLOW=" + T + "/a:" + T + "/none"},
       {"mcp", "--allow", T + "/a", "--allow", T + "/a", "--allow", T + "/none"},
       ""},
      // A backslash is an ordinary character; carriage returns are kept, so
      // that line names no folder.
      {T + "/a\\\n" + T + "/b\r\n", true, {}, {"mcp"}, skip + T + "/a\\\n" + skip + T + "/b\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(home_.List);
    if (c.HasList) WriteList(c.List);
    const RunResult r = Launch(c.Env);
    EXPECT_EQ(r.Exit, 0) << c.List;
    EXPECT_EQ(r.Out, Lines(c.Out)) << c.List;
    EXPECT_EQ(r.Err, c.Err) << c.List;
  }
}

TEST_F(Launcher, ListLinesAreNeverEvaluated) {
  const std::string& T = home_.T;
  const std::string dollar = T + "/$(touch x)";
  const std::string star = T + "/*";
  const std::string quoted = T + "/a b\"'`;";
  for (const std::string& folder : {dollar, star, quoted})
    std::filesystem::create_directories(folder);
  WriteList(dollar + "\n" + star + "\n" + quoted + "\n");
  const RunResult r = Launch();
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, Lines({"mcp", "--allow", dollar, "--allow", star, "--allow", quoted}));
  EXPECT_EQ(r.Err, "");
  EXPECT_FALSE(std::filesystem::exists(T + "/x"));
}

TEST_F(Launcher, TovcAllowPiecesAreTakenLiterally) {
  const std::string& T = home_.T;
  const RunResult r = Launch({"TOVC_ALLOW=" + T + "/$(touch y):" + T + "/*:-x"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out,
            Lines({"mcp", "--allow", T + "/$(touch y)", "--allow", T + "/*", "--allow", "-x"}));
  EXPECT_FALSE(std::filesystem::exists(T + "/y"));
}

TEST_F(Launcher, ListUnderXdgConfigHomeAndThroughALink) {
  const std::string& T = home_.T;
  std::filesystem::create_directories(T + "/cfg/zova");
  WriteBytes(T + "/real-list", T + "/c\n");
  std::filesystem::create_symlink(T + "/real-list", T + "/cfg/zova/tovc-mcp-allow");
  WriteList(T + "/a\n");  // the one under HOME is not read
  const RunResult r = Launch({"XDG_CONFIG_HOME=" + T + "/cfg"});
  EXPECT_EQ(r.Out, Lines({"mcp", "--allow", T + "/c"}));
  // An empty XDG_CONFIG_HOME counts as unset.
  EXPECT_EQ(Launch({"XDG_CONFIG_HOME="}).Out, Lines({"mcp", "--allow", T + "/a"}));
}

TEST_F(Launcher, NotFound) {
  const std::string message =
      "tovc-mcp: tovc が見つかりません。Tovrel を入れるか、TOVC_BIN に tovc "
      "の場所を設定してください。\n";
  const std::string& T = home_.T;
  const RunResult bare = home_.Sh({home_.L}, {"PATH=" + T + "/none"});
  EXPECT_EQ(bare.Exit, 127);
  EXPECT_EQ(bare.Out, "");
  EXPECT_EQ(bare.Err, message);

  // TOVC_BIN naming a file that is not executable is passed over silently;
  // so is a folder, and an empty TOVC_BIN.
  WriteBytes(T + "/plain", "#!/bin/sh\necho plain\n");
  ::chmod((T + "/plain").c_str(), 0644);
  for (const std::string& bin : {T + "/plain", T + "/a", std::string()}) {
    const RunResult r = home_.Sh({home_.L}, {"PATH=" + T + "/none", "TOVC_BIN=" + bin});
    EXPECT_EQ(r.Exit, 127) << bin;
    EXPECT_EQ(r.Out, "") << bin;
    EXPECT_EQ(r.Err, message) << bin;
  }
}

TEST_F(Launcher, SearchOrder) {
  const std::string& T = home_.T;
  const auto program = [&](const std::string& path, const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, "#!/bin/sh\necho " + name + "\n");
    ::chmod(path.c_str(), 0755);
  };
  program(T + "/home-bin/.local/bin/tovc", "home");
  program(T + "/p1/tovc", "path1");
  program(T + "/p2/tovc", "path2");
  WriteBytes(T + "/p0/tovc", "#!/bin/sh\necho not-executable\n");
  ::chmod((T + "/p0/tovc").c_str(), 0644);
  const std::string home = "HOME=" + T + "/home-bin";
  struct Case {
    std::vector<std::string> Env;
    std::string Out;
  };
  const std::vector<Case> cases = {
      {{home, "PATH=" + T + "/p0:" + T + "/p1:" + T + "/p2", "TOVC_BIN=" + T + "/fake"}, "mcp\n"},
      {{home, "PATH=" + T + "/p0:" + T + "/p1:" + T + "/p2", "TOVC_BIN=" + T + "/p0/tovc"},
       "path1\n"},
      {{home, "PATH=" + T + "/p2:" + T + "/p1"}, "path2\n"},
      {{home, "PATH=" + T + "/none"}, "home\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = home_.Sh({home_.L}, c.Env);
    EXPECT_EQ(r.Exit, 0) << c.Env[1];
    EXPECT_EQ(r.Out, c.Out) << c.Env[1];
  }
}

TEST_F(Launcher, WithoutHomeNoServerStarts) {
  const std::string& T = home_.T;
  // Not found at all: the search without HOME fails, status 127.
  const RunResult search = home_.Sh({home_.L}, {"HOME", "PATH=" + T + "/none"});
  EXPECT_EQ(search.Exit, 127);
  EXPECT_EQ(search.Out, "");
  EXPECT_NE(search.Err.find("tovc-mcp: tovc が見つかりません。"), std::string::npos);
  // Found, but the list's place needs HOME: the shell stops.
  const RunResult list = home_.Sh({home_.L}, {"HOME", "TOVC_BIN=" + T + "/fake"});
  EXPECT_NE(list.Exit, 0);
  EXPECT_EQ(list.Out, "");
  // With XDG_CONFIG_HOME the list needs no HOME.
  const RunResult xdg =
      home_.Sh({home_.L}, {"HOME", "TOVC_BIN=" + T + "/fake", "XDG_CONFIG_HOME=" + T + "/cfg"});
  EXPECT_EQ(xdg.Exit, 0);
  EXPECT_EQ(xdg.Out, "mcp\n");
}

TEST_F(Launcher, UnreadableListStopsBeforeTheServer) {
  WriteList(home_.T + "/a\n");
  ::chmod(home_.List.c_str(), 0);
  ::chmod(home_.T.c_str(), 0755);
  for (const std::string& folder :
       {home_.T + "/.config", home_.T + "/.config/zova", home_.T + "/.local",
        home_.T + "/.local/share", home_.K, home_.K + "/bin"}) {
    ::chmod(folder.c_str(), 0755);
  }
  const RunResult r = home_.Run(home_.Dash, {"dash", home_.L}, {"TOVC_BIN=" + home_.T + "/fake"},
                                "", "/", /*unprivileged=*/true);
  if (r.Exit == 125) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_NE(r.Exit, 0);
  EXPECT_EQ(r.Out, "");
}

// The built tovc behind the launcher: a list folder that is gone is skipped
// (tovc mcp alone would stop with exit 2), and the server answers.
TEST_F(Launcher, StartsTheBuiltServer) {
  const std::string& T = home_.T;
  WriteList(T + "/a\n" + T + "/gone\n");
  const RunResult r = home_.Sh({home_.L}, {"TOVC_BIN=" + std::string(TOVC_EXE)},
                               "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(r.Err, "tovc-mcp: 許可フォルダが見つからないので飛ばします: " + T + "/gone\n");
}

TEST(KitScripts, ShellcheckFindsNothing) {
  const std::string shellcheck = SystemProgram("shellcheck");
  if (shellcheck.empty()) GTEST_SKIP() << "no shellcheck";
  KitHome home;
  const RunResult r =
      home.Run(shellcheck,
               {"shellcheck", "-s", "sh", std::string(TOVC_AI_DIR) + "/launcher/tovc-mcp",
                std::string(TOVC_AI_DIR) + "/setup/tovc-ai-setup"},
               {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "");
}

}  // namespace
}  // namespace ai::testing
