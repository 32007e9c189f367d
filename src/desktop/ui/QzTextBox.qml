import QtQuick
import QtQuick.Controls.Basic
import Tovrel

// A multi-line text box in the monospaced face ("mono"), in the theme's colours.
TextArea {
    color: Qz.QzTextBrush
    selectedTextColor: "#FFFFFF"
    selectionColor: Qz.QzBlue
    font: Qz.styledFont(true, 12, Font.Normal)
    selectByMouse: true
    background: Rectangle {
        color: Qz.QzCardBrush
        border.width: 1
        border.color: Qz.QzOutlineBrush
        radius: 6
    }
}
