import QtQuick
import Tovrel

// A read-only text that can be selected and copied; its own rule gives it
// the theme's text colour ("mono" for the monospaced face).
TextEdit {
    property string variant: ""

    readOnly: true
    selectByMouse: true
    color: Qz.QzTextBrush
    selectedTextColor: "#FFFFFF"
    selectionColor: Qz.QzBlue
    font: Qz.styledFont(variant === "mono", 14, Font.Normal)
}
