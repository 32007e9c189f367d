/*
 * Runs tovc's dispatcher inside the test process and pins what a caller sees: the exit code,
 * stderr, and the JSON envelope on stdout. Most dispatch tests swap a stub into the shared command
 * table, so that a chosen result or exception goes through the real error handling; the fixture
 * puts the table back afterwards. The remaining tests call helpers directly with tables of cases:
 * error kind names, the command list, version strings, help texts, and the removal of -open from
 * the arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "geodata/GeoFileException.h"
#include "packdata/PackedDataException.h"
#include "support/AggregateError.h"
#include "support/IOException.h"
#include "tovc/Help.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/files/InfoCommand.h"
#include "tovc/program/OpenCommand.h"
#include "tovc/program/Program.h"

namespace tovc {
namespace {

using support::AggregateError;
using testing::StderrCatcher;

using DispatchResult = testing::RunResult;

// Runs Dispatch in-process with the command "point" replaced by action.
class DispatchTest : public ::testing::Test {
 protected:
  // Commands() hands out the live table, shared by the whole process, so a copy is taken before a
  // test changes it.
  void SetUp() override { saved_ = Program::Commands(); }
  void TearDown() override {
    // Assigning the whole map also removes entries a test added, not just those it replaced.
    Program::Commands() = saved_;
    ::unsetenv("TOVC_TRACE");
  }

  // When args are given they must still start with "point", or the stub is not the entry that gets
  // dispatched. The lambda holds its own copy of action because the entry stays in the table after
  // Run returns.
  DispatchResult Run(std::function<int()> action, std::vector<std::string> args = {"point"}) {
    Program::Commands()["point"] = [action](const TovcArgs&, const std::vector<std::string>&) { return action(); };
    return testing::DispatchInProcess(args);
  }

  std::map<std::string, Program::CommandEntry, std::less<>> saved_;
};

TEST_F(DispatchTest, CommandResultIsTheExitCode) {
  std::vector<std::string> seen;
  // The stub records the positional arguments it is handed. "--format csv" must already have been
  // taken out by option parsing, so only "crs" is left.
  Program::Commands()["list"] = [&seen](const TovcArgs&, const std::vector<std::string>& p) {
    seen = p;
    // The other tests here expect 0, 1 or 2 from dispatch, so a 3 can only have come from the
    // stub.
    return 3;
  };
  const auto r = testing::DispatchInProcess({"list", "crs", "--format", "csv"});
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(seen, std::vector<std::string>{"crs"});
  EXPECT_EQ(r.Err, "");
}

TEST_F(DispatchTest, FailuresMapToCodesAndMessages) {
  // err is the complete stderr text of the plain run; the message expected in the JSON run is cut
  // out of it. Only the usage case exits with 2, the others with 1.
  const struct {
    const char* name;
    std::function<int()> action;
    int exit;
    std::string err;
  } cases[] = {
      {"usage", [] () -> int { throw UsageException("使い方が違います"); }, 2, "tovc: 使い方が違います\n"},
      {"geofile", [] () -> int { throw geodata::GeoFileException(geodata::GeoFileErrorKind::ParseFailed, "x"); }, 1,
       "tovc: GeoFileException: ファイルの解析に失敗しました: x\n"},
      {"aggregate",
       [] () -> int {
         // Equal messages inside an aggregate are shown once, so A, A, B becomes "A / B". The
         // parts carry no kind name, unlike a runtime_error thrown alone, which gets "Exception: "
         // in front.
         throw AggregateError({std::make_exception_ptr(std::runtime_error("A")),
                               std::make_exception_ptr(std::runtime_error("A")),
                               std::make_exception_ptr(std::runtime_error("B"))});
       },
       1, "tovc: A / B\n"},
      {"nested aggregate",
       [] () -> int {
         // Nested aggregates are flattened before repeats are dropped: A, (B, A), C gives "A / B /
         // C". A UsageException inside an aggregate does not turn the exit code into 2.
         throw AggregateError({std::make_exception_ptr(std::runtime_error("A")),
                               std::make_exception_ptr(AggregateError({std::make_exception_ptr(std::runtime_error("B")),
                                                                       std::make_exception_ptr(std::runtime_error("A"))})),
                               std::make_exception_ptr(UsageException("C"))});
       },
       1, "tovc: A / B / C\n"},
      {"empty aggregate", [] () -> int { throw AggregateError({}); }, 1,
       "tovc: AggregateError: One or more errors occurred.\n"},
      {"int", [] () -> int { throw 42; }, 1, "tovc: Exception: 不明なエラーが発生しました\n"},
      {"logic", [] () -> int { throw std::logic_error("まだ"); }, 1, "tovc: InvalidOperationException: まだ\n"},
  };
  for (const auto& c : cases) {
    const auto plain = Run(c.action);
    EXPECT_EQ(plain.Exit, c.exit) << c.name;
    EXPECT_EQ(plain.Err, c.err) << c.name;
    EXPECT_EQ(plain.Out, "") << c.name;

    // With --json the same failure moves from stderr to stdout, and the exit code stays the same.
    const auto json = Run(c.action, {"point", "--json"});
    EXPECT_EQ(json.Exit, c.exit) << c.name;
    EXPECT_EQ(json.Err, "") << c.name;
    // Strips the 6 bytes of "tovc: " and the final newline, 7 in all. "tovc: A / B\n" has 12
    // bytes, so 5 are kept: "A / B".
    const std::string message = c.err.substr(6, c.err.size() - 7);
    // ordered_json keeps its keys in insertion order and compares them in that order, so a
    // reordered envelope fails too.
    const auto expected = nlohmann::ordered_json{{"tovc", "1"}, {"command", "point"}, {"exit", c.exit},
                                                 {"error", message}};
    EXPECT_EQ(nlohmann::ordered_json::parse(json.Out), expected) << c.name;
    // Parsing ignores whitespace, so the line break after the brace and the one at the end need
    // their own checks.
    EXPECT_EQ(json.Out.substr(0, 2), "{\n") << c.name;
    EXPECT_EQ(json.Out.back(), '\n') << c.name;
  }
}

TEST_F(DispatchTest, TraceWritesTheFullTextFirst) {
  ::setenv("TOVC_TRACE", "1", 1);
  const auto r = Run([] () -> int {
    // The cause is a system_error, whose kind name is IOException. Finding that word in the output
    // below shows that the trace includes the nested cause, not only the outer error.
    throw packdata::PackedDataException("同梱データを開けません",
                                        std::make_exception_ptr(std::system_error(5, std::generic_category())));
  });
  EXPECT_EQ(r.Exit, 1);
  const std::string last = "tovc: PackedDataException: 同梱データを開けません\n";
  // Must stop the test on failure: with a shorter text the subtraction below would wrap around.
  // Being strictly longer also proves that something precedes the usual last line.
  ASSERT_GT(r.Err.size(), last.size());
  EXPECT_EQ(r.Err.substr(r.Err.size() - last.size()), last);
  EXPECT_NE(r.Err.find("IOException"), std::string::npos);

  ::setenv("TOVC_TRACE", "0", 1);
  // The value "0" counts as off, so only the plain message may appear.
  EXPECT_EQ(Run([] () -> int { throw std::runtime_error("z"); }).Err, "tovc: Exception: z\n");
}

TEST_F(DispatchTest, UsageErrorsAreNotTraced) {
  ::setenv("TOVC_TRACE", "1", 1);
  EXPECT_EQ(Run([] () -> int { throw UsageException("u"); }).Err, "tovc: u\n");
}

TEST_F(DispatchTest, ShortFormIsReportedAsConvert) {
  // No command word is given; the first argument is a file pattern. The refusal must still name
  // convert, both in the envelope and in the message.
  const auto r = testing::DispatchInProcess({"data/*.csv", "csv", "out", "--key", "k", "--json"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out,
            "{\n  \"tovc\": \"1\",\n  \"command\": \"convert\",\n  \"exit\": 2,\n"
            "  \"error\": \"convert では --key は使えません（tovc convert --help）\"\n}\n");
}

TEST_F(DispatchTest, CheckRefusesConvertOptions) {
  // --dry-run comes first, yet the message names --to. Without --json nothing goes to stdout.
  const auto r = testing::DispatchInProcess({"check", "--dry-run", "--to", "csv", "x"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: check では --to は使えません（tovc check --help）\n");
  EXPECT_EQ(r.Out, "");
}

TEST(ProgramTest, KindNames) {
  // The generic parameter keeps each argument's own type, so the exception_ptr holds exactly that
  // class and not a base.
  const auto kind = [](auto error) { return Program::KindName(std::make_exception_ptr(error)); };
  EXPECT_EQ(kind(geodata::GeoFileException(geodata::GeoFileErrorKind::NoPoints, "")), "GeoFileException");
  EXPECT_EQ(kind(packdata::PackedDataException("p")), "PackedDataException");
  EXPECT_EQ(kind(support::IOException("io")), "IOException");
  // system_error and filesystem_error derive from runtime_error, so they have to be recognised
  // before the general "Exception" answer.
  EXPECT_EQ(kind(std::system_error(2, std::generic_category())), "IOException");
  EXPECT_EQ(kind(std::filesystem::filesystem_error("f", std::make_error_code(std::errc::io_error))), "IOException");
  // invalid_argument is itself a logic_error and must be matched first. out_of_range gets no name
  // of its own and falls under logic_error.
  EXPECT_EQ(kind(std::invalid_argument("a")), "ArgumentException");
  EXPECT_EQ(kind(std::logic_error("l")), "InvalidOperationException");
  EXPECT_EQ(kind(std::out_of_range("o")), "InvalidOperationException");
  EXPECT_EQ(kind(std::runtime_error("r")), "Exception");
  EXPECT_EQ(kind(std::bad_alloc()), "Exception");
  EXPECT_EQ(kind(UsageException("u")), "UsageException");
  EXPECT_EQ(kind(AggregateError({})), "AggregateError");
  EXPECT_EQ(kind(7), "Exception");
  try {
    // The library's parse_error has no public constructor, so a real failed parse supplies one.
    const auto parsed = nlohmann::json::parse("{");
    ADD_FAILURE() << parsed.dump();
  } catch (...) {
    EXPECT_EQ(Program::KindName(std::current_exception()), "JsonException");
  }
}

TEST(ProgramTest, CommandListInItsFixedOrder) {
  EXPECT_EQ(Program::CommandNames(),
            (std::vector<std::string_view>{"convert", "point", "check", "list", "acrs", "info", "measure", "geometry",
                                           "diff", "geoid", "quake", "inspect"}));
  // Names are matched with their case. "open" has a help text of its own but is not a command in
  // this sense.
  EXPECT_FALSE(Program::IsCommand("Convert"));
  EXPECT_FALSE(Program::IsCommand("open"));
  EXPECT_FALSE(Program::IsCommand("mcp"));
  // A name that is listed but has no handler would fail here; the reverse, a handler that is not
  // listed, is not looked for.
  for (const auto name : Program::CommandNames()) EXPECT_EQ(Program::Commands().count(name), 1u) << name;
}

TEST(InfoCommandTest, VersionLineOfInjectedValues) {
  using InfoCommand::VersionValues;
  // The text is split at its first '+': "1.0+a+b" gives version "1.0" and commit "a+b". A commit
  // is cut to 8 characters, an empty text becomes "0.0.0", and empty build or commit parts leave
  // no brackets or blanks behind.
  const struct {
    VersionValues values;
    std::string version;
    std::string commit;
    std::string line;
  } cases[] = {
      {{"1.2.3+0123456789abcdef0123", "20260101"}, "1.2.3", "01234567", "1.2.3 (build 20260101) 01234567"},
      {{"1.2.3+abc", ""}, "1.2.3", "abc", "1.2.3 abc"},
      {{"1.2.3", ""}, "1.2.3", "", "1.2.3"},
      {{"", ""}, "0.0.0", "", "0.0.0"},
      {{"", "7"}, "0.0.0", "", "0.0.0 (build 7)"},
      {{"1.0+", ""}, "1.0", "", "1.0"},
      {{"1.0+a+b", ""}, "1.0", "a+b", "1.0 a+b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InfoCommand::Version(c.values), c.version) << c.line;
    EXPECT_EQ(InfoCommand::Commit(c.values), c.commit) << c.line;
    EXPECT_EQ(InfoCommand::VersionLine(c.values), c.line);
  }
  EXPECT_EQ(InfoCommand::Informational(VersionValues{"", ""}), "0.0.0");
  EXPECT_EQ(InfoCommand::Build(VersionValues{"1", "s"}), "s");
}

TEST(HelpTest, TextsByteForByte) {
  // An unknown or empty name gets the same text as no name at all, hence the repeated hash. Any
  // change to a help text needs its hash, and perhaps its line count, updated here.
  const struct {
    std::optional<std::string_view> name;
    int lines;
    const char* sha256;
  } cases[] = {
      {std::nullopt, 40, "c8e50987a55125e509ad0ea6e66336277bc7da506986509d61496c044d6ca900"},
      {"convert", 28, "a38ec332df5aa119d9f107d14328da0a882a147bfda366260797f35453c788ea"},
      {"check", 4, "7268574cf0c510b9a88ea9140eee4bbc6713e4ce3b3feb77e57243419d07b1eb"},
      {"open", 19, "e274cac21a2cd44f9d190515f9df19a1d9e7744cf7c2b21c5b0bb1d2b2c013d3"},
      {"nosuch", 40, "c8e50987a55125e509ad0ea6e66336277bc7da506986509d61496c044d6ca900"},
      {"", 40, "c8e50987a55125e509ad0ea6e66336277bc7da506986509d61496c044d6ca900"},
  };
  for (const auto& c : cases) {
    const std::string text = Help::For(c.name);
    EXPECT_EQ(testing::CountLines(text), c.lines);
    EXPECT_EQ(testing::Sha256Hex(text), c.sha256);
  }
}

TEST(TovcOpenTest, ExtractTakesTheOptionOut) {
  using V = std::vector<std::string>;
  // Both spellings are accepted, but only in lower case, and a lone "-open" is first and last at
  // once. Whatever follows "--" is left alone, even when it reads "-open".
  const struct {
    V args;
    V rest;
    bool given;
  } cases[] = {
      {{"-open", "check", "a.dxf"}, {"check", "a.dxf"}, true},
      {{"check", "a.dxf", "-open"}, {"check", "a.dxf"}, true},
      {{"--open", "a.dxf"}, {"a.dxf"}, true},
      {{"-open"}, {}, true},
      {{"check", "--", "-open"}, {"check", "--", "-open"}, false},
      {{"-open", "check", "--", "-open"}, {"check", "--", "-open"}, true},
      {{"check", "-OPEN"}, {"check", "-OPEN"}, false},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    const auto r = TovcOpen::Extract(c.args);
    EXPECT_EQ(r.Args, c.rest);
    EXPECT_EQ(r.Given, c.given);
  }
}

TEST(TovcOpenTest, ExtractRefusals) {
  // Returns the refusal text, or an empty string when Extract accepts the arguments.
  const auto message = [](std::vector<std::string> args) -> std::string {
    try {
      TovcOpen::Extract(args);
    } catch (const UsageException& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message({"check", "-open", "a.csv"}),
            "-open は先頭か末尾に書いてください（例 tovc -open check a.dxf ／ tovc check a.dxf -open）");
  // Each place would be allowed alone, first and last, so the count is what refuses this. The two
  // spellings count together in the next case.
  EXPECT_EQ(message({"-open", "check", "a.csv", "-open"}), "-open は 1 回だけ書いてください");
  EXPECT_EQ(message({"-open", "--open"}), "-open は 1 回だけ書いてください");
  // Only arguments before "--" count, but first or last is of the whole list.
  EXPECT_EQ(message({"check", "-open", "--", "x"}),
            "-open は先頭か末尾に書いてください（例 tovc -open check a.dxf ／ tovc check a.dxf -open）");
  // Extract only sorts arguments; it must not leave the flag set.
  EXPECT_FALSE(TovcOpen::Running.load());
}

}  // namespace
}  // namespace tovc
