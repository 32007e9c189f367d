#include <gtest/gtest.h>

#include <QCoreApplication>

#include "desktop/Theme.h"

namespace {

// This program has no application object: the ink is the light one.
TEST(ThemeInkTest, BeforeAnApplicationExistsTheInkIsLight) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(desktop::ThemeInk::IsDark());
  EXPECT_EQ(desktop::ThemeInk::TextColor(), QColor(0x11, 0x11, 0x11));
}

}  // namespace
