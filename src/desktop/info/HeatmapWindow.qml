import QtQuick
import Tovrel

// The heat-map window: the item's heading and its image, fitted.
Window {
    id: window
    width: 900
    height: 700
    title: vm.Heading
    color: Qz.QzGroupedBackground

    Image {
        objectName: "image"
        anchors.fill: parent
        anchors.margins: 12
        fillMode: Image.PreserveAspectFit
        source: vm.ImageSource
    }
}
