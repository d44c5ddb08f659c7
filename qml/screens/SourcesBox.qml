pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// Every saved source of the window as one tree: the sources, their groups and machines, each
// with its status line, narrowed by a search. A source or a machine picked opens in this
// window; a group picked folds or unfolds.
Dialog {
    id: box

    // The window's session view; null while the window is being made.
    required property QtObject session
    // Keys of folded source and group rows; replaced whole on every change.
    property var collapsed: ({})
    readonly property var rows: session !== null ? session.sourceTree : []
    readonly property string query: search.text.trim().toLocaleLowerCase()
    readonly property var shownRows: {
        const all = rows
        if (query !== "") {
            const kept = new Set()
            for (let i = 0; i < all.length; ++i) {
                const row = all[i]
                if (!String(row.label).toLocaleLowerCase().includes(query))
                    continue
                kept.add(row.key)
                if (row.parentKey !== undefined)
                    kept.add(row.parentKey)
                if (row.ancestorKey !== undefined)
                    kept.add(row.ancestorKey)
                if (row.depth === 0 || row.depth === 1) {
                    for (let j = i + 1; j < all.length && all[j].depth > row.depth; ++j)
                        kept.add(all[j].key)
                }
            }
            return all.filter(row => kept.has(row.key))
        }
        return all.filter(row => !(row.parentKey !== undefined && collapsed[row.parentKey] === true)
                                 && !(row.ancestorKey !== undefined && collapsed[row.ancestorKey] === true))
    }

    function toggle(key: string) {
        const next = Object.assign({}, collapsed)
        next[key] = next[key] !== true
        collapsed = next
    }

    title: qsTr("Sources")
    width: parent ? Math.min(620, parent.width - 24) : 620

    onOpened: search.forceActiveFocus()
    onClosed: search.text = ""

    Connections {
        target: box.session
        ignoreUnknownSignals: true
        function onSourcesChanged() {
            if (!box.session.canChooseSource) {
                box.collapsed = {}
                box.close()
            }
        }
    }

    Column {
        width: box.availableWidth
        spacing: 12

        Text {
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            text: qsTr("Browse all saved sources. Open a source or machine in this window; the other windows keep their own view.")
        }

        SearchField {
            id: search
            objectName: "sourceSearch"
            width: parent.width
            hint: qsTr("Find a source, group or machine")
            placeholderText: qsTr("Find a source, group or machine")
        }

        ListView {
            id: tree
            objectName: "sourceTree"
            width: parent.width
            height: Math.max(110, Math.min(420, box.parent ? box.parent.height - 280 : 420))
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            spacing: 3
            model: box.shownRows

            delegate: Item {
                id: row

                required property var modelData
                readonly property bool folded: box.collapsed[modelData.key] === true

                width: ListView.view.width
                height: 54

                Button {
                    objectName: "sourceExpand-" + row.modelData.key
                    x: row.modelData.depth * 18
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.modelData.depth === 0 || row.modelData.depth === 1
                    ghost: true
                    symbol: box.query === "" && row.folded ? "chevronRight" : "chevronDown"
                    hint: (row.folded ? qsTr("Expand %1") : qsTr("Collapse %1")).arg(row.modelData.label)
                    onClicked: box.toggle(row.modelData.key)
                }

                Button {
                    id: pick
                    objectName: "sourceRow-" + row.modelData.key
                    x: row.modelData.depth * 18 + 38
                    width: row.width - x
                    height: row.height
                    ghost: true
                    text: row.modelData.label
                    hint: row.modelData.status
                    checked: row.modelData.depth === 0 && box.session !== null && row.modelData.source === box.session.source
                    contentItem: Column {
                        spacing: 3

                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: row.modelData.label
                            elide: Text.ElideRight
                            color: Theme.text
                            font.family: Application.font.family
                            font.pixelSize: Theme.textSize
                            font.weight: row.modelData.depth === 0 ? Font.DemiBold : Font.Normal
                        }
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: row.modelData.status
                            elide: Text.ElideRight
                            color: Theme.muted
                            font.family: Application.font.family
                            font.pixelSize: Theme.textSize - 1
                        }
                    }
                    onClicked: {
                        if (row.modelData.depth === 1) {
                            box.toggle(row.modelData.key)
                        } else if (row.modelData.depth === 0) {
                            box.session.chooseSource(row.modelData.source)
                            box.close()
                        } else {
                            box.session.openMachine(row.modelData.scope, row.modelData.machine)
                            box.close()
                        }
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: tree.count === 0
                textFormat: Text.PlainText
                text: qsTr("No matching sources or machines")
                color: Theme.muted
                font.family: Application.font.family
                font.pixelSize: Theme.textSize
            }

            ScrollMark {
                flickable: tree
            }
        }

        Button {
            objectName: "connectToAnotherServer"
            text: qsTr("Connect to another server\u2026")
            onClicked: {
                box.session.chooseSource("connect")
                box.close()
            }
        }
    }
}
