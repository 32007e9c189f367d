import QtQuick
import QtQuick.Layouts
import Tovrel

// The About dialog: 440 wide, as high as its content, not resizable.
Window {
    id: window
    // The content with its margins of 24 above and below.
    readonly property int fixedHeight: Math.ceil(content.implicitHeight) + 48
    width: 440
    height: fixedHeight
    minimumWidth: 440
    maximumWidth: 440
    minimumHeight: fixedHeight
    maximumHeight: fixedHeight
    title: vm.Heading
    color: Qz.QzGroupedBackground

    Connections {
        target: vm
        function onCloseRequested() { window.close() }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

    ColumnLayout {
        id: content
        x: 28
        y: 24
        width: window.width - 56
        spacing: 6

        Row {
            spacing: 14
            Image {
                objectName: "icon"
                source: "AppIcon.png"
                width: 64
                height: 64
                sourceSize: Qt.size(64, 64)
            }
            QzText {
                objectName: "appName"
                anchors.verticalCenter: parent.verticalCenter
                text: vm.AppName
                font: Qz.styledFont(false, 26, Font.Bold)
            }
        }
        QzText {
            objectName: "versionLine"
            text: vm.VersionLine
        }
        QzText {
            objectName: "description"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "日本の測地系（東京測地系〜JGD2024・地震時／セミダイナミック／定常時の補正）を変換するデスクトップ版。"
        }
        Column {
            spacing: 6
            Repeater {
                model: vm.Links
                QzText {
                    required property var modelData
                    required property int index
                    objectName: "link"
                    text: modelData.label
                    color: Qz.QzBlueBrush
                    font: Qz.styledFont(false, 14, Font.Normal, true)
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.AllButtons
                        cursorShape: Qt.PointingHandCursor
                        onPressed: vm.OnLinkPressed(parent.index)
                    }
                }
            }
        }
        QzText {
            objectName: "editionLine"
            Layout.fillWidth: true
            Layout.topMargin: 8
            variant: "caption"
            wrapMode: Text.Wrap
            text: vm.EditionLine
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            QzButton {
                objectName: "settings"
                classes: "btn-soft"
                text: "設定…"
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                onClicked: vm.OnSettings()
            }
            Item { Layout.fillWidth: true }
            QzButton {
                objectName: "close"
                classes: "btn-soft"
                text: "閉じる"
                leftPadding: 18
                rightPadding: 18
                topPadding: 8
                bottomPadding: 8
                onClicked: window.close()
            }
        }
    }
}
