/*
 * Pins down how TovcArgs splits a command line. Parse sorts the words into Options, Flags and
 * Positionals, and Allow then checks such a parsed result against the names one command accepts.
 * IsNumber and IsNumberList hold the grammar that lets a word with a leading dash count as data
 * instead of an unknown option. Refusals arrive as UsageException, and the tests compare their
 * complete text through a small helper.
 */
#include <gtest/gtest.h>

#include "tovc/TovcArgs.h"
#include "tovc/UsageException.h"

namespace tovc {
namespace {

// Turns the outcome into a string so that refusal and success are both checked with EXPECT_EQ. A
// normal return gives the fixed text at the end; an exception of another type is not caught here
// and fails the test.
std::string UsageMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const UsageException& e) {
    return e.what();
  }
  return "(no usage error)";
}

TEST(TovcArgsTest, ValueOptionInlineOrNextArgumentStoreTheSameValue) {
  EXPECT_EQ(TovcArgs::Parse({"--out=-x"}).Option("--out"), "-x");
  // The word after a value option is taken as it stands, so "-x" becomes the value and is not
  // tried as an option.
  EXPECT_EQ(TovcArgs::Parse({"--out", "-x"}).Option("--out"), "-x");
  // An empty value after "=" is still a value; only an option that was never given yields nullopt.
  EXPECT_EQ(TovcArgs::Parse({"--to="}).Option("--to"), "");
  EXPECT_EQ(TovcArgs::Parse({"list"}).Option("--to"), std::nullopt);
}

TEST(TovcArgsTest, RepeatedOptionKeepsLastValueInFirstPlace) {
  const TovcArgs args = TovcArgs::Parse({"--crs", "a", "--to", "t", "--crs", "b"});
  // The second --crs overwrites "a" in slot 0 instead of being appended after --to, so two entries
  // remain from three.
  ASSERT_EQ(args.Options.size(), 2u);
  EXPECT_EQ(args.Options[0], (std::pair<std::string, std::string>{"--crs", "b"}));
  EXPECT_EQ(args.Options[1], (std::pair<std::string, std::string>{"--to", "t"}));
}

TEST(TovcArgsTest, NumbersAndNumberListsArePositionals) {
  // "-1,-2" is kept by the list grammar, since IsNumber alone refuses a comma.
  const TovcArgs args = TovcArgs::Parse({"point", "-12.5", "-1e-3", "-1,-2", "-Infinity", "+5", "-.5"});
  EXPECT_EQ(args.Positionals,
            (std::vector<std::string>{"point", "-12.5", "-1e-3", "-1,-2", "-Infinity", "+5", "-.5"}));
  EXPECT_TRUE(args.Options.empty());
  EXPECT_TRUE(args.Flags.empty());
}

TEST(TovcArgsTest, DoubleDashEndsOptions) {
  const TovcArgs args = TovcArgs::Parse({"check", "--", "--json", "-h", "--to"});
  // The "--" itself is dropped. After it "--to" is plain text, so its lack of a value is no error.
  EXPECT_EQ(args.Positionals, (std::vector<std::string>{"check", "--json", "-h", "--to"}));
  EXPECT_FALSE(args.Json());
  EXPECT_TRUE(args.Flags.empty());
}

TEST(TovcArgsTest, ShortHelpIsStoredAsHelpOnce) {
  const TovcArgs args = TovcArgs::Parse({"-h", "--json", "--help"});
  // The alias is replaced while parsing, at the place where it first appeared. HasFlag knows no
  // aliases, so callers must ask for "--help".
  EXPECT_EQ(args.Flags, (std::vector<std::string>{"--help", "--json"}));
  EXPECT_TRUE(args.Json());
  EXPECT_TRUE(args.HasFlag("--help"));
  EXPECT_FALSE(args.HasFlag("-h"));
}

