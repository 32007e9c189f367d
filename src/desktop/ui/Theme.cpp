/*
 * Decides between light and dark, serves colours and fonts to match, and tells listeners when the
 * decision changes. A value forced by the environment wins over the palette, both at construction
 * and whenever the event filter sees the palette change. Qz keeps only the flag and its theme
 * getters search the table on each read, so one darkChanged is enough to refresh the bindings.
 * ThemeInk listens to that signal and keeps its own copy of the colour, so it also works without
 * an application object.
 */
#include "desktop/ui/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace desktop {

namespace {

// Key must equal a getter's name letter for letter, since the getters look themselves up by it.
// Colours are 0xAARRGGBB: 0x33000000 is black with alpha 51 of 255, one fifth opaque.
struct ThemeEntry {
  const char* Key;
  QRgb Light;
  QRgb Dark;
};

constexpr ThemeEntry kThemeEntries[] = {
    {"QzGroupedBackground", 0xFFF2F2F7, 0xFF1C1C1E},
    {"QzGray5Brush", 0xFFE5E5EA, 0xFF3A3A3C},
    {"QzGray6Brush", 0xFFF2F2F7, 0xFF2C2C2E},
    {"QzCardBrush", 0xFFFFFFFF, 0xFF2C2C2E},
    {"QzPanelBrush", 0xE6FFFFFF, 0xE62C2C2E},
    {"QzTextBrush", 0xFF111111, 0xFFF2F2F2},
    {"QzSoftHoverBrush", 0xFFD8D8DD, 0xFF48484A},
    {"QzSoftDisabledBrush", 0xFFF2F2F7, 0xFF2C2C2E},
    {"QzHoverTintBrush", 0x14000000, 0x1FFFFFFF},
    {"QzSideRoundBrush", 0xF2DCE6F2, 0xF23A3F48},
    {"QzSideRoundHoverBrush", 0xFFC8D8EC, 0xFF4A5260},
    {"QzStatusBarBrush", 0xFFF0F0F0, 0xFF2C2C2E},
    {"QzMapCardBrush", 0xF5FFFFFF, 0xF52C2C2E},
    {"QzRuleBrush", 0x33000000, 0x33FFFFFF},
    {"QzHairlineBrush", 0x1F000000, 0x1FFFFFFF},
    {"QzOutlineBrush", 0x33808080, 0x4DA0A0A0},
    {"QzNoticeRedBrush", 0xFF8B0000, 0xFFFF7070},
};

constexpr const char* kJaFamily = "Noto Sans CJK JP";
constexpr const char* kMonoFamily = "Noto Sans Mono CJK JP";

// The appearance TOVREL_THEME forces, if any.
std::optional<bool> ForcedDark() {
  // The match is exact: an unset variable and a value such as "Dark" both leave the choice to the
  // palette.
  const char* value = std::getenv("TOVREL_THEME");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text == "dark") return true;
  if (text == "light") return false;
  return std::nullopt;
}

bool PaletteIsDark() {
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Null until the first Ensure, and never deleted after that.
ThemeInk* sharedInk = nullptr;

}  // namespace

Qz::Qz() {
  dark_ = ForcedDark().value_or(PaletteIsDark());
  qApp->installEventFilter(this);
}

Qz& Qz::Instance() {
  // Owned by the application object, so it goes with it.
  static Qz* instance = nullptr;
  if (instance == nullptr) {
    instance = new Qz();
    instance->setParent(qApp);
    // Clears the pointer when the application deletes its child, so a later application object
    // gets a fresh Qz instead of a dangling one.
    QObject::connect(instance, &QObject::destroyed, [] { instance = nullptr; });
  }
  return *instance;
}

void Qz::Reevaluate() {
  const bool dark = ForcedDark().value_or(PaletteIsDark());
  // Without this test each palette change would make every bound colour be read again, even when
  // the appearance stays the same.
  if (dark == dark_) return;
  dark_ = dark;
  emit darkChanged();
}

bool Qz::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object also sees events bound for other objects, so the receiver
  // is checked as well as the type. The event is passed on, not consumed.
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) Reevaluate();
  return QObject::eventFilter(watched, event);
}

