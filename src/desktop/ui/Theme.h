#pragma once
// The desktop program's colours and fonts. `Qz` is the one object the QML
// layouts read them from: the theme colours follow the light or dark
// appearance while the program runs, the fixed colours never change.
// `ThemeInk` is the text colour for C++ code that hands a colour to a view;
// `AppFonts` the two font families for code that builds fonts itself.
//
// The appearance is dark when the application palette's window colour has
// a lightness below 128, evaluated again on every palette change;
// TOVREL_THEME=light or dark forces one.

#include <QColor>
#include <QFont>
#include <QObject>

namespace desktop {

#define TOVREL_THEME_COLOUR(name) \
  Q_PROPERTY(QColor name READ name NOTIFY darkChanged) \
 public: \
  QColor name() const; \
 private:

#define TOVREL_FIXED_COLOUR(name, argb)                           \
  Q_PROPERTY(QColor name READ name CONSTANT)                      \
 public:                                                          \
  static QColor name() { return QColor::fromRgba(argb); }         \
 private:

class Qz final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(QFont QzJaFont READ QzJaFont CONSTANT)
  Q_PROPERTY(QFont QzMonoFont READ QzMonoFont CONSTANT)
  TOVREL_THEME_COLOUR(QzGroupedBackground)
  TOVREL_THEME_COLOUR(QzGray5Brush)
  TOVREL_THEME_COLOUR(QzGray6Brush)
  TOVREL_THEME_COLOUR(QzCardBrush)
  TOVREL_THEME_COLOUR(QzPanelBrush)
  TOVREL_THEME_COLOUR(QzTextBrush)
  TOVREL_THEME_COLOUR(QzSoftHoverBrush)
  TOVREL_THEME_COLOUR(QzSoftDisabledBrush)
  TOVREL_THEME_COLOUR(QzHoverTintBrush)
  TOVREL_THEME_COLOUR(QzSideRoundBrush)
  TOVREL_THEME_COLOUR(QzSideRoundHoverBrush)
  TOVREL_THEME_COLOUR(QzStatusBarBrush)
  TOVREL_THEME_COLOUR(QzMapCardBrush)
  TOVREL_THEME_COLOUR(QzRuleBrush)
  TOVREL_THEME_COLOUR(QzHairlineBrush)
  TOVREL_THEME_COLOUR(QzOutlineBrush)
  TOVREL_THEME_COLOUR(QzNoticeRedBrush)
  TOVREL_FIXED_COLOUR(QzBlue, 0xFF1E78DC)
  TOVREL_FIXED_COLOUR(QzRed, 0xFFDC1E1E)
  TOVREL_FIXED_COLOUR(QzGreen, 0xFF1E963C)
  TOVREL_FIXED_COLOUR(QzOrange, 0xFFF08C1E)
  TOVREL_FIXED_COLOUR(QzGray, 0xFF9E9E9E)
  TOVREL_FIXED_COLOUR(QzPurple, 0xFF8E44AD)
  TOVREL_FIXED_COLOUR(QzBlueBrush, 0xFF1E78DC)
  TOVREL_FIXED_COLOUR(QzRedBrush, 0xFFDC1E1E)
  TOVREL_FIXED_COLOUR(QzGreenBrush, 0xFF1E963C)
  TOVREL_FIXED_COLOUR(QzOrangeBrush, 0xFFF08C1E)
  TOVREL_FIXED_COLOUR(QzGrayBrush, 0xFF9E9E9E)
  TOVREL_FIXED_COLOUR(QzPurpleBrush, 0xFF8E44AD)
  TOVREL_FIXED_COLOUR(QzBlueSoftBrush, 0x1A1E78DC)
  TOVREL_FIXED_COLOUR(QzRedSoftBrush, 0x33DC1E1E)
  TOVREL_FIXED_COLOUR(QzGreenSoftBrush, 0x1A1E963C)

 public:
  // The one instance; needs the application object. It watches the
  // application's palette from its first use on.
  static Qz& Instance();

  bool dark() const { return dark_; }
  static QFont QzJaFont();
  static QFont QzMonoFont();
  // The Japanese or the monospaced face at a size and weight, for QML, whose
  // font type cannot name a second family.
  Q_INVOKABLE static QFont styledFont(bool mono, int pixelSize, int weight, bool underline = false);

  // Decides the appearance again (the palette or TOVREL_THEME changed).
  void Reevaluate();

  // A theme colour by its key ("QzTextBrush") in the given appearance;
  // invalid for an unknown key.
  static QColor ThemeColour(const char* key, bool dark);

 signals:
  void darkChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Qz();
  QColor Pick(const char* key) const { return ThemeColour(key, dark_); }
  bool dark_ = false;
};

#undef TOVREL_THEME_COLOUR
#undef TOVREL_FIXED_COLOUR

// The theme's text colour for C++ callers: #111111 light, #F2F2F2 dark.
class ThemeInk final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color NOTIFY colorChanged)

 public:
  QColor color() const { return color_; }

  // The shared ink, created and brought up to date first (Ensure).
  static ThemeInk& TextBrush();
  static QColor TextColor() { return TextBrush().color(); }
  // Creates the ink, and once an application exists follows its theme.
  static void Ensure();
  // Sets the colour for the current appearance.
  static void Apply();
  // Dark only when an application exists and its appearance is dark.
  static bool IsDark();

 signals:
  void colorChanged();

 private:
  ThemeInk() = default;
  QColor color_;
  bool subscribed_ = false;
};

namespace AppFonts {
// "Noto Sans CJK JP".
QFont Ja();
// "Noto Sans Mono CJK JP", then "Noto Sans CJK JP" for what it lacks.
QFont Mono();
}  // namespace AppFonts

}  // namespace desktop
