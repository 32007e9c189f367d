// Shapefile through the built program: a plane-coordinate CSV converted into
// a zipped set and read back, and archives without a main file refused with
// the reader's text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/MiniZip.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::HasSamplePack;
using testing::Lines;
using testing::ReadBytes;
using testing::WriteBytes;

class ShapefileCliTest : public testing::CliTest {
 protected:
  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
};

TEST_F(ShapefileCliTest, PlaneCsvToShapefileAndBack) {
  if (!HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  WriteBytes(Path("a.csv"), testing::kPlaneCsv);
  const auto r = env_.Run({"convert", "a.csv", "--to", "shapefile", "--crs", "jgd2011:jp:9", "--from", "jgd2011:jp:9",
                           "--out", "o"});
  ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
  EXPECT_EQ(Lines(r.Out).at(0), "✓ " + Path("a.csv") + " → " + Path("o/a.zip") + "（地物 3・頂点 3・CCQ -/-（補正なし））");
  // The table carries the correction quality: no separate report.
  EXPECT_FALSE(Exists("o/a_ccq.csv"));
  const std::string zip = ReadBytes(Path("o/a.zip"));
  std::vector<std::string> names;
  for (const auto& e : support::MiniZip::Unzip(support::AsBytes(zip))) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.shp", "a.shx", "a.dbf", "a.prj", "a.cpg"}));

  // Read back: the ".prj" declares the reference, so no --from is needed.
  const auto back = env_.Run({"convert", "o/a.zip", "--to", "csv", "--crs", "jgd2011:jp:9", "--out", "b"});
  ASSERT_EQ(back.Exit, 0) << back.Out << back.Err;
  const std::string csv = ReadBytes(Path("b/a.csv"));
  EXPECT_NE(csv.find("P3"), std::string::npos) << csv;
  EXPECT_NE(csv.find("-35000.123"), std::string::npos) << csv;
  EXPECT_NE(csv.find("-12000.456"), std::string::npos) << csv;
}

TEST_F(ShapefileCliTest, ArchiveWithoutMainFileIsRefused) {
  const std::vector<support::MiniZip::Entry> entries{{"a.txt", {'x'}}};
  const support::Bytes zip = support::MiniZip::Zip(entries);
  WriteBytes(Path("bad.zip"), std::string(zip.begin(), zip.end()));
  const auto r = env_.Run({"convert", "bad.zip", "--to", "csv", "--crs", "wgs84", "--from", "wgs84", "--out", "o"});
  EXPECT_NE(r.Exit, 0);
  EXPECT_NE((r.Out + r.Err).find("ZIP の中に .shp が見つかりません（Shapefile は .shp/.shx/.dbf/.prj/.cpg を 1 つの ZIP にしてください。）"),
            std::string::npos)
      << r.Out << r.Err;
}

}  // namespace
}  // namespace tovc
