// The README's main example, run as a user would: the command it shows, in a
// fresh folder holding a copy of the sample file, must print exactly the lines
// the README shows ($PWD standing for that folder) and write a file that
// begins with the lines it shows. The README is read here at test time, so it
// cannot drift from the program. The numbers it shows are also held against a
// derivation made outside this program.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kSample = "data/sample/tokyo-zone9.csv";
constexpr std::string_view kPrompt = "$ ";

std::string SourceRoot() { return TOVC_TEST_DATA_DIR "/../.."; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The example as the README shows it: one fenced block that opens with
// "$ ./tovc.sh convert data/sample/tokyo-zone9.csv …", the lines it prints,
// then "$ head -n N <output>" and the lines that command prints.
struct Example {
  std::vector<std::string> Args;  // after ./tovc.sh
  std::string Stdout;             // with "$PWD" for the folder it runs in
  std::string Output;             // the file shown, relative to that folder
  std::size_t HeadLines = 0;
  std::vector<std::string> FileLines;
};

// Empty text on success, else what is wrong with the README.
std::string ParseExample(const std::string& readme, Example& example) {
  const std::vector<std::string> lines = SplitLines(readme);
  const std::string opening = std::string(kPrompt) + "./tovc.sh convert " + std::string(kSample) + " ";
  std::vector<std::string> block;
  int found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```")) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].starts_with("```")) ++end;
    if (end == lines.size()) return "a fenced block is not closed";
    if (end > i + 1 && lines[i + 1].starts_with(opening)) {
      ++found;
      block.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    i = end;
  }
  if (found != 1) return "expected one block opening with \"" + opening + "\", found " + std::to_string(found);

  std::size_t head = 1;
  while (head < block.size() && !block[head].starts_with(kPrompt)) ++head;
  if (head == block.size()) return "the block has no second command (head -n N <file>)";
  for (const std::string& line : block) {
    if (&line != &block[0] && &line != &block[head] && line.starts_with(kPrompt)) {
      return "the block has more than two commands: " + line;
    }
  }

  const std::vector<std::string> words = SplitAt(block[0].substr(kPrompt.size()), ' ');
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].empty() || words[i].find_first_of("\"'\\$*?") != std::string::npos) {
      return "the command must be plain words separated by single blanks: " + block[0];
    }
    example.Args.push_back(words[i]);
  }
  for (std::size_t i = 1; i < head; ++i) example.Stdout += block[i] + "\n";

  const std::vector<std::string> headWords = SplitAt(block[head].substr(kPrompt.size()), ' ');
  if (headWords.size() != 4 || headWords[0] != "head" || headWords[1] != "-n") {
    return "the second command must be \"head -n N <file>\": " + block[head];
  }
  const std::string& count = headWords[2];
  const auto parsed = std::from_chars(count.data(), count.data() + count.size(), example.HeadLines);
  if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || example.HeadLines == 0) {
    return "not a line count: " + count;
  }
  example.Output = headWords[3];
  example.FileLines.assign(block.begin() + static_cast<std::ptrdiff_t>(head) + 1, block.end());
  if (example.FileLines.size() != example.HeadLines) {
    return "head -n " + count + " shows " + std::to_string(example.FileLines.size()) + " lines";
  }
  return "";
}

Example ReadmeExample() {
  Example example;
  const std::string readme = ReadBytes(SourceRoot() + "/README.md");
  const std::string problem = ParseExample(readme, example);
  EXPECT_EQ(problem, "") << "README.md";
  return example;
}

TEST(ReadmeExampleTest, ParserTakesTheBlockApart) {
  const std::string readme =
      "# t\n\n```\n./tovc.sh ARGS\n```\n\n"
      "```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --to csv --out o\n✓ $PWD/a\n成功 1\n"
      "$ head -n 2 o/x.csv\nname,X\nP,1\n```\n";
  Example example;
  ASSERT_EQ(ParseExample(readme, example), "");
  EXPECT_EQ(example.Args, (std::vector<std::string>{"convert", "data/sample/tokyo-zone9.csv", "--to", "csv", "--out", "o"}));
  EXPECT_EQ(example.Stdout, "✓ $PWD/a\n成功 1\n");
  EXPECT_EQ(example.Output, "o/x.csv");
  EXPECT_EQ(example.HeadLines, 2u);
  EXPECT_EQ(example.FileLines, (std::vector<std::string>{"name,X", "P,1"}));

  const struct {
    const char* readme;
    const char* problem;
  } bad[] = {
      {"```\n$ ./tovc.sh list\n```\n", "expected one block opening with"},
      {"```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --out o\nx\n```\n", "the block has no second command"},
      {"```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --out o\n$ head -n 2 o/x.csv\na\n```\n",
       "head -n 2 shows 1 lines"},
      {"```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --out \"o p\"\n$ head -n 1 o\na\n```\n",
       "the command must be plain words"},
      {"```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --out o\n$ cat o\na\n```\n",
       "the second command must be"},
      {"```\n$ ./tovc.sh convert data/sample/tokyo-zone9.csv --out o\n", "a fenced block is not closed"},
  };
  for (const auto& c : bad) {
    Example ignored;
    EXPECT_TRUE(ParseExample(c.readme, ignored).starts_with(c.problem)) << c.readme;
  }
}

