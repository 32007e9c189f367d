import QtQuick
import Tovrel

// A box in one of the program's variants: "card", "card-outline", "panel",
// "strip", "section", "badge". Its children sit inside its padding.
Item {
    id: root
    property string variant: "card"
    default property alias content: inner.data
    readonly property var look: ({
        "card": { bg: Qz.QzCardBrush, radius: 12, ph: 14, pv: 14, shadow: true },
        "card-outline": { bg: Qz.QzCardBrush, radius: 12, ph: 14, pv: 14, border: Qz.QzOutlineBrush },
        "panel": { bg: Qz.QzPanelBrush, radius: 12, ph: 12, pv: 12 },
        "strip": { bg: Qz.QzGray6Brush, radius: 6, ph: 8, pv: 8 },
        "section": { bg: Qz.QzCardBrush, radius: 10, ph: 14, pv: 10 },
        "badge": { bg: Qz.QzBlueSoftBrush, radius: 4, ph: 6, pv: 2 }
    })[variant] || { bg: "transparent", radius: 0, ph: 0, pv: 0 }
    property real horizontalPadding: look.ph
    property real verticalPadding: look.pv
    property alias color: face.color

    implicitWidth: inner.childrenRect.width + 2 * horizontalPadding
    implicitHeight: inner.childrenRect.height + 2 * verticalPadding

    // The shadow "0 2 6 0 #1A000000" as a few offset translucent rounded
    // rectangles: the software renderer has no blur.
    Repeater {
        model: root.look.shadow ? 3 : 0
        Rectangle {
            required property int index
            x: -index
            y: 2 - index
            width: root.width + 2 * index
            height: root.height + 2 * index
            radius: face.radius + index
            color: Qt.rgba(0, 0, 0, 0.1 / (index + 1.5))
        }
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: root.look.radius
        color: root.look.bg
        border.width: root.look.border !== undefined ? 1 : 0
        border.color: root.look.border !== undefined ? root.look.border : "transparent"
    }
    Item {
        id: inner
        x: root.horizontalPadding
        y: root.verticalPadding
        width: Math.max(0, root.width - 2 * root.horizontalPadding)
        height: Math.max(0, root.height - 2 * root.verticalPadding)
    }
}
