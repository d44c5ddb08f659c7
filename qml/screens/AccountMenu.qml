pragma ComponentBehavior: Bound
import QtQuick
import Zorv

// The account panel under the bar's last button: who is signed in and where, the window's
// source, the ways to all sources, the saved workspaces and the app lock, and last the way
// out (signing out, or on this PC's own wall the way to a Zorv server).
Panel {
    id: menu

    // The window's session view.
    required property QtObject session
    property bool lockAvailable: false
    property bool appLocked: false
    property bool workspacesAvailable: false

    readonly property bool ownWall: session !== null && session.ownWall
    readonly property bool choosesSource: session !== null && session.canChooseSource
    readonly property string roleWords: {
        const role = ownWall || session === null ? "" : session.role
        return role === "admin" ? Words.admin
             : role === "operator" ? Words.operator
             : role === "viewer" ? Words.viewer
             : role === "display" ? Words.aScreenOnTheWall
             : ""
    }

    widest: Math.max(236, browse.implicitWidth, workspaces.implicitWidth, lock.implicitWidth)
    first: choice.visible ? choice
         : browse.visible ? browse
         : workspaces.visible ? workspaces
         : lock.visible ? lock
         : signOut.visible ? signOut
         : connect.visible ? connect
         : null

    Connections {
        target: menu.session
        ignoreUnknownSignals: true
        function onChanged() {
            if (menu.session.stage !== "wall")
                menu.close()
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 1

        Text {
            objectName: "accountWho"
            width: parent.width
            textFormat: Text.PlainText
            text: menu.ownWall ? Words.thisPc : menu.session !== null ? menu.session.account : ""
            color: Theme.text
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            objectName: "accountRole"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            text: menu.roleWords
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
            elide: Text.ElideRight
        }
        Text {
            objectName: "accountWhere"
            width: parent.width
            textFormat: Text.PlainText
            text: menu.ownWall ? Words.thisPcsOwnWall : Words.atTheZorv.arg(menu.session !== null ? menu.session.address : "")
            wrapMode: menu.ownWall ? Text.WordWrap : Text.WrapAnywhere
            color: Theme.muted
            font.family: Application.font.family
            font.pixelSize: Theme.textSize
        }
    }

    Panel.Divider {}

    Column {
        width: parent ? parent.width : 0
        visible: menu.choosesSource
        spacing: 5

        Panel.Heading {
            text: qsTr("Source for this window")
        }
        Choice {
            id: choice
            objectName: "sourceChoice"
            width: parent.width
            visible: menu.choosesSource
            hint: qsTr("Source for this window")
            arrowsStep: true
            choices: menu.session !== null ? menu.session.sources.map(entry => ({ value: entry.value, label: entry.label })) : []
            value: menu.session !== null ? menu.session.source : ""
            onPicked: value => {
                menu.close()
                menu.session.chooseSource(value)
            }
        }
    }

    Panel.Row {
        id: browse
        objectName: "browseSources"
        visible: menu.choosesSource
        symbol: "search"
        text: qsTr("Browse all sources\u2026")
        key: "Ctrl+Shift+S"
        onClicked: menu.pick("sources", true)
    }

    Panel.Row {
        id: workspaces
        objectName: "savedWorkspaces"
        visible: menu.workspacesAvailable
        symbol: "archive"
        text: qsTr("Saved workspaces\u2026")
        key: "Ctrl+Shift+W"
        onClicked: menu.pick("workspaces", true)
    }

    Panel.Row {
        id: lock
        objectName: "lockRow"
        visible: menu.lockAvailable
        symbol: "lock"
        text: menu.appLocked ? qsTr("Unlock Zorv") : qsTr("Lock Zorv")
        key: "Ctrl+L"
        onClicked: menu.pick("lock", true)
    }

    Panel.Divider {
        visible: menu.choosesSource || menu.workspacesAvailable || menu.lockAvailable
    }

    Panel.Row {
        id: signOut
        objectName: "signOut"
        visible: !menu.ownWall
        symbol: "logOut"
        text: Words.signOut
        onClicked: {
            menu.close()
            menu.session.signOut()
        }
    }

    Panel.Row {
        id: connect
        objectName: "connectToAServer"
        visible: menu.ownWall
        symbol: "enter"
        text: Words.connectToAZorvServer
        onClicked: {
            menu.close()
            menu.session.anotherServer()
        }
    }
}
