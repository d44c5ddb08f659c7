import QtQuick
import QtQuick.Window

Window {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Zorv"
    color: "#1b1d22"
}
