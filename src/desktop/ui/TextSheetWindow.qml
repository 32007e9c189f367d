import QtQuick
import QtQuick.Controls.Basic
import Tovrel

// A long text under a heading bar: "保存…" (when the text may be saved),
// the heading, "閉じる"; the text in a monospaced box that scrolls both ways
// and never wraps.
Window {
    id: window
    width: 760
    height: 640
    minimumWidth: 420
    minimumHeight: 300
    title: vm.Heading
    color: Qz.QzGroupedBackground

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        heading: vm.Heading
        leadingText: "保存…"
        leadingName: "save"
        leadingVisible: vm.CanSave
        onLeadingClicked: vm.OnSave()
        trailingText: "閉じる"
        trailingName: "close"
        onTrailingClicked: window.close()
    }

    // An editable text in a text box; a read-only one as a list of lines,
    // which stays quick for a text of many megabytes.
    Loader {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 8 }
        sourceComponent: vm.IsReadOnly ? linesView : editor
        focus: true
    }

    Component {
        id: editor
        ScrollView {
            objectName: "scroller"
            // Shown whenever the text is larger than the box, not only while scrolling.
            ScrollBar.horizontal.objectName: "horizontalBar"
            ScrollBar.horizontal.policy: contentWidth > availableWidth ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.vertical.objectName: "verticalBar"
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            QzTextBox {
                objectName: "textBox"
                text: vm.Text
                wrapMode: TextEdit.NoWrap
                focus: true
                onTextChanged: if (text !== vm.Text) vm.Text = text
            }
        }
    }

    Component {
        id: linesView
        Rectangle {
            color: Qz.QzCardBrush
            border.width: 1
            border.color: Qz.QzOutlineBrush
            radius: 6

            FontMetrics {
                id: metrics
                font: Qz.styledFont(true, 12, Font.Normal)
            }
            ListView {
                id: list
                objectName: "lines"
                anchors { fill: parent; margins: 1 }
                clip: true
                model: vm.Lines
                topMargin: 6
                bottomMargin: 6
                contentWidth: Math.ceil(vm.Lines.MaxColumns * metrics.advanceWidth("0")) + 24
                flickableDirection: Flickable.HorizontalAndVerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.horizontal: ScrollBar {
                    objectName: "horizontalBar"
                    policy: list.contentWidth > list.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                ScrollBar.vertical: ScrollBar {
                    objectName: "verticalBar"
                    policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                delegate: Text {
                    required property string line
                    objectName: "line"
                    x: 8
                    text: line
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    color: Qz.QzTextBrush
                    font: metrics.font
                }
            }
        }
    }
}
