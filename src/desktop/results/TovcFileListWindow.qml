import QtQuick
import QtQuick.Controls.Basic
import Tovrel

// The files of a handed-over check or audit: a bar with the summary and the
// commands, the rows (number, name, format, verdict, reason), and a footer
// that says how to open a row. A double click on the list, or Enter in it,
// opens the selected row's file; Escape presses "閉じる".
Window {
    id: window
    width: 900
    height: 560
    minimumWidth: 520
    minimumHeight: 300
    title: vm.Title
    color: Qz.QzGroupedBackground

    Shortcut {
        sequence: "Escape"
        onActivated: closeButton.clicked()
    }

    Rectangle {
        id: header
        objectName: "header"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        implicitHeight: bar.implicitHeight + 16
        color: Qz.QzGray6Brush

        Row {
            id: bar
            x: 12
            y: 8
            width: parent.width - 24
            QzText {
                objectName: "summary"
                width: bar.width - openButton.width - recheckButton.width - closeButton.width - 24
                anchors.verticalCenter: parent.verticalCenter
                text: vm.Summary
                font: Qz.styledFont(false, 14, Font.DemiBold)
                wrapMode: Text.Wrap
            }
            // The buttons 8 apart from what precedes each.
            Item { width: 8; height: 1 }
            QzButton {
                id: openButton
                objectName: "openSelected"
                classes: "btn btn-soft"
                text: "ファイル変換の窓で開く"
                enabled: vm.CanOpenSelected
                onClicked: vm.OpenSelected()
            }
            Item { width: 8; height: 1 }
            QzButton {
                id: recheckButton
                objectName: "recheck"
                readonly property string tip: ".acrs を直したあと、選んだ行だけ読み直す"
                classes: "btn btn-soft"
                text: "点検し直す"
                enabled: vm.CanRecheck
                onClicked: vm.Recheck()
                ToolTip.text: tip
                ToolTip.visible: hovered
                ToolTip.delay: 500
            }
            Item { width: 8; height: 1 }
            QzButton {
                id: closeButton
                objectName: "close"
                classes: "btn btn-soft"
                text: "閉じる"
                onClicked: window.close()
            }
        }
    }

    QzText {
        id: footer
        objectName: "footer"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                  leftMargin: 12; rightMargin: 12; bottomMargin: 6 }
        text: "行をダブルクリック（または Enter）でファイル変換の窓に読み込みます。"
        wrapMode: Text.Wrap
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: footer.top
                  margins: 8; bottomMargin: 14 }
        color: Qz.QzCardBrush
        border.width: 1
        border.color: Qz.QzOutlineBrush
        radius: 6

        ListView {
            id: list
            objectName: "list"
            anchors { fill: parent; margins: 1 }
            clip: true
            focus: true
            model: vm.Rows
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            // The list and the view model select the same row, whichever moved.
            onCurrentIndexChanged: if (vm.Selected !== currentIndex) vm.Selected = currentIndex
            Connections {
                target: vm
                function onPropertyChanged(name) { if (name === "Selected") list.currentIndex = vm.Selected }
            }
            Keys.onReturnPressed: vm.OpenSelected()
            Keys.onEnterPressed: vm.OpenSelected()
            TapHandler {
                onDoubleTapped: vm.OpenSelected()
            }

            delegate: Rectangle {
                id: row
                required property var model
                required property int index
                // Columns of 40, one star, 80, 80 and two stars.
                readonly property real star: Math.max(0, (width - 16 - 200) / 3)
                objectName: "row"
                width: ListView.view.width
                implicitHeight: Math.max(cells.implicitHeight, 20) + 12
                color: ListView.isCurrentItem ? Qz.QzBlueSoftBrush : "transparent"

                TapHandler {
                    onTapped: {
                        list.forceActiveFocus()
                        vm.Selected = row.index
                    }
                }
                Row {
                    id: cells
                    x: 8
                    y: 6
                    QzText {
                        objectName: "number"
                        width: 40
                        variant: "mono"
                        text: row.model.number
                    }
                    QzText {
                        objectName: "name"
                        width: row.star
                        rightPadding: 8
                        text: row.model.name
                        elide: Text.ElideRight
                        HoverHandler { id: nameHover }
                        ToolTip.text: row.model.file
                        ToolTip.visible: nameHover.hovered && row.model.file !== ""
                        ToolTip.delay: 500
                    }
                    QzText {
                        objectName: "format"
                        width: 80
                        variant: "mono"
                        text: row.model.format
                        elide: Text.ElideRight
                    }
                    QzText {
                        objectName: "state"
                        width: 80
                        text: row.model.state
                        font: Qz.styledFont(false, 14, Font.DemiBold)
                    }
                    QzText {
                        objectName: "detail"
                        width: 2 * row.star
                        text: row.model.detail
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
