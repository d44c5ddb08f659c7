import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "wallWindow"

    // The window's view objects, handed in by the window factory as it makes the window.
    property QtObject wall
    property QtObject session
    property QtObject workspaces
    property QtObject actions
    property QtObject control
    property QtObject about
    property QtObject look
    property QtObject settings
    width: 1280
    height: 800
    visible: true
    title: "Zorv"
    color: "#1b1d22"
}
