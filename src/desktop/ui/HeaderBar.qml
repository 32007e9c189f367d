import QtQuick
import QtQuick.Layouts
import Tovrel

// The bar atop the dialogs: a "link" button at the start, the heading
// centred at weight 600, and an optional "link" button at the end.
Rectangle {
    id: bar
    property string heading
    property string leadingText
    property string leadingName
    property bool leadingVisible: true
    property string trailingText
    property string trailingName
    signal leadingClicked()
    signal trailingClicked()

    objectName: "header"
    implicitHeight: row.implicitHeight + 16
    color: Qz.QzGray6Brush

    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 12; topMargin: 8; rightMargin: 12; bottomMargin: 8 }
        QzButton {
            objectName: bar.leadingName
            classes: "link"
            text: bar.leadingText
            visible: bar.leadingVisible
            onClicked: bar.leadingClicked()
        }
        QzText {
            objectName: "heading"
            Layout.fillWidth: true
            text: bar.heading
            font: Qz.styledFont(false, 14, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        QzButton {
            objectName: bar.trailingName
            classes: "link"
            text: bar.trailingText
            visible: bar.trailingText !== ""
            onClicked: bar.trailingClicked()
        }
    }
}