TEST(ReadmeExampleTest, CommandPrintsAndWritesWhatTheReadmeShows) {
  const Example example = ReadmeExample();
  ASSERT_FALSE(example.Args.empty());
  ASSERT_EQ(example.Args[1], kSample);

  CliEnvironment env;
  const std::string w = env.Work();
  std::filesystem::create_directories(w + "/data/sample");
  const std::string sample = ReadBytes(SourceRoot() + "/" + std::string(kSample));
  ASSERT_FALSE(sample.empty());
  WriteBytes(w + "/" + std::string(kSample), sample);

  // Twice: the README says the command can be repeated (--overwrite).
  for (int run = 1; run <= 2; ++run) {
    const auto r = env.Run(example.Args);
    EXPECT_EQ(r.Exit, 0) << "run " << run;
    EXPECT_EQ(r.Err, "") << "run " << run;
    EXPECT_EQ(r.Out, ReplaceAll(example.Stdout, "$PWD", w)) << "run " << run;
    const std::vector<std::string> written = SplitLines(ReadBytes(w + "/" + example.Output));
    ASSERT_GE(written.size(), example.HeadLines) << "run " << run;
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(example.HeadLines)),
              example.FileLines)
        << "run " << run;
  }
  EXPECT_EQ(ReadBytes(w + "/" + std::string(kSample)), sample);
}

// The sample's points with their JGD2011 latitude and longitude (equal to
// JGD2024 horizontally) as PROJ gives them for the synthetic pack's rule: the
// Tokyo datum on Bessel at height 0, the geocentric translation (-146.414,
// +507.337, +680.507) m, back on GRS80:
//   cct -d 10 +proj=pipeline +step +inv +proj=tmerc +lat_0=36
//     +lon_0=139.8333333333333 +k=0.9999 +ellps=bessel +step +proj=cart
//     +ellps=bessel +step +proj=helmert +x=-146.414 +y=507.337 +z=680.507
//     +step +inv +proj=cart +ellps=GRS80
//     +step +proj=unitconvert +xy_in=rad +xy_out=deg
// with input "Y X 0 0". The pack holds that shift on its mesh corners to
// 0.00001″ and the conversion interpolates between them; the field is smooth,
// so the README's 9-decimal degrees agree to 5e-9° (half a millimetre).
struct SamplePoint {
  const char* Name;
  const char* X;
  const char* Y;
  double Latitude;
  double Longitude;
};
constexpr SamplePoint kPoints[] = {
    {"東京駅", "-35719.018", "-5699.728", 35.6812359780, 139.7671250170},
    {"東京都庁", "-34796.407", "-12525.083", 35.6894869816, 139.6917060218},
    {"神奈川県庁", "-61607.024", "-17029.273", 35.4477529811, 139.6425140144},
    {"埼玉県庁", "-16205.427", "-16368.981", 35.8569989773, 139.6488490142},
    {"八王子市役所", "-38453.131", "-46522.102", 35.6554999792, 139.3163000144},
};

double Number(const std::string& text) {
  double value = NAN;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) << text;
  return value;
}

TEST(ReadmeExampleTest, SampleFileHoldsTheTabledPoints) {
  const std::vector<std::string> lines = SplitLines(ReadBytes(SourceRoot() + "/" + std::string(kSample)));
  ASSERT_EQ(lines.size(), std::size(kPoints) + 2);  // header, points, empty text after the last LF
  EXPECT_EQ(lines.front(), "name,X,Y");
  EXPECT_EQ(lines.back(), "");
  for (std::size_t i = 0; i < std::size(kPoints); ++i) {
    EXPECT_EQ(lines[i + 1], std::string(kPoints[i].Name) + "," + kPoints[i].X + "," + kPoints[i].Y);
  }
}

TEST(ReadmeExampleTest, ShownNumbersMatchTheIndependentDerivation) {
  const Example example = ReadmeExample();
  ASSERT_GE(example.FileLines.size(), 2u);
  const std::vector<std::string> header = SplitAt(example.FileLines[0], ',');
  ASSERT_GE(header.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 3), (std::vector<std::string>{"name", "X", "Y"}));
  std::size_t lat = 0, lon = 0, ccq = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i].ends_with("_lat")) lat = i;
    if (header[i].ends_with("_lon")) lon = i;
    if (header[i] == "CCQ") ccq = i;
  }
  ASSERT_TRUE(lat > 0 && lon > 0 && ccq > 0) << example.FileLines[0];

  for (std::size_t row = 1; row < example.FileLines.size(); ++row) {
    const std::vector<std::string> fields = SplitAt(example.FileLines[row], ',');
    ASSERT_EQ(fields.size(), header.size()) << example.FileLines[row];
    const SamplePoint* point = nullptr;
    for (const SamplePoint& p : kPoints) {
      if (fields[0] == p.Name) point = &p;
    }
    ASSERT_NE(point, nullptr) << fields[0];
    EXPECT_EQ(fields[1], point->X);
    EXPECT_EQ(fields[2], point->Y);
    // Nine decimals, as the CSV writer prints degrees.
    EXPECT_EQ(fields[lat].size() - fields[lat].find('.'), 10u) << fields[lat];
    EXPECT_NEAR(Number(fields[lat]), point->Latitude, 5e-9) << point->Name;
    EXPECT_NEAR(Number(fields[lon]), point->Longitude, 5e-9) << point->Name;
    // The sample pack covers mesh 5339 and its neighbours: all four corners
    // of the one TKY2JGD step have data; no PatchJGD event reaches Tokyo.
    EXPECT_EQ(fields[ccq], "4/4") << point->Name;
  }
}

}  // namespace
}  // namespace tovc
