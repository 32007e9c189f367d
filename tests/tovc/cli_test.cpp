/*
 * Runs the command line tool with chosen arguments and compares its exit code, standard output and
 * standard error with fixed expectations. Each test makes its own CliEnvironment, whose home and
 * work folders are shared by the runs inside that test, so a later check can see what earlier runs
 * left on disk. The cases separate errors found before a command is known, errors inside a
 * command, and failures of a command that has already started, because the stream and the exit
 * code differ between them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ExpectedVersionLine.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::CountLines;
using testing::Sha256Hex;

// Digests cover the whole help text, so a single changed character in it needs a new digest here,
// and an added or removed line also needs a new count in the table.
constexpr const char* kGeneralSha = "c8e50987a55125e509ad0ea6e66336277bc7da506986509d61496c044d6ca900";
constexpr const char* kOpenSha = "e274cac21a2cd44f9d190515f9df19a1d9e7744cf7c2b21c5b0bb1d2b2c013d3";

// True for a file or a folder alike; a stat that fails for whatever reason counts as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(CliTest, UsageAndHelp) {
  CliEnvironment env;
  // The same general help gives exit 2 when the arguments were unusable (none, or a lone --json)
  // and 0 when help was asked for, even after an unknown command such as nosuch.
  const struct {
    std::vector<std::string> args;
    int lines;
    const char* sha;
    int exit;
  } cases[] = {
      {{}, 40, kGeneralSha, 2},
      {{"--help"}, 40, kGeneralSha, 0},
      {{"-h"}, 40, kGeneralSha, 0},
      {{"nosuch", "--help"}, 40, kGeneralSha, 0},
      {{"x", "csv", "o", "--help"}, 40, kGeneralSha, 0},
      {{"--json"}, 40, kGeneralSha, 2},
      {{"open", "--help"}, 19, kOpenSha, 0},
      {{"-open", "--help"}, 19, kOpenSha, 0},
      {{"convert", "--help"}, 28, "a38ec332df5aa119d9f107d14328da0a882a147bfda366260797f35453c788ea", 0},
      {{"convert", "--bogus-value=1", "--help"}, -1, nullptr, 2},
      {{"check", "-h"}, 4, "7268574cf0c510b9a88ea9140eee4bbc6713e4ce3b3feb77e57243419d07b1eb", 0},
      {{"check", "--to", "csv", "--help"}, 4, "7268574cf0c510b9a88ea9140eee4bbc6713e4ce3b3feb77e57243419d07b1eb", 0},
  };
  for (const auto& c : cases) {
    const auto r = env.Run(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(r.Exit, c.exit) << label;
    // A null digest marks a row where only the exit code is fixed: the bad --bogus-value=1 beats
    // the --help after it, and its -1 line count is never compared.
    if (c.sha == nullptr) continue;
    EXPECT_EQ(r.Err, "") << label;
    EXPECT_EQ(CountLines(r.Out), c.lines) << label;
    EXPECT_EQ(Sha256Hex(r.Out), c.sha) << label;
  }
  // Checked once after the loop: if even one of the runs above had set up the log, the folder
  // would be there.
  EXPECT_FALSE(Exists(env.Home() + "/.local/share/PlenvarJP/Logs"));
}

TEST(CliTest, VersionLine) {
  CliEnvironment env;
  // --version wins before or after a command name, and --json does not turn the line into JSON.
  for (const auto& args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "list", "crs"},
                           std::vector<std::string>{"check", "--version", "--json"}}) {
    const auto r = env.Run(args);
    EXPECT_EQ(r.Exit, 0);
    // The newline is joined by literal concatenation, so the macro must expand to a string
    // literal.
    EXPECT_EQ(r.Out, TOVC_EXPECTED_VERSION_LINE "\n");
    EXPECT_EQ(r.Err, "");
  }
}

TEST(CliTest, ParseErrorsGoToStandardErrorOnly) {
  CliEnvironment env;
  // With these errors --json has no effect and the text stays on standard error. A leading dash
  // makes an option even of "-", "-inf" and "-1,,2", so such values are not taken as operands.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus", "--json"}, "tovc: 知らないオプションです: --bogus（tovc --help）\n"},
      {{"--json=1"}, "tovc: 知らないオプションです: --json=1（tovc --help）\n"},
      {{"list", "--format"}, "tovc: --format の値がありません\n"},
      {{"list", "--json", "--format"}, "tovc: --format の値がありません\n"},
      {{"-1,,2"}, "tovc: 知らないオプションです: -1,,2（tovc --help）\n"},
      {{"-"}, "tovc: 知らないオプションです: -（tovc --help）\n"},
      {{"-inf"}, "tovc: 知らないオプションです: -inf（tovc --help）\n"},
      {{"-inf", "--json"}, "tovc: 知らないオプションです: -inf（tovc --help）\n"},
  };
  for (const auto& c : cases) {
    const auto r = env.Run(c.args);
    EXPECT_EQ(r.Exit, 2) << c.args.front();
    EXPECT_EQ(r.Out, "") << c.args.front();
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST(CliTest, RefusedOptionInsideACommand) {
  CliEnvironment env;
  // Here the command is known, so --json moves the error to standard output as an object and
  // leaves standard error empty. Without it the same message goes to standard error behind "tovc:
  // ", and the exit code is 2 both ways.
  const auto json = env.Run({"check", "--dry-run", "--to", "csv", "x", "--json"});
  EXPECT_EQ(json.Exit, 2);
  EXPECT_EQ(json.Err, "");
  EXPECT_EQ(json.Out,
            "{\n"
            "  \"tovc\": \"1\",\n"
            "  \"command\": \"check\",\n"
            "  \"exit\": 2,\n"
            "  \"error\": \"check では --to は使えません（tovc check --help）\"\n"
            "}\n");
  const auto plain = env.Run({"check", "--dry-run", "--to", "csv", "x"});
  EXPECT_EQ(plain.Exit, 2);
  EXPECT_EQ(plain.Out, "");
  EXPECT_EQ(plain.Err, "tovc: check では --to は使えません（tovc check --help）\n");
}

TEST(CliTest, NoApplicationDataFolderStopsEverything) {
  CliEnvironment env;
  const std::string message =
      "tovc: 設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME を絶対パスで設定してください。\n";
  // An entry without "=" takes the variable away, and HOME=rel gives a relative path; both are
  // refused alike, with exit 1 rather than the usage code 2.
  for (const auto& home : {std::string("HOME"), std::string("HOME=rel")}) {
    for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
                             std::vector<std::string>{"mcp"}}) {
      const auto r = env.Run(args, {home});
      EXPECT_EQ(r.Exit, 1) << home;
      EXPECT_EQ(r.Out, "") << home;
      EXPECT_EQ(r.Err, message) << home;
    }
  }
  // An absolute XDG_DATA_HOME and XDG_CONFIG_HOME need no HOME.
  const auto r = env.Run({"--help"}, {"HOME", "XDG_DATA_HOME=" + env.Work(), "XDG_CONFIG_HOME=" + env.Work()});
  EXPECT_EQ(r.Exit, 0);
}

TEST(CliTest, OpenRefusals) {
  CliEnvironment env;
  // -open is accepted only once and only at the first or last place, and mcp refuses it at either
  // end.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-open", "mcp"}, "tovc: -open はこのコマンドでは使えません（mcp）\n"},
      {{"mcp", "-open"}, "tovc: -open はこのコマンドでは使えません（mcp）\n"},
      {{"check", "-open", "a.csv"},
       "tovc: -open は先頭か末尾に書いてください（例 tovc -open check a.dxf ／ tovc check a.dxf -open）\n"},
      {{"-open", "check", "a.csv", "-open"}, "tovc: -open は 1 回だけ書いてください\n"},
  };
  for (const auto& c : cases) {
    const auto r = env.Run(c.args);
    EXPECT_EQ(r.Exit, 2) << c.err;
    EXPECT_EQ(r.Out, "") << c.err;
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST(CliTest, McpArgumentsAreTheServerOwn) {
  CliEnvironment env;
  const auto r = env.Run({"mcp", "--bogus"});
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Exit, 2);
  // The general parser must not claim --bogus; the refusal has to come from the server's own
  // argument handling, which the "tovc mcp: " prefix shows.
  EXPECT_EQ(r.Err.find("知らないオプションです"), std::string::npos);
  EXPECT_TRUE(r.Err.starts_with("tovc mcp: ")) << r.Err;
}

TEST(CliTest, UnexpectedErrorOfACommand) {
  CliEnvironment env;
  // A sidecar that is not JSON fails the command with the error's kind.
  testing::WriteBytes(env.Work() + "/m.csv", "");
  testing::WriteBytes(env.Work() + "/m.csv.acrs", "{");
  const std::vector<std::string> command = {"acrs", "show", "m.csv"};
  const auto r = env.Run(command);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.starts_with("tovc: GeoFileException: ")) << r.Err;
  EXPECT_EQ(CountLines(r.Err), 1);
  // A dispatched command has wired the log.
  EXPECT_TRUE(Exists(env.Home() + "/.local/share/PlenvarJP/Logs"));

  // Tracing may only add lines ahead of the message: the untraced text must still be the exact end
  // of the traced one.
  const auto traced = env.Run(command, {"TOVC_TRACE=1"});
  EXPECT_EQ(traced.Exit, 1);
  EXPECT_GT(CountLines(traced.Err), 1);
  EXPECT_TRUE(traced.Err.ends_with(r.Err)) << traced.Err;

  std::vector<std::string> jsonCommand = command;
  jsonCommand.push_back("--json");
  const auto json = env.Run(jsonCommand);
  EXPECT_EQ(json.Exit, 1);
  EXPECT_EQ(json.Err, "");
  // Only the fixed head of the object is compared, which leaves the wording of the error itself
  // free.
  EXPECT_TRUE(json.Out.starts_with("{\n  \"tovc\": \"1\",\n  \"command\": \"acrs\",\n  \"exit\": 1,\n  \"error\": "))
      << json.Out;
}

}  // namespace
}  // namespace tovc
