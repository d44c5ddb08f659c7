import QtQuick
import Zorv

// The About box: the About blocks of the program's one model, scrolling where the window is
// too low for all of them.
Dialog {
    id: box

    required property AboutModel about

    title: Words.about
    width: parent ? Math.min(560, parent.width - 24) : 560
    onAboutToShow: box.about.readLibraries()

    Item {
        implicitWidth: box.availableWidth
        implicitHeight: lines.height

        Flickable {
            id: lines
            objectName: "aboutLines"
            width: parent.width + 12
            height: Math.min(blocks.height, (box.parent ? box.parent.height : 700) - 24 - box.implicitHeaderHeight
                                            - box.topPadding - box.bottomPadding)
            contentWidth: width
            contentHeight: blocks.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            AboutBlocks {
                id: blocks
                width: lines.width - 12
                about: box.about
            }
        }

        ScrollMark {
            flickable: lines
        }
    }
}
