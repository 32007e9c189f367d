/*
 * Checks the theme's colours, fonts, buttons and icons by reading properties of the Qz singleton
 * and by sampling rendered windows. SetAppearance changes the application palette, which Qz
 * follows unless TOVREL_THEME forces an appearance. The palette and the variable belong to the
 * whole process, so each StyleTest starts on a light palette and its TearDown closes the windows,
 * drops the variable and goes back to light. Translucent colours are blended over the card with
 * Over before they are compared with pixels.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/ui/Harness.h"
#include "desktop/ui/QzIcon.h"
#include "desktop/ui/Theme.h"
#include "support/ConsoleSink.h"

namespace desktop::testing {
namespace {

// A property of Qz with its value in each appearance. The numbers are 0xAARRGGBB, so 0xE6FFFFFF is
// white at alpha 230 of 255.
struct Key {
  const char* Name;
  QRgb Light;
  QRgb Dark;
};

// The theme keys with their light and dark values, as the style's table gives them.
const Key kThemeKeys[] = {
    {"QzGroupedBackground", 0xFFF2F2F7, 0xFF1C1C1E}, {"QzGray5Brush", 0xFFE5E5EA, 0xFF3A3A3C},
    {"QzGray6Brush", 0xFFF2F2F7, 0xFF2C2C2E},        {"QzCardBrush", 0xFFFFFFFF, 0xFF2C2C2E},
    {"QzPanelBrush", 0xE6FFFFFF, 0xE62C2C2E},        {"QzTextBrush", 0xFF111111, 0xFFF2F2F2},
    {"QzSoftHoverBrush", 0xFFD8D8DD, 0xFF48484A},    {"QzSoftDisabledBrush", 0xFFF2F2F7, 0xFF2C2C2E},
    {"QzHoverTintBrush", 0x14000000, 0x1FFFFFFF},    {"QzSideRoundBrush", 0xF2DCE6F2, 0xF23A3F48},
    {"QzSideRoundHoverBrush", 0xFFC8D8EC, 0xFF4A5260}, {"QzStatusBarBrush", 0xFFF0F0F0, 0xFF2C2C2E},
    {"QzMapCardBrush", 0xF5FFFFFF, 0xF52C2C2E},      {"QzRuleBrush", 0x33000000, 0x33FFFFFF},
    {"QzHairlineBrush", 0x1F000000, 0x1FFFFFFF},     {"QzOutlineBrush", 0x33808080, 0x4DA0A0A0},
    {"QzNoticeRedBrush", 0xFF8B0000, 0xFFFF7070},
};

// These keep one value in both appearances. The soft ones repeat a base colour at a low alpha:
// 0x1A is about a tenth and 0x33 a fifth.
const std::pair<const char*, QRgb> kFixedColours[] = {
    {"QzBlue", 0xFF1E78DC},          {"QzRed", 0xFFDC1E1E},          {"QzGreen", 0xFF1E963C},
    {"QzOrange", 0xFFF08C1E},        {"QzGray", 0xFF9E9E9E},         {"QzPurple", 0xFF8E44AD},
    {"QzBlueBrush", 0xFF1E78DC},     {"QzRedBrush", 0xFFDC1E1E},     {"QzGreenBrush", 0xFF1E963C},
    {"QzOrangeBrush", 0xFFF08C1E},   {"QzGrayBrush", 0xFF9E9E9E},    {"QzPurpleBrush", 0xFF8E44AD},
    {"QzBlueSoftBrush", 0x1A1E78DC}, {"QzRedSoftBrush", 0x33DC1E1E}, {"QzGreenSoftBrush", 0x1A1E963C},
};

// The system appearance, as the palette's window colour tells it.
void SetAppearance(bool dark) {
  QGuiApplication::setPalette(QPalette(dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xEF, 0xEF, 0xEF)));
  // Lets the palette change reach its listeners before the caller reads a colour.
  QCoreApplication::processEvents();
}

class StyleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAppearance(false); }
  void TearDown() override {
    CloseAll();
    ::unsetenv("TOVREL_THEME");
    // Follows the removal of the variable, since a forced appearance would win over the palette.
    SetAppearance(false);
  }

  // fromRgba keeps the alpha; the QColor constructor that takes a QRgb would make the translucent
  // keys opaque.
  static QColor Argb(QRgb value) { return QColor::fromRgba(value); }
  static QColor Read(const char* property) { return Qz::Instance().property(property).value<QColor>(); }

  // A button's background, sampled inside its padding, away from its text.
  static QColor ButtonPixel(QQuickWindow& window, const QImage& grab, const QString& name) {
    const QQuickItem* button = Find(window, name);
    // Samples 7 in from the left edge at half height. A missing button gives an invalid colour
    // instead of a null dereference.
    return button == nullptr ? QColor() : PixelAt(grab, PointIn(*button, 7, button->height() / 2));
  }
};

TEST_F(StyleTest, TheThemeKeysHoldTheirLightAndDarkValues) {
  const QMetaObject& meta = Qz::staticMetaObject;
  int themed = 0;
  // Starts after the inherited properties and counts the colours that can change. The 17 matches
  // the rows of kThemeKeys, so a new themed colour fails here until the number is raised, which is
  // the moment to add its row as well.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (property.typeId() == QMetaType::QColor && !property.isConstant()) ++themed;
  }
  EXPECT_EQ(themed, 17);
  for (const bool dark : {false, true}) {
    SetAppearance(dark);
    ASSERT_EQ(Qz::Instance().dark(), dark);
    for (const Key& key : kThemeKeys) {
      EXPECT_EQ(Read(key.Name), Argb(dark ? key.Dark : key.Light)) << key.Name << (dark ? " dark" : " light");
    }
    // Read again in the dark round, which shows that these do not move with the appearance.
    for (const auto& [name, value] : kFixedColours) EXPECT_EQ(Read(name), Argb(value)) << name;
  }
}

TEST_F(StyleTest, AWindowOnTheGroupedBackgroundFollowsTheAppearance) {
  for (const bool dark : {false, true}) {
    SetAppearance(dark);
    QQuickWindow& window = LoadQml(R"(import QtQuick
import Tovrel
Window { visible: true; width: 120; height: 80; color: Qz.QzGroupedBackground })");
    ExpectColour(PixelAt(Grab(window), {60, 40}), dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF2, 0xF2, 0xF7),
                 dark ? "dark" : "light");
    // Each round opens a window of its own, so this covers windows created in an appearance; a
    // switch under an open window is tested further down.
    CloseAll();
  }
}

TEST_F(StyleTest, TheEnvironmentForcesAnAppearance) {
  ::setenv("TOVREL_THEME", "dark", 1);
  Qz::Instance().Reevaluate();
  EXPECT_TRUE(Qz::Instance().dark());
  EXPECT_TRUE(ThemeInk::IsDark());
  SetAppearance(false);
  EXPECT_TRUE(Qz::Instance().dark()) << "a light palette does not undo the forced dark";
  ::setenv("TOVREL_THEME", "light", 1);
  // No Reevaluate is called here: the palette change makes the theme read the variable again, and
  // the forced light then wins over the dark palette.
  SetAppearance(true);
  EXPECT_FALSE(Qz::Instance().dark());
}

TEST_F(StyleTest, SwitchingToDarkRecoloursAnOpenPageAtOnce) {
  QQuickWindow& page = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  ExpectColour(PixelAt(Grab(page), {4, 4}), QColor(0xF2, 0xF2, 0xF7), "light background");
  EXPECT_EQ(Property(page, "plainText", "color").value<QColor>(), QColor(0x11, 0x11, 0x11));
  EXPECT_EQ(ThemeInk::TextColor(), QColor(0x11, 0x11, 0x11));

  SetAppearance(true);
  const QImage switched = Grab(page);
  ExpectColour(PixelAt(switched, {4, 4}), QColor(0x1C, 0x1C, 0x1E), "dark background");
  EXPECT_EQ(Property(page, "plainText", "color").value<QColor>(), QColor(0xF2, 0xF2, 0xF2));
  EXPECT_EQ(Property(page, "inkText", "color").value<QColor>(), QColor(0xF2, 0xF2, 0xF2));
  EXPECT_EQ(ThemeInk::TextColor(), QColor(0xF2, 0xF2, 0xF2));
  // One of the fixed colours, so it is the same after the switch.
  EXPECT_EQ(Property(page, "blueText", "color").value<QColor>(), QColor(0x1E, 0x78, 0xDC));

  QQuickWindow& fresh = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  // Compares whole images, so an item that kept a light colour shows up even if no line above
  // names it.
  EXPECT_TRUE(Grab(fresh) == switched) << "the switched page differs from one opened dark";
}

TEST_F(StyleTest, ButtonsOnALightCard) {
  QQuickWindow& page = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  const QImage grab = Grab(page);
  const QColor white(0xFF, 0xFF, 0xFF);
  const QColor blue(0x1E, 0x78, 0xDC);
  struct Case {
    const char* Button;
    QColor Expected;
  };
  // The expected background of each swatch over the white card. A tile's tint is blended: blue at
  // alpha 26 of 255 over white gives about (232, 241, 251). Under the pointer the three tiles
  // share one stronger blue tint whatever their own colour, and disabled ones share a grey. A link
  // has no background of its own, so the card shows through.
  const Case cases[] = {
      {"primary-rest", blue},
      {"primary-hover", QColor(53, 133, 224)},  // 0.9 of the blue over the white card
      {"primary-disabled", QColor(0x9E, 0x9E, 0x9E)},
      {"soft-rest", QColor(0xE5, 0xE5, 0xEA)},
      {"soft-hover", QColor(0xD8, 0xD8, 0xDD)},
      {"soft-disabled", QColor(0xF2, 0xF2, 0xF7)},
      {"tile-rest", Over(Argb(0x1A1E78DC), white)},
      {"tileOrange-rest", Over(Argb(0x1AF08C1E), white)},
      {"tileRed-rest", Over(Argb(0x33DC1E1E), white)},
      {"tile-hover", Over(Argb(0x331E78DC), white)},
      {"tileOrange-hover", Over(Argb(0x331E78DC), white)},
      {"tileRed-hover", Over(Argb(0x331E78DC), white)},
      {"tile-disabled", QColor(0xF2, 0xF2, 0xF7)},
      {"tileRed-disabled", QColor(0xF2, 0xF2, 0xF7)},
      {"link-rest", white},
      {"link-hover", white},
  };
  for (const Case& c : cases) ExpectColour(ButtonPixel(page, grab, c.Button), c.Expected, c.Button);

  const auto font = [&](const char* name) { return Property(page, name, "font").value<QFont>(); };
  const auto ink = [&](const char* name) { return Property(page, name, "foreground").value<QColor>(); };
  EXPECT_EQ(ink("primary-rest"), white);
  EXPECT_EQ(font("primary-rest").weight(), QFont::DemiBold);
  EXPECT_EQ(ink("tile-disabled"), QColor(0x9E, 0x9E, 0x9E));
  EXPECT_EQ(ink("tileOrange-disabled"), QColor(0x9E, 0x9E, 0x9E));
  // The disabled look is made by its colours and not by fading, so the greys above appear
  // undiluted.
  EXPECT_EQ(Find(page, "tile-disabled")->property("look").toMap().value("opacity").toDouble(), 1.0);
  EXPECT_EQ(ink("link-rest"), blue);
  EXPECT_FALSE(font("link-rest").underline());
  // The underline marks the hover, since the background stays as it was.
  EXPECT_TRUE(font("link-hover").underline());
}

TEST_F(StyleTest, ButtonsUnderThePointerAndOnADarkCard) {
  QQuickWindow& page = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  // Moves the pointer onto a resting button, which must then take the same colour as the
  // "primary-hover" swatch that shows this state without a pointer.
  Hover(page, *Find(page, "primary-rest"));
  ExpectColour(ButtonPixel(page, Grab(page), "primary-rest"), QColor(53, 133, 224), "primary under the pointer");
  CloseAll();

  SetAppearance(true);
  QQuickWindow& dark = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  const QImage grab = Grab(dark);
  ExpectColour(ButtonPixel(dark, grab, "soft-rest"), QColor(0x3A, 0x3A, 0x3C), "soft, dark");
  ExpectColour(ButtonPixel(dark, grab, "soft-hover"), QColor(0x48, 0x48, 0x4A), "soft under the pointer, dark");
  ExpectColour(ButtonPixel(dark, grab, "tile-disabled"), QColor(0x2C, 0x2C, 0x2E), "disabled tile, dark");
  EXPECT_EQ(Property(dark, "tile-disabled", "foreground").value<QColor>(), QColor(0x9E, 0x9E, 0x9E));
}

TEST_F(StyleTest, TextsUseTheJapaneseAndTheMonospacedFaces) {
  // Checked first because QFont::families() returns the names asked for and not the font in use;
  // the comparisons below would pass even on a machine without these fonts.
  const QStringList installed = QFontDatabase::families();
  for (const char* family : {"Noto Sans CJK JP", "Noto Sans Mono CJK JP"}) {
    ASSERT_TRUE(installed.contains(QString::fromLatin1(family)))
        << family << " is missing: install fonts-noto-cjk (scripts/setup)";
  }
  QQuickWindow& page = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  EXPECT_EQ(Property(page, "plainText", "font").value<QFont>().families(), QStringList{"Noto Sans CJK JP"});
  // Families are tried in order, so a character missing from the monospaced face falls to the
  // proportional one.
  EXPECT_EQ(Property(page, "monoText", "font").value<QFont>().families(),
            (QStringList{"Noto Sans Mono CJK JP", "Noto Sans CJK JP"}));
  EXPECT_EQ(Property(page, "h1Text", "font").value<QFont>().pixelSize(), 20);
  EXPECT_EQ(AppFonts::Ja().families(), QStringList{"Noto Sans CJK JP"});
  EXPECT_EQ(AppFonts::Mono().families(), (QStringList{"Noto Sans Mono CJK JP", "Noto Sans CJK JP"}));
}

TEST_F(StyleTest, EveryIconDrawsInTheGivenColour) {
  QStringList names;
  for (QDirIterator it(QStringLiteral(":/qt/qml/Tovrel/icons"), {QStringLiteral("*.svg")}); it.hasNext();) {
    // The icon names come from the embedded files, so cog.svg is tested as "mdi-cog". A new file
    // is drawn without further work here, but the count of 70 below has to follow.
    names << QStringLiteral("mdi-") + it.nextFileInfo().completeBaseName();
  }
  EXPECT_EQ(names.size(), 70);
  const QColor colour(0x1E, 0x96, 0x3C);
  for (const QString& name : names) {
    const QImage image = QzIcon::Render(name, 24, colour).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
    int drawn = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Skips pixels that are less than half opaque: on the smoothed edges so little alpha is
        // left that the colour may not come back exactly.
        if (pixel.alpha() < 128) continue;
        ++drawn;
        ExpectColour(pixel, colour, name.toStdString());
      }
    }
    // Guards against an icon that passes the colour check simply because it has no pixels to
    // compare.
    EXPECT_GT(drawn, 10) << name.toStdString() << " is blank";
  }
}

TEST_F(StyleTest, AnUnknownIconDrawsNothingAndWarnsOnce) {
  std::vector<std::string> lines;
  // Collects the console lines in a local vector and keeps the former sink for putting back.
  const support::ConsoleSink previous = support::SetConsoleSink([&](std::string_view line) { lines.emplace_back(line); });
  QQuickWindow& window = LoadQml(R"(import QtQuick
import Tovrel
Window { visible: true; width: 40; height: 40; color: "#FFFFFF"
    QzIcon { objectName: "icon"; name: "mdi-nothing"; color: "#000000"; size: 24 } })");
  const QImage grab = Grab(window);
  // Put back before the assertions, since one that fails leaves the test at once and the sink
  // would go on writing to a vector that is gone.
  support::SetConsoleSink(previous);
  for (int y = 0; y < 24; ++y) {
    // The icon sits at the window's origin, so these 24 x 24 pixels are the whole area it could
    // have drawn on.
    for (int x = 0; x < 24; ++x) ASSERT_EQ(grab.pixelColor(x, y), QColor(0xFF, 0xFF, 0xFF));
  }
  // Loading and grabbing together may give one warning, however often the icon is drawn.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[WARN] ")) << lines[0];
  EXPECT_NE(lines[0].find("mdi-nothing"), std::string::npos);
}

// Makes no comparison of its own; it saves the page in each appearance as a picture. The second
// page is loaded after the switch, so it is created dark.
TEST_F(StyleTest, SwatchScreenshotLightAndDark) {
  QQuickWindow& light = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  SaveScreenshot(light, QStringLiteral("swatch-light"));
  CloseAll();
  SetAppearance(true);
  QQuickWindow& dark = LoadTestWindow(QStringLiteral("SwatchPage.qml"));
  SaveScreenshot(dark, QStringLiteral("swatch-dark"));
}

}  // namespace
}  // namespace desktop::testing
