import QtQuick
import Tovrel

// The settings window: the settings screen's name until its pages come.
Window {
    width: 720
    height: 640
    title: vm.Heading
    color: Qz.QzGroupedBackground

    QzText {
        objectName: "screenName"
        anchors.centerIn: parent
        text: vm.Heading
        variant: "h1"
    }
}
