import QtQuick
import Zorv
import "icon_paths.js" as IconPaths

// One line icon of a fixed set, by name: lines on a 24 by 24 grid, stroked 2 units wide with
// round ends and no fill, scaled to size. A name the set does not hold draws nothing. The lines
// are stroked when the icon is first shown, at the pixel size it is shown at.
LineDrawing {
    id: icon

    property string name
    property real size: 14
    // The set, by name (one table for every icon).
    readonly property var paths: IconPaths.paths

    // The path of the icon named, or the empty path.
    path: Object.prototype.hasOwnProperty.call(paths, name) ? paths[name] : ""
    color: Theme.text
    grid: 24
    lineWidth: 2
    implicitWidth: size
    implicitHeight: size
}
