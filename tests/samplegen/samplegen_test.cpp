// Bad input of the sample generator: a clear message naming the file, exit
// code 1, and no manifest left for the pack tool.
#include <gtest/gtest.h>

#include <string_view>

#include "ToolTestSupport.h"

namespace {

using namespace packtool_test;
namespace fs = std::filesystem;

// Runs SAMPLEGEN_EXE on a fresh copy of the sample inputs with one thing spoiled per run, then
// looks at the exit code, the error output and, after bad input, the output folder. The fixture
// supplies good input files, so a test changes only the grid path or one file's text. The
// parameterized cases edit by text search, which ties them to the wording and line numbers of the
// sample files in kInputs. Bad input ends with 1, a wrong command line with 2.
const fs::path kInputs = TOVC_SAMPLE_INPUT_DIR;

class SampleGen : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(input());
    for (const char* name : {"pack-id", "offices.csv", "events.csv", "test-block.txt"}) {
      fs::copy_file(kInputs / name, input() / name);
    }
    fs::create_directories(out());
    // Without it the checks that no manifest exists would pass even if a failing run left old
    // output in place.
    WriteText(out() / "manifest.json", "{}");  // from an earlier run
  }

  fs::path input() const { return work_.path() / "in"; }
  fs::path out() const { return work_.path() / "out"; }

  // The arguments are complete here, so a failure comes from the grid or the input files and not
  // from the command line.
  RunResult Run(const fs::path& egm) {
    return RunProgram(SAMPLEGEN_EXE, {"--input", input().string(), "--egm96", egm.string(), "--out", out().string()},
                      scratch_.path());
  }

  TempDir work_;
  TempDir scratch_;
};

TEST_F(SampleGen, MissingEgm96GridIsNamed) {
  const fs::path missing = work_.path() / "egm96_15.gtx";
  const RunResult r = Run(missing);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.FirstErrLine(), "samplegen: EGM96 のジオイドのファイルがありません: " + missing.string() +
                                  "（proj-data の EGM96 の格子です。scripts/setup で入れてください）");
  EXPECT_FALSE(fs::exists(out() / "manifest.json"));
}

TEST_F(SampleGen, WrongEgm96Grid) {
  const fs::path shortFile = work_.path() / "short.gtx";
  WriteText(shortFile, std::string(100, '\0'));
  RunResult r = Run(shortFile);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.FirstErrLine(), "samplegen: EGM96 のジオイドのファイルの大きさが違います（4153000 バイトのはず）: " +
                                  shortFile.string());
  // The right length but another grid's header.
  const fs::path other = work_.path() / "other.gtx";
  // The length passes here, so the run gets as far as the header check, which the 100-byte file
  // did not reach.
  WriteText(other, std::string(4153000, '\0'));
  r = Run(other);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("EGM96 のジオイドのファイルの見出しが違います"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(out() / "manifest.json"));
}

// Just the first occurrence of from is replaced; an empty to deletes it, as offices_46 does to
// bring 47 offices down to 46.
struct InputCase {
  const char* what;
  const char* file;
  const char* from;  // replaced in the file's text; none: the whole text
  const char* to;
  const char* message;  // the message after "samplegen: " and the file's path
};

// gtest calls this to show a parameter; without it a failure would print the raw bytes of the
// struct.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }

const InputCase kInputCases[] = {
    {"pack_id_in_capitals", "pack-id", nullptr, "5A3C9E0D17B2F468\n", ": パック ID は 16 桁の小文字の 16 進数です"},
    {"offices_46", "offices.csv", "沖縄県,26.2124,127.6809\n", "", ": 都道府県庁は 47 か所のはずです（46 か所）"},
    {"office_four_fields", "offices.csv", "北海道,43.0642,", "北海道,43,0642,",
     " の 4 行目: 「名前,緯度,経度」の 3 項目ではありません"},
    {"office_latitude_not_a_number", "offices.csv", "43.0642", "43x0642", " の 4 行目: 数値が不正か範囲外です: 43x0642"},
    {"event_twice", "events.csv", "jgdMerge2011,1,", "jgdMerge2011,0,", " の 7 行目: 同じ事象が二度あります"},
    {"unknown_section", "test-block.txt", "TKY2JGD                  0 all 493700", "TKY2JGDX 0 all 493700",
     " の 18 行目: 知らない区画です: TKY2JGDX"},
    {"missing_layer", "test-block.txt", "jgdMerge2011             5 all 493711", "jgdMerge2011 9 all 493711",
     " の 24 行目: 区画 jgdMerge2011 に層 9 がありません"},
    {"value_count", "test-block.txt", "0 code 49370422   0.00000 0.00000", "0 code 49370422   0.00000",
     " の 22 行目: 値の数が合いません"},
    {"removing_an_absent_code", "test-block.txt", "remove 49370466", "remove 49370566",
     " の 21 行目: 消すコードがありません"},
    {"mesh_digit_8", "test-block.txt", "all 493700 ", "all 493780 ",
     " の 18 行目: メッシュコードの 5・6 桁目は 0 から 7 です: 493780"},
};

class SampleGenInput : public SampleGen, public ::testing::WithParamInterface<InputCase> {};

TEST_P(SampleGenInput, IsNamedWithItsLine) {
  const InputCase& c = GetParam();
  const fs::path file = input() / c.file;
  std::string text = ReadText(file);
  if (c.from == nullptr) {
    text = c.to;
  } else {
    const std::size_t at = text.find(c.from);
    // Stops when the sample file no longer holds the text; replace at npos would throw
    // std::out_of_range.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view(c.from).size(), c.to);
  }
  WriteText(file, text);
  const RunResult r = Run(TOVC_EGM96_FILE);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.FirstErrLine(), "samplegen: " + file.string() + c.message);
  EXPECT_FALSE(fs::exists(out() / "manifest.json"));
}

// gtest accepts only letters, digits and underscores in these names, and no two may be equal,
// which binds each what.
INSTANTIATE_TEST_SUITE_P(Sample, SampleGenInput, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.what); });

// No arguments, missing options, an option given twice although the rest is complete, and an
// unknown option.
TEST_F(SampleGen, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--input", "x"}, {"--input", "x", "--input", "y", "--egm96", "e", "--out", "o"}, {"--bogus", "x"}}) {
    const RunResult r = RunProgram(SAMPLEGEN_EXE, args, scratch_.path());
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.FirstErrLine(), "使い方: samplegen --input DIR --egm96 FILE --out DIR");
  }
}

}  // namespace
