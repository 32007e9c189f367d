/*
 * Checks how the user's data folder follows from environment variables or an override, and how the
 * build number comes from a provider. All three are state of the whole process, so the fixture
 * clears the variables and the override before a test and undoes the test's changes afterwards.
 * AppDataRoot gives the platform's root, AppDataDirectoryPath adds the program's folder without
 * touching the disk, and AppDataDirectory also creates that folder and stores it as the override.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "../support/scratch_folder.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"

namespace engine {
namespace {

namespace Desktop = VelkorDesktop;
using Desktop::AppDataFolder;

// Compared in full, both as the exception's text and as the result of AppDataProblem.
constexpr const char* kNoHome =
    "設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME を絶対パスで設定してください。";

// Saves and restores the variables these tests change.
class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Copied before the variable is removed, because the pointer from getenv may not survive
      // that. An unset variable is kept apart from an empty one.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    // An override takes precedence over the variables, so one left over from another test would
    // hide what these tests set.
    Desktop::SetAppDataDirectoryOverride(std::nullopt);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      // Entries of saved_ match kNames by position; a variable that was unset before is removed
      // again, not set to an empty string.
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
    Desktop::SetAppDataDirectoryOverride(std::nullopt);
    VelkorContext::SetBuildNoProvider(nullptr);
  }

  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(AppDataTest, RootsFollowXdgVariablesAndHome) {
  struct Case {
    std::optional<std::string> dataHome, configHome, home;
    AppDataFolder folder;
    std::string root;
  };
  // An absolute XDG path wins and needs no HOME. A relative or empty one is ignored, so "rel" with
  // HOME "/h" gives "/h/.local/share", and the trailing slash of "/h/" is not doubled in
  // "/h/.config".
  const Case cases[] = {
      {"/x/d", std::nullopt, std::nullopt, AppDataFolder::Local, "/x/d"},
      {"rel", std::nullopt, "/h", AppDataFolder::Local, "/h/.local/share"},
      {"", std::nullopt, "/h", AppDataFolder::Local, "/h/.local/share"},
      {std::nullopt, std::nullopt, "/h", AppDataFolder::Roaming, "/h/.config"},
      {std::nullopt, "/x/c", std::nullopt, AppDataFolder::Roaming, "/x/c"},
      {std::nullopt, "rel", "/h/", AppDataFolder::Roaming, "/h/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    // Unsets a variable that has no value, so nothing carries over from the case before.
    const auto set = [](const char* name, const std::optional<std::string>& value) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("XDG_DATA_HOME", c.dataHome);
    set("XDG_CONFIG_HOME", c.configHome);
    set("HOME", c.home);
    EXPECT_EQ(Desktop::AppDataRoot(c.folder), c.root);
  }
}

TEST_F(AppDataTest, MissingOrRelativeHomeIsAnInvalidOperation) {
  // A relative HOME such as "h" is refused in the same way as a missing one.
  for (const auto& home : {std::optional<std::string>{}, std::optional<std::string>{"h"}}) {
    if (home) {
      ::setenv("HOME", home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    for (const auto folder : {AppDataFolder::Local, AppDataFolder::Roaming}) {
      try {
        Desktop::AppDataRoot(folder);
        ADD_FAILURE() << "no failure";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), kNoHome);
      }
    }
    // Reports the same text as a value instead of throwing it.
    EXPECT_EQ(Desktop::AppDataProblem(), std::string(kNoHome));
  }
  // One absolute platform folder is not enough: both roots are needed.
  ::setenv("XDG_DATA_HOME", "/x/d", 1);
  // The local root is now "/x/d", but the roaming one still depends on HOME.
  EXPECT_EQ(Desktop::AppDataProblem(), std::string(kNoHome));
  ::setenv("HOME", "/h", 1);
  // Both roots resolve now, to "/x/d" and "/h/.config".
  EXPECT_EQ(Desktop::AppDataProblem(), std::nullopt);
}

TEST_F(AppDataTest, DirectoryIsRememberedAndCreatedOnEveryCall) {
  support::testing::ScratchFolder home;
  ::setenv("HOME", home.Path().c_str(), 1);
  const std::string expected = home.Path() + "/.local/share/PlenvarJP";
  EXPECT_EQ(Desktop::AppDataDirectory(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  // The remembered folder is the override itself, which is why the next call ignores the changed
  // HOME.
  EXPECT_EQ(Desktop::AppDataDirectoryOverride(), expected);

  // Removed so that the second call has to create the folder again rather than only return its
  // path.
  std::filesystem::remove_all(expected);
  ::setenv("HOME", "/elsewhere", 1);  // remembered: the variable is not read again
  EXPECT_EQ(Desktop::AppDataDirectory(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(AppDataTest, ThePathAloneIsNeitherCreatedNorRemembered) {
  support::testing::ScratchFolder home;
  ::setenv("HOME", home.Path().c_str(), 1);
  const std::string expected = home.Path() + "/.local/share/PlenvarJP";
  EXPECT_EQ(Desktop::AppDataDirectoryPath(), expected);
  // Checks the topmost folder that would be missing, so a partly created path is noticed too.
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/.local"));
  EXPECT_EQ(Desktop::AppDataDirectoryOverride(), std::nullopt);

  const std::string folder = home / "elsewhere";
  Desktop::SetAppDataDirectoryOverride(folder);
  EXPECT_EQ(Desktop::AppDataDirectoryPath(), folder);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(AppDataTest, OverrideIsUsedAsGiven) {
  support::testing::ScratchFolder scratch;
  // Neither a nor b exists yet, so the parent has to be created as well; the program's folder name
  // is not appended to an override.
  const std::string folder = scratch / "a/b";
  Desktop::SetAppDataDirectoryOverride(folder);
  EXPECT_EQ(Desktop::AppDataDirectory(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(AppDataTest, BuildNoComesFromProvider) {
  EXPECT_EQ(VelkorContext::BuildNo(), "unknown");
  // A provider without a value counts the same as no provider, so callers get "unknown" and not an
  // empty string.
  VelkorContext::SetBuildNoProvider([] { return std::optional<std::string>(); });
  EXPECT_EQ(VelkorContext::BuildNo(), "unknown");
  VelkorContext::SetBuildNoProvider([] { return std::optional<std::string>("1.2.3 (abc)"); });
  EXPECT_EQ(VelkorContext::BuildNo(), "1.2.3 (abc)");
  VelkorContext::SetBuildNoProvider(nullptr);
  EXPECT_EQ(VelkorContext::BuildNo(), "unknown");
}

}  // namespace
}  // namespace engine
