import QtQuick
import Tovrel

// The least form of this screen: its name, centred, over its view model.
Item {
    property QtObject model

    QzText {
        objectName: "screenName"
        anchors.centerIn: parent
        text: "情報"
        variant: "h1"
    }
}
