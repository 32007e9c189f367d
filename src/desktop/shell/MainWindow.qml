import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tovrel

// The main window: the in-window menus, the four screens behind a tab strip
// down the left edge, and the status bar with the credit and the notice.
// `vm` is the window's controller; `vm.Shell` its data context, which may be
// another object or none: every binding then falls back to a blank.
Window {
    id: window
    readonly property QtObject shell: vm.Shell
    width: 1180
    height: 800
    minimumWidth: 860
    minimumHeight: 600
    title: shell ? shell.Title : ""
    color: Qz.QzGroupedBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        MenuBar {
            id: winMenu
            objectName: "winMenu"
            Layout.fillWidth: true
            Menu {
                objectName: "menuFile"
                title: "ファイル"
                Action {
                    objectName: "menuFileConversion"
                    text: "ファイル変換…"
                    shortcut: "Ctrl+Shift+F"
                    onTriggered: vm.OnMenuFileConversion()
                }
                MenuSeparator {}
                Action {
                    objectName: "menuRevealData"
                    text: "保存先のフォルダを開く"
                    onTriggered: vm.OnMenuRevealDataFolder()
                }
                MenuSeparator {}
                Action {
                    objectName: "menuSettings"
                    text: "設定…"
                    shortcut: "Ctrl+,"
                    onTriggered: vm.OnMenuSettings()
                }
                MenuSeparator {}
                Action {
                    objectName: "winQuitItem"
                    text: "終了"
                    shortcut: "Ctrl+Q"
                    onTriggered: vm.Quit()
                }
            }
            Menu {
                objectName: "menuHelp"
                title: "ヘルプ"
                Action {
                    objectName: "menuCli"
                    text: "コマンドライン設定…"
                    onTriggered: vm.OnMenuCliCommand()
                }
                Action {
                    objectName: "menuMcp"
                    text: "MCP の設定…"
                    onTriggered: vm.OnMenuMcp()
                }
                MenuSeparator {}
                Action {
                    objectName: "menuAbout"
                    text: "Tovrel について"
                    onTriggered: vm.OnMenuAbout()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Column {
                objectName: "tabStrip"
                Layout.alignment: Qt.AlignTop
                Repeater {
                    model: [
                        { icon: "mdi-map", label: "地図" },
                        { icon: "mdi-swap-horizontal-circle-outline", label: "変換" },
                        { icon: "mdi-information-outline", label: "情報" },
                        { icon: "mdi-cog", label: "設定" }
                    ]
                    Item {
                        id: tab
                        required property var modelData
                        required property int index
                        readonly property bool selected: window.shell !== null && window.shell.SelectedTab === index
                        readonly property color ink: selected ? Qz.QzBlueBrush : Qz.QzTextBrush
                        objectName: "tab"
                        width: Math.max(96, header.implicitWidth + 20)
                        height: header.implicitHeight + 16

                        Column {
                            id: header
                            anchors.centerIn: parent
                            spacing: 2
                            QzIcon {
                                objectName: "tabIcon"
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 24
                                height: 24
                                size: 24
                                name: tab.modelData.icon
                                color: tab.ink
                            }
                            QzText {
                                objectName: "tabLabel"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: tab.modelData.label
                                color: tab.ink
                                font: Qz.styledFont(false, 13, Font.Normal)
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: vm.SelectTab(tab.index)
                        }
                    }
                }
            }

            StackLayout {
                objectName: "screens"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: window.shell ? window.shell.SelectedTab : 0
                MapView { objectName: "mapView"; model: window.shell ? window.shell.Map : null }
                ConversionView { objectName: "conversionView"; model: window.shell ? window.shell.Conversion : null }
                InfoView { objectName: "infoView"; model: window.shell ? window.shell.Info : null }
                SettingsView { objectName: "settingsView"; model: window.shell ? window.shell.SettingsVm : null }
            }
        }

        Rectangle {
            objectName: "statusBar"
            Layout.fillWidth: true
            implicitHeight: status.implicitHeight + 6
            color: Qz.QzStatusBarBrush
            Row {
                id: status
                x: 8
                y: 3
                spacing: 16
                QzText {
                    objectName: "creditText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: window.shell ? window.shell.ShortCredit : ""
                    font: Qz.styledFont(false, 12, Font.Normal)
                }
                QzText {
                    objectName: "noticeText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: window.shell ? window.shell.PublicSurveyNotice : ""
                    color: Qz.QzNoticeRedBrush
                    font: Qz.styledFont(false, 12, Font.Normal)
                }
            }
        }
    }
}