TEST(TovcArgsTest, ParseErrors) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus", "--json"}, "知らないオプションです: --bogus（tovc --help）"},
      {{"--json=1"}, "知らないオプションです: --json=1（tovc --help）"},
      {{"-h=x"}, "知らないオプションです: -h=x（tovc --help）"},
      {{"-1,,2"}, "知らないオプションです: -1,,2（tovc --help）"},
      {{"-"}, "知らないオプションです: -（tovc --help）"},
      {{"-inf"}, "知らないオプションです: -inf（tovc --help）"},
      {{"-0x1p3"}, "知らないオプションです: -0x1p3（tovc --help）"},
      {{"list", "--format"}, "--format の値がありません"},
      {{"--to"}, "--to の値がありません"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsageMessage([&] { TovcArgs::Parse(c.args); }), c.message) << c.args.front();
  }
}

TEST(TovcArgsTest, AllowNamesFirstValueOptionThenFlags) {
  // --dry-run stands first and is not allowed either, yet --to is named: value options are checked
  // before flags.
  const TovcArgs args = TovcArgs::Parse({"--dry-run", "--to", "csv", "--out", "o", "--to", "x"});
  EXPECT_EQ(UsageMessage([&] { args.Allow("check", {"--from", "--in-acrs", "--log"}); }),
            "check では --to は使えません（tovc check --help）");
  // --json and --help pass without being listed, so --dry-run is the first flag refused.
  const TovcArgs flagsOnly = TovcArgs::Parse({"--json", "--help", "--dry-run", "--overwrite"});
  EXPECT_EQ(UsageMessage([&] { flagsOnly.Allow("list", {}); }),
            "list では --dry-run は使えません（tovc list --help）");
  EXPECT_EQ(UsageMessage([&] { flagsOnly.Allow("convert", {"--dry-run", "--overwrite"}); }), "(no usage error)");
}

TEST(TovcArgsTest, IsNumberGrammar) {
  // The last literal is split in two so that the hex escape cannot swallow the digit 1. No-break
  // space and full-width digits do not count as number text.
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"0", true},         {"-12.5", true},      {"1.", true},        {".5", true},
      {"-1e-3", true},     {"1E+10", true},      {" \t42\n", true},   {"+7", true},
      {"Infinity", true},  {"-infinity", true},  {"NaN", true},       {"+nAn", true},
      {"", false},         {"-", false},         {".", false},        {"1.2.3", false},
      {"1e", false},       {"e5", false},        {"-inf", false},     {"-0x1p3", false},
      {"1 2", false},      {"１", false},         {"1,2", false},      {"--1", false},
      {"\xC2\xA0" "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TovcArgs::IsNumber(std::string_view(c.text)), c.number) << c.text;
  EXPECT_FALSE(TovcArgs::IsNumber(std::nullopt));
}

TEST(TovcArgsTest, IsNumberListGrammar) {
  EXPECT_TRUE(TovcArgs::IsNumberList(std::string_view("-1,-2")));
  // A space after a comma is fine because each item may have blanks around it. A list needs at
  // least two items, so "-1" alone is a number and not a list.
  EXPECT_TRUE(TovcArgs::IsNumberList(std::string_view("1, 2,3")));
  EXPECT_FALSE(TovcArgs::IsNumberList(std::string_view("-1,,2")));
  EXPECT_FALSE(TovcArgs::IsNumberList(std::string_view("-1,")));
  EXPECT_FALSE(TovcArgs::IsNumberList(std::string_view("-1")));
  EXPECT_FALSE(TovcArgs::IsNumberList(std::nullopt));
}

TEST(TovcArgsTest, TablesHaveTheirSizesAndNoCommonName) {
  // Adding or removing a name means updating these counts. A name in both tables would leave open
  // whether the next word is its value.
  EXPECT_EQ(TovcArgs::ValueOptionNames().size(), 28u);
  EXPECT_EQ(TovcArgs::FlagNames().size(), 12u);
  for (const auto name : TovcArgs::FlagNames()) {
    EXPECT_EQ(std::count(TovcArgs::ValueOptionNames().begin(), TovcArgs::ValueOptionNames().end(), name), 0);
  }
}

}  // namespace
}  // namespace tovc
