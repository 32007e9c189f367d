import QtQuick
import Tovrel

// A text in the program's style: the theme's text colour and one of the
// variants "h1", "h2", "caption", "mono", "section-title" (or none).
Text {
    property string variant: ""

    color: Qz.QzTextBrush
    font: Qz.styledFont(variant === "mono",
                        variant === "h1" ? 20 : variant === "h2" ? 15 : variant === "caption" ? 12
                        : variant === "section-title" ? 13 : 14,
                        variant === "h1" || variant === "h2" || variant === "section-title" ? Font.DemiBold : Font.Normal)
    leftPadding: variant === "section-title" ? 4 : 0
    bottomPadding: variant === "section-title" ? 4 : 0
}
