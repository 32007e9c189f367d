import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tovrel

// The list picker: a header bar with the cancel link and the heading, then
// the sections, each an optional title over a box of items.
Window {
    id: window
    width: 420
    height: 560
    minimumWidth: 320
    minimumHeight: 300
    title: vm.Heading
    color: Qz.QzGroupedBackground

    Connections {
        target: vm
        function onCloseRequested() { window.close() }
    }

    HeaderBar {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        heading: vm.Heading
        leadingText: vm.CancelText
        leadingName: "cancel"
        onLeadingClicked: window.close()
    }

    ScrollView {
        objectName: "scroller"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: availableWidth

        Column {
            x: 12
            width: parent.width - 24
            topPadding: 12
            bottomPadding: 12

            Repeater {
                model: vm.Sections
                Column {
                    id: section
                    required property var modelData
                    required property int index
                    objectName: "section"
                    width: parent.width
                    bottomPadding: 14

                    QzText {
                        objectName: "sectionTitle"
                        variant: "section-title"
                        text: section.modelData.title
                        visible: section.modelData.hasTitle
                    }
                    QzBorder {
                        variant: "section"
                        horizontalPadding: 0
                        verticalPadding: 0
                        width: parent.width
                        Column {
                            width: section.width
                            Repeater {
                                model: section.modelData.items
                                QzButton {
                                    id: item
                                    required property var modelData
                                    required property int index
                                    objectName: "item"
                                    classes: "plain"
                                    width: parent.width
                                    leftPadding: 12
                                    rightPadding: 12
                                    topPadding: 9
                                    bottomPadding: 9
                                    onClicked: vm.OnItemClick(section.index, index)
                                    contentItem: RowLayout {
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 1
                                            QzText {
                                                objectName: "itemLabel"
                                                Layout.fillWidth: true
                                                text: item.modelData.label
                                                color: item.foreground
                                                elide: Text.ElideRight
                                            }
                                            QzText {
                                                objectName: "itemDetail"
                                                Layout.fillWidth: true
                                                variant: "caption"
                                                text: item.modelData.detail
                                                color: item.foreground
                                                visible: item.modelData.hasDetail
                                            }
                                        }
                                        QzIcon {
                                            objectName: "check"
                                            name: "mdi-check"
                                            size: 16
                                            color: Qz.QzBlueBrush
                                            visible: item.modelData.isSelected
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
