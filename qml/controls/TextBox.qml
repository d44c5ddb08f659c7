import QtQuick
import QtQuick.Templates as T
import Zorv

// The labelled multi-line input of the forms: at most `most` characters, a surrogate pair
// counting as one; Tab moves on instead of typing a tab.
Column {
    id: box

    property string label
    property string hint
    property alias text: input.text
    property alias placeholder: input.placeholderText
    property int most: 2000
    property bool sensitive: false

    function takeFocus() {
        input.forceActiveFocus()
    }

    spacing: 6

    Text {
        textFormat: Text.PlainText
        text: box.label
        color: Theme.text
        font.family: Application.font.family
        font.pixelSize: Theme.textSize
        font.weight: Font.Medium
    }

    Flickable {
        id: scroller
        width: box.width
        height: 96
        contentHeight: input.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        T.TextArea.flickable: T.TextArea {
            id: input
            objectName: "textBox"
            implicitHeight: contentHeight + topPadding + bottomPadding
            leftPadding: 10
            rightPadding: 10
            topPadding: 8
            bottomPadding: 8
            color: Theme.text
            placeholderTextColor: Theme.muted
            selectionColor: Theme.accent
            selectedTextColor: Theme.textOnAccent
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            selectByMouse: true
            inputMethodHints: box.sensitive ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase : Qt.ImhNone
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap

            Accessible.name: box.label
            Accessible.description: box.hint

            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

            // Whatever goes beyond the cap, however it came, is removed as it arrives.
            onTextChanged: {
                const all = text
                let end = 0
                let characters = 0
                while (end < all.length && characters < box.most) {
                    const first = all.charCodeAt(end++)
                    if (first >= 0xD800 && first <= 0xDBFF && end < all.length) {
                        const second = all.charCodeAt(end)
                        if (second >= 0xDC00 && second <= 0xDFFF)
                            ++end
                    }
                    ++characters
                }
                if (end < all.length)
                    remove(end, length)
            }

            Text {
                x: input.leftPadding
                y: input.topPadding
                visible: input.text === "" && input.preeditText === ""
                textFormat: Text.PlainText
                text: input.placeholderText
                color: input.placeholderTextColor
                font: input.font
            }

            background: Rectangle {
                radius: Theme.radius
                color: Theme.inset
                border.width: 1
                border.color: input.activeFocus ? Theme.accentText : Theme.lineStrong
            }
        }
    }

    Text {
        width: box.width
        visible: text !== ""
        textFormat: Text.PlainText
        text: box.hint
        color: Theme.muted
        font.pixelSize: Theme.smallSize
        wrapMode: Text.WordWrap
    }
}
