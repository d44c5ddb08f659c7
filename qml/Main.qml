import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "wallWindow"

    // The window's view objects, handed in by the window factory as it makes the window.
    property QtObject wall
    width: 1280
    height: 800
    visible: true
    title: "Zorv"
    color: "#1b1d22"
}
