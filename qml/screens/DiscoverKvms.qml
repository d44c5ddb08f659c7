import QtQuick
import Zorv

// The search of this PC's private networks, or of a typed subnet, range or address, for KVMs
// and server controllers. It only proposes an address to the add box: nothing is signed in to
// or added from here. Every value is the search view's; every action one of its calls.
Dialog {
    id: box

    required property DiscoveryView discovery

    title: Words.discoverKvms
    width: parent ? Math.min(640, parent.width - 24) : 640

    onAboutToShow: discovery.prepare()
    onAboutToHide: discovery.stop()
    onClosed: discovery.closed()

    Column {
        id: column
        width: box.availableWidth
        spacing: 14

        Flickable {
            id: scrolled
            objectName: "discoveryContents"
            width: parent.width
            height: Math.min(contents.height,
                             Math.max(100, (box.parent ? box.parent.height : 800) - 56 - 36 - 24 - 28 - status.height
                                      - Theme.controlHeight))
            contentHeight: contents.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: contents
                width: scrolled.width
                spacing: 12

                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: Words.discoveryHint
                    color: Theme.muted
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.WordWrap
                }

                Repeater {
                    model: box.discovery.networks

                    Check {
                        required property var modelData
                        required property int index
                        objectName: "discoveryNetwork"
                        width: contents.width
                        enabled: !box.discovery.busy
                        checked: modelData.selected
                        text: Words.discoveryNetwork.arg(modelData.label).arg(modelData.cidr).arg(modelData.hostCount)
                        onToggled: box.discovery.selectNetwork(index, checked)
                    }
                }

                Text {
                    width: parent.width
                    visible: box.discovery.networks.length === 0
                    textFormat: Text.PlainText
                    text: Words.discoveryNoNetworks
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.WordWrap
                }

                Field {
                    id: scope
                    objectName: "discoveryScope"
                    width: parent.width
                    enabled: !box.discovery.busy
                    label: Words.discoveryScope
                    placeholder: "192.168.1.0/24"
                    text: box.discovery.manualScope
                    onEdited: box.discovery.manualScope = text
                    onAccepted: box.discovery.start(false)
                }

                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: Words.discoveryScopeHint
                    color: Theme.muted
                    font.pixelSize: Theme.smallSize
                    wrapMode: Text.WordWrap
                }

                Text {
                    objectName: "discoveryProblem"
                    width: parent.width
                    visible: text !== ""
                    textFormat: Text.PlainText
                    text: box.discovery.problem
                    color: Theme.bad
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.WordWrap
                }

                Text {
                    objectName: "discoveryConfirmation"
                    width: parent.width
                    visible: box.discovery.confirmationNeeded
                    textFormat: Text.PlainText
                    text: Words.discoveryConfirm.arg(box.discovery.planned)
                    color: Theme.text
                    font.pixelSize: Theme.textSize
                    wrapMode: Text.WordWrap
                }

                Text {
                    width: parent.width
                    visible: box.discovery.count > 0
                    textFormat: Text.PlainText
                    text: Words.discoveryFound.arg(box.discovery.count)
                    color: Theme.text
                    font.pixelSize: Theme.headingSize
                    font.weight: Font.DemiBold
                }

                ListView {
                    id: results
                    objectName: "discoveryResults"
                    width: parent.width
                    height: Math.min(contentHeight, 220)
                    visible: box.discovery.count > 0
                    model: box.discovery
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    spacing: 8

                    delegate: Rectangle {
                        id: result

                        required property int index
                        required property string address
                        required property string family
                        required property bool encrypted

                        width: results.width
                        height: 76
                        radius: Theme.radius
                        color: Theme.inset
                        border.color: Theme.line

                        Column {
                            x: 10
                            y: 10
                            width: result.width - choose.width - 30
                            spacing: 4

                            Text {
                                objectName: "discoveryAddress"
                                width: parent.width
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: result.address
                                color: Theme.text
                                font.pixelSize: Theme.textSize
                            }

                            Text {
                                width: parent.width
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: result.family === "kvmd" ? Words.discoveryKvmd
                                    : result.family === "jetkvm" ? Words.discoveryJetKvm
                                    : result.family === "redfish" ? Words.discoveryRedfish : ""
                                color: Theme.muted
                                font.pixelSize: Theme.smallSize
                            }

                            Text {
                                width: parent.width
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: result.encrypted ? Words.discoveryCheckAgain : Words.discoveryPlainHttp
                                color: Theme.muted
                                font.pixelSize: Theme.smallSize
                            }
                        }

                        Button {
                            id: choose
                            objectName: "discoveryChoose"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: box.discovery.active
                            text: Words.discoveryUseAddress
                            onClicked: box.discovery.choose(result.index)
                        }
                    }
                }
            }
        }

        Text {
            id: status
            objectName: "discoveryStatus"
            width: parent.width
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Theme.smallSize
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: {
                const discovery = box.discovery
                if (discovery.busy)
                    return Words.discoveryProgress.arg(discovery.completed).arg(discovery.total).arg(discovery.count)
                if (discovery.state === "complete")
                    return Words.discoveryComplete.arg(discovery.count)
                if (discovery.state === "failed")
                    return Words.discoveryFailed
                if (discovery.state === "stopped")
                    return Words.discoveryStopped.arg(discovery.completed).arg(discovery.total)
                return Words.discoveryReady
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "discoveryClose"
                text: Words.close
                onClicked: box.close()
            }

            Button {
                objectName: "discoveryStop"
                visible: box.discovery.busy
                text: Words.stop
                onClicked: box.discovery.stop()
            }

            Button {
                objectName: "discoveryStart"
                visible: !box.discovery.busy
                enabled: box.discovery.active
                primary: true
                text: box.discovery.confirmationNeeded ? Words.discoverySearchConfirmed.arg(box.discovery.planned)
                                                       : Words.discoverySearch
                onClicked: box.discovery.start(box.discovery.confirmationNeeded)
            }
        }
    }
}
