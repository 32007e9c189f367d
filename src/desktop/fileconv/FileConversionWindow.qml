import QtQuick
import QtQuick.Layouts
import Tovrel

// The file conversion window: its header with "閉じる" over the screen.
Window {
    id: window
    width: 860
    height: 900
    minimumWidth: 720
    minimumHeight: 520
    title: vm.Heading
    color: Qz.QzGroupedBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        HeaderBar {
            Layout.fillWidth: true
            heading: vm.Heading
            leadingVisible: false
            trailingText: "閉じる"
            trailingName: "close"
            onTrailingClicked: window.close()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            QzText {
                objectName: "screenName"
                anchors.centerIn: parent
                text: vm.Heading
                variant: "h1"
            }
        }
    }
}
