#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "desktop/ui/Theme.h"

namespace {

// Other tests of this program make an application object, so the check runs
// in a fresh copy of the program ("threadsafe" re-runs it), which has none:
// there the ink is the light one.
TEST(ThemeInkTest, BeforeAnApplicationExistsTheInkIsLight) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (QCoreApplication::instance() != nullptr) {
          std::fputs("an application object exists\n", stderr);
          std::exit(2);
        }
        if (desktop::ThemeInk::IsDark() || desktop::ThemeInk::TextColor() != QColor(0x11, 0x11, 0x11)) {
          std::fputs("the ink is not the light one\n", stderr);
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
