// GeoPackage through the built program: a CSV converted to a GeoPackage (pure
// projection, no sample-pack values) and the written file checked back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace gpkg_cli_test {

using testing::CliEnvironment;
using testing::WriteBytes;

TEST(GpkgCli, ConvertWritesAGeoPackageThatCheckReadsBack) {
  CliEnvironment env;
  WriteBytes(env.Work() + "/a.csv", "name,lat,lon\nA,35.5,139.5\n");
  const auto converted =
      env.Run({"convert", "a.csv", "--to", "gpkg", "--crs", "jgd2011:jp:9", "--from", "jgd2011", "--out", "o"});
  ASSERT_EQ(converted.Exit, 0) << converted.Out << converted.Err;
  ASSERT_TRUE(std::filesystem::is_regular_file(env.Work() + "/o/a.gpkg"));

  const auto checked = env.Run({"check", "o/a.gpkg", "--json"});
  ASSERT_EQ(checked.Exit, 0) << checked.Out << checked.Err;
  const auto json = nlohmann::json::parse(checked.Out);
  EXPECT_EQ(json["files"][0]["format"], "gpkg");
  EXPECT_EQ(json["files"][0]["inputCrs"], "jgd2011:jp:9");
  // The program's private temporary folder keeps no copy of the database.
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_empty(env.Tmp(), error) || !std::filesystem::exists(env.Tmp()));
}

}  // namespace gpkg_cli_test
}  // namespace tovc
