import QtQuick
import QtQuick.Controls.Basic
import Tovrel

// A button in the program's style. `classes` names its style classes, as
// "btn btn-primary" or "tile tile-orange". The looks apply in a fixed order
// of classes, later ones winning; a state's look (under the pointer,
// disabled) wins over the look at rest. `shownState` shows a state without
// the pointer ("hover"), for pages that show every look at once.
Button {
    id: control
    property string classes: ""
    property string shownState: ""
    readonly property bool pointerOver: enabled && (hovered || shownState === "hover")
    readonly property var look: computeLook(classes.split(" "), pointerOver, enabled, Qz.dark)
    readonly property color foreground: look.fg

    function computeLook(names, over, enabled, dark) {
        const l = { bg: "transparent", fg: Qz.QzTextBrush, opacity: 1, underline: false, radius: 0,
                    ph: 6, pv: 4, weight: Font.Normal, size: 14, border: "transparent", w: 0, h: 0 };
        const has = name => names.indexOf(name) >= 0;
        const white = "#FFFFFFFF";
        // At rest, in the order of the classes.
        const rest = [
            ["btn", { radius: 10, ph: 14, pv: 10, weight: Font.DemiBold, fg: white }],
            ["btn-primary", { bg: Qz.QzBlueBrush }],
            ["btn-green", { bg: Qz.QzGreenBrush }],
            ["btn-orange", { bg: Qz.QzOrangeBrush }],
            ["btn-red", { bg: Qz.QzRedBrush }],
            ["btn-gray", { bg: Qz.QzGrayBrush }],
            ["btn-soft", { radius: 10, ph: 14, pv: 10, bg: Qz.QzGray5Brush, fg: Qz.QzTextBrush }],
            ["btn-soft-blue", { radius: 12, ph: 14, pv: 12, bg: Qz.QzBlueSoftBrush, fg: Qz.QzBlueBrush,
                                weight: Font.DemiBold }],
            ["btn-bordered", { radius: 8, ph: 10, pv: 5, bg: "#1AF08C1E", fg: Qz.QzOrangeBrush, size: 12 }],
            ["plain", { bg: "#00FFFFFF", ph: 2, pv: 2, fg: Qz.QzTextBrush }],
            ["link", { bg: "#00FFFFFF", ph: 4, pv: 2, fg: Qz.QzBlueBrush, size: 12 }],
            ["chip-zone", { bg: Qz.QzBlueBrush, fg: white, radius: 4, ph: 8, pv: 3, size: 12, weight: Font.Medium }],
            ["chip-off", { bg: Qz.QzRedSoftBrush, fg: Qz.QzRedBrush, radius: 6, ph: 12, pv: 5, size: 12,
                           weight: Font.DemiBold }],
            ["chip-blue", { bg: Qz.QzBlueBrush, fg: white, radius: 6, ph: 8, pv: 3, size: 12 }],
            ["side-round", { w: 44, h: 44, radius: 22, ph: 0, pv: 0, bg: Qz.QzSideRoundBrush, fg: Qz.QzTextBrush,
                             border: "#66506A8C" }],
            ["tile", { h: 72, radius: 10, ph: 6, pv: 6, bg: Qz.QzBlueSoftBrush, fg: Qz.QzBlueBrush }],
            ["tile-green", { bg: Qz.QzGreenSoftBrush, fg: Qz.QzGreenBrush }],
            ["tile-orange", { bg: "#1AF08C1E", fg: Qz.QzOrangeBrush }],
            ["tile-red", { bg: Qz.QzRedSoftBrush, fg: Qz.QzRedBrush }]
        ];
        // Under the pointer; tile-orange and tile-red have no look of their own.
        const hover = [
            ["btn", { fg: white, opacity: 0.9 }],
            ["btn-primary", { bg: Qz.QzBlueBrush }],
            ["btn-green", { bg: Qz.QzGreenBrush }],
            ["btn-orange", { bg: Qz.QzOrangeBrush }],
            ["btn-red", { bg: Qz.QzRedBrush }],
            ["btn-gray", { bg: Qz.QzGrayBrush }],
            ["btn-soft", { bg: Qz.QzSoftHoverBrush, fg: Qz.QzTextBrush }],
            ["btn-soft-blue", { bg: "#331E78DC", fg: Qz.QzBlueBrush }],
            ["btn-bordered", { bg: "#33F08C1E", fg: Qz.QzOrangeBrush }],
            ["plain", { bg: Qz.QzHoverTintBrush, fg: Qz.QzTextBrush }],
            ["link", { bg: "#00FFFFFF", fg: Qz.QzBlueBrush, underline: true }],
            ["chip-zone", { bg: "#FF1A5FB4", fg: white }],
            ["chip-off", { bg: "#55DC1E1E", fg: Qz.QzRedBrush }],
            ["chip-blue", { bg: "#FF1A5FB4", fg: white }],
            ["side-round", { bg: Qz.QzSideRoundHoverBrush, fg: Qz.QzTextBrush }],
            ["tile", { bg: "#331E78DC", fg: Qz.QzBlueBrush }],
            ["tile-green", { bg: "#331E963C", fg: Qz.QzGreenBrush }]
        ];
        const disabled = [
            ["btn", { bg: Qz.QzGrayBrush, fg: white, opacity: 1 }],
            ["btn-soft", { bg: Qz.QzSoftDisabledBrush, fg: Qz.QzTextBrush }],
            ["tile", { bg: Qz.QzGray6Brush, fg: Qz.QzGrayBrush, opacity: 1 }]
        ];
        const apply = rules => {
            for (const rule of rules) {
                if (has(rule[0])) Object.assign(l, rule[1]);
            }
        };
        apply(rest);
        if (!enabled) apply(disabled);
        else if (over) apply(hover);
        return l;
    }

    hoverEnabled: true
    leftPadding: look.ph
    rightPadding: look.ph
    topPadding: look.pv
    bottomPadding: look.pv
    implicitWidth: look.w > 0 ? look.w : Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: look.h > 0 ? look.h : Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    font: Qz.styledFont(false, look.size, look.weight, look.underline)

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.foreground
        opacity: control.look.opacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.look.radius
        color: control.look.bg
        opacity: control.look.opacity
        border.width: control.look.border !== "transparent" ? 1 : 0
        border.color: control.look.border
    }
}
