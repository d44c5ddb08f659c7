import QtQuick
import Zorv

// A thin mark at the right edge of a scrolling view: where one is in it, and that there is
// more than is seen. It stands on the view itself, over the content, and does not scroll.
Rectangle {
    required property Flickable flickable

    parent: flickable
    visible: flickable.contentHeight > flickable.height + 1
    x: flickable.width - width
    y: flickable.visibleArea.yPosition * flickable.height
    width: 3
    height: Math.max(16, flickable.visibleArea.heightRatio * flickable.height)
    radius: 1.5
    color: Theme.lineStrong
}
