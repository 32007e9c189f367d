/*
 * Checks the version texts shown by the program against a table of version strings and build
 * stamps. Each row carries its two inputs and four expected texts, and one parameterized test runs
 * every row through the functions that take both inputs explicitly, so those results do not depend
 * on the build. A separate test covers the choice of version and the built-in values.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/core/AppInfo.h"

namespace {

namespace AppInfo = desktop::AppInfo;

struct VersionCase {
  std::string Version;
  std::string Stamp;
  std::string About;
  std::string StageAndCommit;
  std::string Short;
  std::string Build;
};

class AppInfoTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppInfoTest, Texts) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(AppInfo::VersionAbout(c.Version, c.Stamp), c.About);
  EXPECT_EQ(AppInfo::StageAndCommit(c.Version), c.StageAndCommit);
  EXPECT_EQ(AppInfo::VersionShort(c.Version, c.Stamp), c.Short);
  EXPECT_EQ(AppInfo::BuildString(c.Version, c.Stamp), c.Build);
}

// The first row shows the commit cut to its last eight characters, 0123456789abcdef to 89abcdef,
// while the build text keeps it whole. An empty stamp drops the build part with its brackets. A
// bare "-" before "+abc" leaves an empty stage whose separator stays ("・abc"), but without the "-"
// there is no separator ("abc").
INSTANTIATE_TEST_SUITE_P(
    Versions, AppInfoTest,
    ::testing::Values(
        VersionCase{"3.1.0-beta.2+0123456789abcdef", "1.2.3.4", "Version 3.1.0  (build 1.2.3.4)", "beta.2・89abcdef",
                    "3.1.0（ビルド 1.2.3.4）・beta.2・89abcdef", "3.1.0-beta.2+0123456789abcdef（ビルド 1.2.3.4）"},
        VersionCase{"3.0.3", "", "Version 3.0.3", "", "3.0.3", "3.0.3"},
        VersionCase{"1.0.0-+abc", "", "Version 1.0.0", "・abc", "1.0.0・abc", "1.0.0-+abc"},
        VersionCase{"2.0.0+abc", "", "Version 2.0.0", "abc", "2.0.0・abc", "2.0.0+abc"},
        VersionCase{"2.0.0+12345678", "9.9.9.9", "Version 2.0.0  (build 9.9.9.9)", "12345678",
                    "2.0.0（ビルド 9.9.9.9）・12345678", "2.0.0+12345678（ビルド 9.9.9.9）"}));

TEST(AppInfoVersion, FallsBackToTheProjectVersionThenZero) {
  EXPECT_EQ(AppInfo::ChooseVersion("1.2.3+ab", "0.1.0"), "1.2.3+ab");
  EXPECT_EQ(AppInfo::ChooseVersion("", "0.1.0"), "0.1.0");
  EXPECT_EQ(AppInfo::ChooseVersion("", ""), "0.0.0");
  // The built-in values are the build's: never empty, and the texts agree.
  EXPECT_FALSE(AppInfo::VersionString().empty());
  EXPECT_EQ(AppInfo::BuildString(), AppInfo::BuildString(AppInfo::VersionString(), AppInfo::BuildStamp()));
}

}  // namespace
