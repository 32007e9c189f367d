// A large conversion held byte for byte against the output of an earlier
// build: 10,000 points of plane zone 7 in the Tokyo datum (the sample pack's
// TKY2JGD test cells of mesh 4937 and mesh 5339, with quoted, empty, short,
// long and unreadable rows) into three references with heights. The fixture
// folder's README says how its files were made. Any change to how records,
// results or output bytes are held in memory must leave these bytes as they
// are.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::WriteBytes;

std::string Fixture(const std::string& name) {
  // A path join, not string +: GCC 12 reports a false out-of-bounds copy for
  // the concatenation in some unity sources.
  return (std::filesystem::path(TOVC_TEST_DATA_DIR) / "tovc" / "convert10k" / name).string();
}

// The whole content of a gzip file.
std::string Gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string text;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  gzclose(file);
  return text;
}

TEST(ConvertRegressionTest, TenThousandPointsIntoThreeReferencesGiveTheSameBytes) {
  const std::string input = Gunzip(Fixture("points10k.csv.gz"));
  const std::string expected = Gunzip(Fixture("expected.csv.gz"));
  ASSERT_FALSE(input.empty());
  ASSERT_FALSE(expected.empty());

  CliEnvironment env;
  WriteBytes(env.Work() + "/points10k.csv", input);
  const auto r = env.Run({"convert", "points10k.csv", "--from", "tokyo:jp:7", "--to", "csv", "--crs",
                          "jgd2011:jp:auto,jgd2024bd@202607:geographic,wgs84:utm:auto", "--out", "out"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  const std::string written = ReadBytes(env.Work() + "/out/points10k.csv");
  // Compared by digest first, so that a failure prints a line, not megabytes.
  EXPECT_EQ(testing::Sha256Hex(written), testing::Sha256Hex(expected));
  if (written != expected) {
    std::size_t at = 0;
    while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
    const std::size_t line = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
    ADD_FAILURE() << "first difference at byte " << at << ", expected line:\n"
                  << expected.substr(line, expected.find('\n', at) - line) << "\nwritten:\n"
                  << written.substr(line, written.find('\n', at) - line);
  }
  EXPECT_EQ(ReadBytes(env.Work() + "/out/points10k.csv.acrs"), ReadBytes(Fixture("expected.csv.acrs")));
}

}  // namespace
}  // namespace tovc