QColor Qz::ThemeColour(const char* key, bool dark) {
  for (const ThemeEntry& entry : kThemeEntries) {
    // fromRgba keeps the alpha byte; fromRgb would turn the translucent entries opaque.
    if (std::strcmp(entry.Key, key) == 0) return QColor::fromRgba(dark ? entry.Dark : entry.Light);
  }
  return {};
}

QFont Qz::QzJaFont() { return AppFonts::Ja(); }
QFont Qz::QzMonoFont() { return AppFonts::Mono(); }

QFont Qz::styledFont(bool mono, int pixelSize, int weight, bool underline) {
  QFont font = mono ? AppFonts::Mono() : AppFonts::Ja();
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setUnderline(underline);
  return font;
}

// `#name` makes the key from the getter's own name, so QzTextBrush() calls Pick("QzTextBrush"). A
// getter without a table row still compiles and returns an invalid colour, so a new colour needs
// its row, its declaration in the header and its line here.
#define TOVREL_THEME_GETTER(name) \
  QColor Qz::name() const { return Pick(#name); }
TOVREL_THEME_GETTER(QzGroupedBackground)
TOVREL_THEME_GETTER(QzGray5Brush)
TOVREL_THEME_GETTER(QzGray6Brush)
TOVREL_THEME_GETTER(QzCardBrush)
TOVREL_THEME_GETTER(QzPanelBrush)
TOVREL_THEME_GETTER(QzTextBrush)
TOVREL_THEME_GETTER(QzSoftHoverBrush)
TOVREL_THEME_GETTER(QzSoftDisabledBrush)
TOVREL_THEME_GETTER(QzHoverTintBrush)
TOVREL_THEME_GETTER(QzSideRoundBrush)
TOVREL_THEME_GETTER(QzSideRoundHoverBrush)
TOVREL_THEME_GETTER(QzStatusBarBrush)
TOVREL_THEME_GETTER(QzMapCardBrush)
TOVREL_THEME_GETTER(QzRuleBrush)
TOVREL_THEME_GETTER(QzHairlineBrush)
TOVREL_THEME_GETTER(QzOutlineBrush)
TOVREL_THEME_GETTER(QzNoticeRedBrush)
#undef TOVREL_THEME_GETTER

ThemeInk& ThemeInk::TextBrush() {
  Ensure();
  return *sharedInk;
}

// Works in two steps that may happen in different calls. The first call creates the ink, in the
// light colour if no application exists; the first call that finds a QGuiApplication subscribes it
// to the theme.
void ThemeInk::Ensure() {
  if (sharedInk == nullptr) {
    // Lives as long as the program: callers may hold it past the
    // application object.
    sharedInk = new ThemeInk();
    Apply();
  }
  if (!sharedInk->subscribed_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    sharedInk->subscribed_ = true;
    Qz& qz = Qz::Instance();
    QObject::connect(&qz, &Qz::darkChanged, sharedInk, &ThemeInk::Apply);
    // The ink outlives Qz. Dropping the flag lets the next Ensure subscribe to the Qz of a new
    // application; until then the ink keeps its last colour.
    QObject::connect(&qz, &QObject::destroyed, sharedInk, [] { sharedInk->subscribed_ = false; });
    Apply();
  }
}

void ThemeInk::Apply() {
  if (sharedInk == nullptr) return;
  const QColor colour = QColor::fromRgb(IsDark() ? 0xFFF2F2F2 : 0xFF111111);
  // A new ink holds an invalid colour, so its first Apply always gets past this test.
  if (colour == sharedInk->color_) return;
  sharedInk->color_ = colour;
  emit sharedInk->colorChanged();
}

bool ThemeInk::IsDark() {
  // The cast is tested first because Qz::Instance needs an application with a palette; a null or
  // console-only application counts as light.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && Qz::Instance().dark();
}

namespace AppFonts {

QFont Ja() {
  QFont font;
  font.setFamilies({QString::fromLatin1(kJaFamily)});
  return font;
}

QFont Mono() {
  QFont font;
  font.setFamilies({QString::fromLatin1(kMonoFamily), QString::fromLatin1(kJaFamily)});
  // Guides the choice of a substitute when the named families are not installed.
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace AppFonts

}  // namespace desktop
