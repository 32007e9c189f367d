import QtQuick
import QtQuick.Layouts
import Tovrel

// Every style class in every state on a card, for the style tests and for a
// person to look at.
Window {
    id: page
    width: 1240
    height: 900
    visible: true
    color: Qz.QzGroupedBackground
    title: "swatch"

    readonly property var buttons: [
        ["primary", "btn btn-primary"], ["green", "btn btn-green"], ["orange", "btn btn-orange"],
        ["red", "btn btn-red"], ["gray", "btn btn-gray"], ["soft", "btn-soft"], ["softBlue", "btn-soft-blue"],
        ["bordered", "btn-bordered"], ["plain", "plain"], ["link", "link"], ["chipZone", "chip-zone"],
        ["chipOff", "chip-off"], ["chipBlue", "chip-blue"], ["sideRound", "side-round"]
    ]
    readonly property var tiles: [
        ["tile", "tile"], ["tileGreen", "tile tile-green"], ["tileOrange", "tile tile-orange"],
        ["tileRed", "tile tile-red"]
    ]

    component ButtonRows: Column {
        property var rows: []
        spacing: 6
        Repeater {
            model: rows
            Row {
                required property var modelData
                spacing: 8
                QzText { width: 110; text: parent.modelData[1]; variant: "caption"; anchors.verticalCenter: parent.verticalCenter }
                Repeater {
                    model: ["rest", "hover", "disabled"]
                    QzButton {
                        required property string modelData
                        objectName: parent.modelData[0] + "-" + modelData
                        classes: parent.modelData[1]
                        text: "ボタン " + modelData
                        width: parent.modelData[1].indexOf("side-round") >= 0 ? 44 : 150
                        shownState: modelData === "hover" ? "hover" : ""
                        enabled: modelData !== "disabled"
                    }
                }
            }
        }
    }

    QzBorder {
        objectName: "card"
        variant: "card"
        x: 16
        y: 16
        width: page.width - 32
        height: page.height - 32

        Row {
            spacing: 24
            ButtonRows { rows: page.buttons }
            Column {
                spacing: 5
                ButtonRows { rows: page.tiles }
                QzText { objectName: "plainText"; text: "本文 text" }
                QzText { objectName: "h1Text"; variant: "h1"; text: "見出し h1" }
                QzText { variant: "h2"; text: "見出し h2" }
                QzText { variant: "caption"; text: "注記 caption" }
                QzText { objectName: "monoText"; variant: "mono"; text: "mono 0123456789 測地" }
                QzText { variant: "section-title"; text: "section-title" }
                QzText { objectName: "blueText"; text: "QzBlueBrush"; color: Qz.QzBlueBrush }
                QzText { objectName: "inkText"; text: "ThemeInk"; color: ThemeInk.color }
                QzSelectableText { text: "選択できる文 selectable" }
                Repeater {
                    model: ["card-outline", "panel", "strip", "section", "badge"]
                    QzBorder {
                        required property string modelData
                        variant: modelData
                        QzText { text: parent.parent.modelData }
                    }
                }
                Flow {
                    width: 360
                    spacing: 4
                    Repeater {
                        model: ["mdi-cog", "mdi-check", "mdi-map", "mdi-earth", "mdi-table", "mdi-pencil",
                                "mdi-numeric-3-circle", "mdi-folder-open-outline"]
                        QzIcon { required property string modelData; name: modelData; color: Qz.QzTextBrush }
                    }
                }
                QzTextBox { width: 300; height: 44; text: "mono text box\n二行目" }
            }
        }
    }
}
