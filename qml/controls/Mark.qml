import QtQuick
import QtQuick.Window

// The program's brand picture, rasterised at the pixel size it is shown at.
Item {
    property real size: 22

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        source: "qrc:/zorv/brand/mark.svg"
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectFit
    }
}
