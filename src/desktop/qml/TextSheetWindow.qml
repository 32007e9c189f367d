import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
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

    Rectangle {
        id: header
        objectName: "header"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        implicitHeight: bar.implicitHeight + 16
        color: Qz.QzGray6Brush
        RowLayout {
            id: bar
            anchors { fill: parent; leftMargin: 12; topMargin: 8; rightMargin: 12; bottomMargin: 8 }
            QzButton {
                objectName: "save"
                classes: "link"
                text: "保存…"
                visible: vm.CanSave
                onClicked: vm.OnSave()
            }
            QzText {
                objectName: "heading"
                Layout.fillWidth: true
                text: vm.Heading
                font: Qz.styledFont(false, 14, Font.DemiBold)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            QzButton {
                objectName: "close"
                classes: "link"
                text: "閉じる"
                onClicked: window.close()
            }
        }
    }

    ScrollView {
        id: scroller
        objectName: "scroller"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 8 }
        // Shown whenever the text is larger than the box, not only while scrolling.
        ScrollBar.horizontal.objectName: "horizontalBar"
        ScrollBar.horizontal.policy: contentWidth > availableWidth ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.vertical.objectName: "verticalBar"
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        QzTextBox {
            id: textBox
            objectName: "textBox"
            text: vm.Text
            readOnly: vm.IsReadOnly
            wrapMode: TextEdit.NoWrap
            focus: true
            onTextChanged: if (text !== vm.Text) vm.Text = text
        }
    }
}
