import QtQuick
import QtQuick.Shapes
import Zorv
import "icon_paths.js" as IconPaths

// One line icon of a fixed set, by name: lines on a 24 by 24 grid, stroked 2 units wide with
// round ends and no fill, scaled to size. A name the set does not hold draws nothing.
Item {
    id: icon

    property string name
    property color color: Theme.text
    property real size: 14
    // The set, by name (one table for every icon).
    readonly property var paths: IconPaths.paths

    // The path of the icon named, or the empty path.
    readonly property string path: Object.prototype.hasOwnProperty.call(paths, name) ? paths[name] : ""

    implicitWidth: size
    implicitHeight: size

    // The lines are smoothed by drawing them multisampled into a layer of the icon's size. They
    // are made when the icon is first shown with a name of the set, and kept from then on: a
    // window holds hundreds of icons in boxes and menus that are not open.
    Loader {
        id: lines

        readonly property bool wanted: icon.visible && icon.size > 0 && icon.path !== ""

        active: wanted
        onWantedChanged: {
            if (wanted)
                active = true
        }
        Component.onCompleted: {
            if (wanted)
                active = true
        }

        sourceComponent: Item {
            width: icon.size
            height: icon.size
            visible: icon.size > 0 && icon.path !== ""
            layer.enabled: visible
            layer.samples: 4
            layer.smooth: true

            Shape {
                width: 24
                height: 24
                scale: icon.size / 24
                transformOrigin: Item.TopLeft

                ShapePath {
                    strokeColor: icon.color
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin

                    PathSvg {
                        path: icon.path
                    }
                }
            }
        }
    }
}
