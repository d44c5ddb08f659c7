import QtQuick
import Zorv

// The box that puts one KVM (or a server's management controller), one VNC server or the ticked
// virtual machines of a Proxmox VE host on this PC's wall: what to add, its address, its sign-in
// and its group, sent to the window's adding view, which has the program check and add it; a
// Proxmox's guests are listed to tick, and what came of it is shown under the lines. The box
// keeps one size whatever it says, and its search of the networks hands it addresses.
Dialog {
    id: box

    required property AddKvmView adding
    required property ActionsView actions
    property bool discoveryAllowed: true
    property int counted: 0
    property bool asking: false
    property Item typedInLast: null
    property string chosen: ""
    readonly property bool forAJetKvm: chosen !== "" && address.text === chosen
    property string what: "auto"
    readonly property bool forAVncServer: what === "vnc" || (what === "auto" && /^\s*vncs?:\/\//i.test(address.text))
    readonly property bool forProxmox: what === "proxmox"
    // The ticked guests: a guest's number to true, or false once ticked and unticked again.
    property var ticked: ({})
    // The password line still holds the password sent with the last device added, which the
    // next add sends again unless the user changes it (a Proxmox's token is its guests' own).
    property bool passwordKept: false
    // The last request added the ticked guests of the host listed: the host's address stays for
    // its other guests. A guest named by the address (its console's link) is added by a listing,
    // after which the address is emptied for the next one, as after a KVM.
    property bool addingTicked: false
    // A guest added is listed as on the wall, and its tick counts no more.
    readonly property var tickedFree: adding.guests.filter(guest => guest.taken === ""
                                                                     && ticked[String(guest.vmid)] === true)
                                                   .map(guest => Number(guest.vmid))
    readonly property bool someTicked: tickedFree.length > 0
    readonly property bool unsaved: opened && (address.text !== "" || user.text !== "" || password.text !== ""
                                               || group.text !== "")

    // The shares of the window's height (see the heights under the lines). The room said
    // under the lines is kept at what a list of guests would need, so the box has one size.
    readonly property real windowHeight: parent ? parent.height : 700
    readonly property real lineHeight: saying.height
    readonly property real guestsHeight: Math.max(48, Math.min(192, windowHeight - 400))
    readonly property real outcomeHeight: Math.max(2 * lineHeight, Math.min(4 * lineHeight, windowHeight - 500))
    readonly property real proxmoxSaid: 3 * lineHeight + guestsHeight + Theme.controlHeight + outcomeHeight
    readonly property real together: Math.max(60 + 14 + proxmoxSaid,
                                              Math.min(windowHeight - 24 - 56 - 36 - 14 - Theme.controlHeight,
                                                       typed.height + 14 + proxmoxSaid))
    // For a Proxmox the lines, its guests, the button that adds the ticked ones and what came of
    // it (the certificate to trust among it) stand one under the other in one pane that scrolls,
    // each of them whole; of KVMs and VNC servers what came of it stands under the lines.
    readonly property real linesHeight: forProxmox ? together
                                                   : Math.min(typed.height, together - 14 - 4 * lineHeight)

    function typedAddress() {
        if (what === "vnc" && !/^\s*vncs?[:\/]/i.test(address.text))
            return "vnc://" + address.text.trim()
        return address.text
    }

    function typedUser() {
        return forAJetKvm || forAVncServer ? "" : user.text
    }

    // Another kind to add keeps what it shares with the last (the address and the group), and
    // clears the rest with what came of the last: a password typed for one kind of device is
    // not sent to another, and a VNC server has no user name.
    function kindChanged(from, to) {
        if (from === "proxmox" || to === "proxmox" || to === "vnc")
            user.text = ""
        adding.lineClearing(password.text)
        password.text = ""
        adding.forgetWhatWasSaid()
    }

    function submit() {
        password.conceal()
        if (adding.busy)
            return
        if (forProxmox) {
            ticked = ({})
            addingTicked = false
            adding.listGuests(address.text, user.text, password.text, group.text)
            return
        }
        adding.add(typedAddress(), typedUser(), password.text, group.text)
    }

    // Lists again, trusting the certificate the refusal showed.
    function trustShown() {
        password.conceal()
        if (adding.busy || adding.shownCertificate === "")
            return
        ticked = ({})
        addingTicked = false
        adding.listGuestsTrusting(address.text, user.text, password.text, group.text)
    }

    function addTicked() {
        password.conceal()
        const numbers = tickedFree
        if (!adding.busy && numbers.length > 0) {
            addingTicked = true
            adding.addGuests(address.text, user.text, password.text, group.text, numbers)
        }
    }

    function tick(vmid, on) {
        const next = Object.assign({}, ticked)
        next[vmid] = on
        ticked = next
    }

    function guestLine(guest) {
        let line = guest.vmid + " · " + guest.name + " · "
        if (guest.taken !== "")
            return line + guest.taken
        line += guest.node
        if (guest.status !== "")
            line += " · " + guest.status
        return line
    }

    function guestsSaid() {
        let first = Words.guestsListedHere
        if (adding.listed)
            first = adding.guests.length > 1 ? Words.guestsToTick.arg(adding.guests.length)
                  : adding.guests.length === 1 ? Words.oneGuestToTick : Words.noGuestSeen
        if (adding.listed && adding.containers > 0)
            return first + " " + (adding.containers === 1 ? Words.oneContainerNotListed
                                                          : Words.containersNotListed.arg(adding.containers))
        return first
    }

    function keepBoth() {
        password.conceal()
        if (!adding.busy)
            adding.addKeepingBoth(typedAddress(), typedUser(), password.text, group.text)
    }

    function useInstead() {
        if (adding.busy || adding.useInstead === "")
            return
        address.text = adding.useInstead
        submit()
    }

    // The yes to a VNC server that answered unencrypted where https:// was typed: its vnc://
    // address is typed in its place and added, with the password typed.
    function useVncUnencrypted() {
        password.conceal()
        if (adding.busy || adding.unencryptedVnc === "")
            return
        address.text = adding.unencryptedVnc
        submit()
    }

    // The yes to plain HTTP where nothing usable answered over HTTPS: the http:// address offered
    // is typed in its place and added, with the password typed.
    function usePlainHttp() {
        password.conceal()
        if (adding.busy || adding.plainHttp === "")
            return
        address.text = adding.plainHttp
        submit()
    }

    // A Proxmox VE host answered where a KVM was looked for: its virtual machines are listed at
    // its address, with an API token typed for them.
    function addProxmoxGuests() {
        if (adding.busy || adding.proxmoxAt === "")
            return
        const at = adding.proxmoxAt
        kindChanged(what, "proxmox")
        what = "proxmox"
        ticked = ({})
        address.text = at
        user.takeFocus()
    }

    function bringIntoSight(line) {
        if (!line.hasKeyboard)
            return
        typedInLast = line
        show(line)
    }

    // Scrolls the lines' pane by the least that shows the whole item, or its top where it is
    // taller than the pane.
    function show(item) {
        typed.forceLayout()
        pane.forceLayout()
        const top = item.mapToItem(pane, 0, 0).y
        const bottom = top + item.height
        if (top < lines.contentY)
            lines.contentY = Math.max(0, top)
        else if (bottom > lines.contentY + lines.height)
            lines.contentY = Math.max(0, Math.min(top, bottom - lines.height))
    }

    // Whatever in the pane the keyboard comes to (a line, a guest's tick, a button of what came
    // of it) is brought whole into sight.
    Connections {
        target: box
        function onKeysAtChanged() {
            for (let at = box.keysAt; at; at = at.parent) {
                if (at === pane)
                    return box.show(box.keysAt)
            }
        }
    }

    // What came of a Proxmox's listing or run stands in the pane, under the guests: once it is
    // over, it is brought into sight.
    function showOutcome() {
        outcomeLines.forceLayout()
        proxmoxPart.forceLayout()
        if (forProxmox && !adding.busy && outcomeLines.height > 0)
            show(outcome)
    }

    title: Words.addAKvm
    width: parent ? Math.min(520, parent.width - 24) : 520
    canClose: !adding.busy
    closesBeside: !adding.busy

    onDiscoveryAllowedChanged: {
        if (!discoveryAllowed)
            discoveryBox.close()
    }
    onAboutToShow: adding.reset()
    onOpened: address.takeFocus()
    onAboutToHide: discoveryBox.close()
    onClosed: {
        discoveryBox.close()
        address.text = ""
        user.text = ""
        adding.lineClearing(password.text)
        password.text = ""
        passwordKept = false
        group.text = ""
        chosen = ""
        what = "auto"
        ticked = ({})
        addingTicked = false
        lines.contentY = 0
        outcome.contentY = 0
        adding.closed()
    }

    // The search of this box's window, and the box that shows it.
    readonly property DiscoveryView discovering: DiscoveryView {
        objectName: "discoveryView"
        active: discoveryBox.visible && box.visible && box.discoveryAllowed && !box.adding.busy

        onAddressChosen: (found, family) => {
            if (box.what !== "auto")
                box.kindChanged(box.what, "auto")
            box.what = "auto"
            address.text = found
            box.chosen = family === "jetkvm" ? found : ""
            discoveryBox.close()
            password.takeFocus()
        }
    }

    DiscoverKvms {
        id: discoveryBox
        objectName: "discoverKvms"
        discovery: box.discovering
    }

    inTitle: Button {
        objectName: "discoverKvmOpen"
        enabled: box.discoveryAllowed && !box.adding.busy
        text: Words.discoverKvms
        onClicked: discoveryBox.open()
    }

    Connections {
        target: box.adding

        function onChanged() {
            const adding = box.adding
            // The next KVM is typed with the same sign-in and group. A Proxmox's address stays
            // after its ticked guests, as its guests listed stay: the lines of those added say
            // they are on the wall now.
            if (adding.count > box.counted && !(box.forProxmox && box.addingTicked)) {
                address.text = ""
                box.passwordKept = password.text !== ""
                address.takeFocus()
            } else if (box.asking && !adding.busy && box.typedInLast !== null) {
                box.typedInLast.takeFocus()
            }
            if (adding.busy !== box.asking) {
                outcome.contentY = 0
                if (!adding.busy)
                    Qt.callLater(box.showOutcome)
            }
            box.counted = adding.count
            box.asking = adding.busy
        }

        function onCloseAsked() {
            box.close()
        }

        function onAddedAsItClosed(said, certificate) {
            let text = said
            if (certificate !== "") {
                text = Words.oneThenAnother.replace("%2", () => Words.rememberedSha256.arg(certificate))
                text = text.replace("%1", () => said)
            }
            box.actions.tellWhenSeen(text, true)
        }
    }

    FontMetrics {
        id: saying
        font.pixelSize: Theme.textSize
    }

    Column {
        width: box.availableWidth
        spacing: 14

        Flickable {
            id: lines
            objectName: "kvmLines"
            width: parent.width
            height: box.linesHeight
            contentHeight: pane.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: pane
                width: lines.width
                spacing: 14

                Column {
                    id: typed
                    width: lines.width
                    spacing: 14

                    Column {
                        width: parent.width
                        spacing: 6

                        Text {
                            textFormat: Text.PlainText
                            text: Words.whatToAdd
                            color: Theme.text
                            font.pixelSize: Theme.textSize
                            font.weight: Font.Medium
                        }

                        Choice {
                            objectName: "kvmWhat"
                            width: parent.width
                            enabled: !box.adding.busy
                            hint: Words.whatToAdd
                            choices: [
                                { value: "auto", label: Words.kvmsAndServers },
                                { value: "vnc", label: Words.vncServers },
                                { value: "proxmox", label: Words.proxmoxGuests }
                            ]
                            value: box.what
                            onPicked: chosenValue => {
                                if (chosenValue !== box.what)
                                    box.kindChanged(box.what, chosenValue)
                                box.what = chosenValue
                                box.ticked = ({})
                            }
                        }
                    }

                    Field {
                        id: address
                        objectName: "kvmAddress"
                        width: parent.width
                        enabled: !box.adding.busy
                        label: Words.address
                        placeholder: "192.168.1.20"
                        onAccepted: password.takeFocus()
                        onHasKeyboardChanged: box.bringIntoSight(address)
                    }

                    Item {
                        id: hintPlace
                        objectName: "kvmAddressHintPlace"

                        readonly property var hints: [Words.addressOfAKvmHint, Words.addressOfAVncServerHint,
                                                      Words.addressOfAProxmoxHint]
                        property real tallest: 0

                        function measure() {
                            let greatest = 0
                            for (let at = 0; at < measured.count; ++at) {
                                const item = measured.itemAt(at)
                                if (item !== null)
                                    greatest = Math.max(greatest, item.implicitHeight)
                            }
                            tallest = greatest
                        }

                        width: parent.width
                        height: Math.max(tallest, hint.implicitHeight)

                        Text {
                            id: hint
                            objectName: "kvmAddressHint"
                            textFormat: Text.PlainText
                            width: parent.width
                            text: box.forProxmox ? Words.addressOfAProxmoxHint
                                                 : box.forAVncServer ? Words.addressOfAVncServerHint : Words.addressOfAKvmHint
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }

                        Repeater {
                            id: measured
                            model: hintPlace.hints
                            onItemAdded: hintPlace.measure()
                            onItemRemoved: hintPlace.measure()

                            Text {
                                required property string modelData
                                objectName: "kvmAddressHintMeasure"
                                visible: false
                                textFormat: Text.PlainText
                                width: hintPlace.width
                                text: modelData
                                font.pixelSize: Theme.smallSize
                                wrapMode: Text.WordWrap
                                onImplicitHeightChanged: hintPlace.measure()
                            }
                        }
                    }

                    Field {
                        id: user
                        objectName: "kvmUser"
                        width: parent.width
                        visible: !box.forAJetKvm
                        enabled: !box.adding.busy && !box.forAVncServer
                        opacity: enabled ? 1 : 0.5
                        label: box.forProxmox ? Words.apiTokenId : Words.userName
                        placeholder: box.forProxmox ? "user@pve!wall" : "admin"
                        onAccepted: password.takeFocus()
                        onHasKeyboardChanged: box.bringIntoSight(user)
                    }

                    Field {
                        id: password
                        objectName: "kvmPassword"
                        width: parent.width
                        enabled: !box.adding.busy
                        label: box.forProxmox ? Words.apiTokenSecret : Words.password
                        secret: true
                        onAccepted: box.submit()
                        onHasKeyboardChanged: box.bringIntoSight(password)
                        onTextChanged: box.passwordKept = false
                    }

                    Text {
                        objectName: "kvmdTwoFactorNote"
                        width: parent.width
                        visible: !box.forProxmox && !box.forAVncServer
                        textFormat: Text.PlainText
                        text: Words.kvmdTwoFactorNote
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }

                    Field {
                        id: group
                        objectName: "kvmGroup"
                        width: parent.width
                        enabled: !box.adding.busy
                        label: Words.group
                        placeholder: Words.none
                        onAccepted: box.submit()
                        onHasKeyboardChanged: box.bringIntoSight(group)
                    }

                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: Words.groupHint
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }

                    Text {
                        objectName: "kvmCertificateRemembered"
                        width: parent.width
                        textFormat: Text.PlainText
                        // A Proxmox host is given an API token, not a password.
                        text: box.forProxmox ? Words.itsCertificateIsRememberedForTheToken : Words.itsCertificateIsRemembered
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }
                }

                // A Proxmox's guests and the button that adds the ticked ones; what came of it
                // comes under them, in the pane too.
                Column {
                    id: proxmoxPart
                    width: lines.width
                    visible: box.forProxmox

                    Text {
                        objectName: "kvmGuestsSaid"
                        width: parent.width
                        textFormat: Text.PlainText
                        text: box.guestsSaid()
                        color: box.adding.listed ? Theme.text : Theme.muted
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }

                    ListView {
                        id: guestList
                        objectName: "kvmGuests"
                        width: parent.width
                        // As high as its lines, up to its share; nothing before a listing.
                        height: count === 0 ? 0 : Math.min(box.guestsHeight, Math.max(24, contentHeight))
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        spacing: 4
                        model: box.forProxmox ? box.adding.guests : []

                        delegate: Check {
                            id: guest
                            required property var modelData
                            required property int index
                            objectName: "kvmGuest" + modelData.vmid
                            width: guestList.width
                            enabled: !box.adding.busy && modelData.taken === ""
                            text: box.guestLine(modelData)
                            checked: box.ticked[String(modelData.vmid)] === true && modelData.taken === ""
                            onToggled: box.tick(String(modelData.vmid), checked)
                            // The line Tab comes to is brought into sight in the list, then in the pane.
                            onActiveFocusChanged: {
                                if (activeFocus) {
                                    guestList.positionViewAtIndex(index, ListView.Contain)
                                    box.show(guest)
                                }
                            }
                        }

                        ScrollMark {
                            objectName: "kvmGuestsMark"
                            flickable: guestList
                        }
                    }

                    Item {
                        width: parent.width
                        height: Theme.controlHeight

                        Button {
                            id: addTicked
                            objectName: "kvmAddTicked"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !box.adding.busy && box.adding.guests.length > 0 && box.someTicked
                            text: Words.addTheTicked
                            onClicked: box.addTicked()
                        }

                        Text {
                            objectName: "kvmChecking"
                            anchors.left: addTicked.right
                            anchors.leftMargin: 12
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: box.adding.busy ? Words.checking : ""
                            color: Theme.muted
                            font.pixelSize: Theme.textSize
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }

        ScrollMark {
            objectName: "kvmLinesMark"
            flickable: lines
        }

        Column {
            id: said
            objectName: "kvmSaid"
            width: parent.width
            height: box.together - 14 - box.linesHeight
            visible: !box.forProxmox

            Flickable {
                id: outcome
                objectName: "kvmOutcome"
                // For a Proxmox it stands whole in the pane, under the guests.
                parent: box.forProxmox ? proxmoxPart : said
                width: parent.width
                height: box.forProxmox ? outcomeLines.height : said.height
                interactive: !box.forProxmox
                contentHeight: outcomeLines.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: outcomeLines
                    width: outcome.width

                    // First, so that it is in sight above the sentence that names the certificate.
                    Button {
                        objectName: "kvmTrustShown"
                        visible: box.forProxmox && box.adding.shownCertificate !== "" && !box.adding.busy
                        text: Words.trustAndList
                        onClicked: box.trustShown()
                    }

                    Text {
                        id: problem
                        objectName: "kvmProblem"
                        width: parent.width
                        visible: text !== ""
                        textFormat: Text.PlainText
                        text: box.adding.problem
                        color: Theme.bad
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.WordWrap
                    }

                    Button {
                        objectName: "kvmKeepBoth"
                        visible: box.adding.mayKeepBoth && !box.adding.busy
                        text: Words.keepBoth
                        onClicked: box.keepBoth()
                    }

                    Button {
                        objectName: "kvmUseInstead"
                        visible: box.adding.useInstead !== "" && box.adding.problem !== "" && !box.adding.busy
                        text: Words.useInstead.arg(box.adding.useInstead)
                        onClicked: box.useInstead()
                    }

                    // The edit box's question before the same move, in its words.
                    Text {
                        objectName: "kvmUnencryptedThere"
                        width: parent.width
                        visible: box.adding.unencryptedVnc !== "" && box.adding.problem !== "" && !box.adding.busy
                        topPadding: 4
                        textFormat: Text.PlainText
                        text: Words.vncUnencryptedThereShowsNothing.replace("%1", () => box.adding.unencryptedVnc)
                        color: Theme.text
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }

                    Button {
                        objectName: "kvmUseVncUnencrypted"
                        visible: box.adding.unencryptedVnc !== "" && box.adding.problem !== "" && !box.adding.busy
                        text: Words.useVncUnencrypted
                        onClicked: box.useVncUnencrypted()
                    }

                    // The edit box's question before a KVM is spoken to over plain HTTP, in its words.
                    Text {
                        objectName: "kvmPlainHttpThere"
                        width: parent.width
                        visible: box.adding.plainHttp !== "" && box.adding.problem !== "" && !box.adding.busy
                        topPadding: 4
                        textFormat: Text.PlainText
                        text: Words.plainHttpThereShowsNothing.replace("%1", () => box.adding.plainHttp)
                        color: Theme.text
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }

                    Button {
                        objectName: "kvmUsePlainHttp"
                        visible: box.adding.plainHttp !== "" && box.adding.problem !== "" && !box.adding.busy
                        text: Words.usePlainHttp
                        onClicked: box.usePlainHttp()
                    }

                    Button {
                        objectName: "kvmAddProxmoxGuests"
                        visible: box.adding.proxmoxAt !== "" && box.adding.problem !== "" && !box.adding.busy
                        text: Words.proxmoxGuests
                        onClicked: box.addProxmoxGuests()
                    }

                    Text {
                        id: added
                        objectName: "kvmAdded"
                        width: parent.width
                        visible: text !== "" && (box.forProxmox || box.adding.problem === "")
                        textFormat: Text.PlainText
                        text: box.adding.busy && !box.forProxmox ? Words.checking : box.adding.added
                        color: box.adding.busy && !box.forProxmox ? Theme.muted : Theme.ok
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.WordWrap
                    }

                    Text {
                        objectName: "kvmCertificate"
                        width: parent.width
                        visible: added.visible && !box.adding.busy && box.adding.certificate !== ""
                        topPadding: 4
                        textFormat: Text.PlainText
                        text: Words.rememberedSha256.arg(box.adding.certificate)
                        color: Theme.muted
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WrapAnywhere
                    }

                    // Beside what was added, so that the next add sends it again only as meant.
                    Text {
                        objectName: "kvmPasswordKept"
                        width: parent.width
                        visible: added.visible && !box.adding.busy && box.passwordKept && !box.forProxmox
                        topPadding: 4
                        textFormat: Text.PlainText
                        text: Words.passwordKeptForTheNext
                        color: Theme.text
                        font.pixelSize: Theme.smallSize
                        wrapMode: Text.WordWrap
                    }
                }
            }

            ScrollMark {
                objectName: "kvmOutcomeMark"
                flickable: outcome
            }
        }

        Item {
            width: parent.width
            height: Theme.controlHeight

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    id: closing
                    objectName: "kvmClose"
                    text: box.adding.count > 0 && !box.adding.busy ? Words.done : Words.cancel
                    width: Math.ceil(Math.max(cancelWords.advanceWidth, doneWords.advanceWidth)) + leftPadding
                           + rightPadding
                    onClicked: {
                        if (box.adding.busy)
                            box.adding.giveUp()
                        else
                            box.close()
                    }

                    TextMetrics {
                        id: cancelWords
                        font: closing.font
                        text: Words.cancel
                    }
                    TextMetrics {
                        id: doneWords
                        font: closing.font
                        text: Words.done
                    }
                }

                Button {
                    id: adds
                    objectName: "kvmAdd"
                    primary: true
                    enabled: !box.adding.busy
                    text: box.forProxmox ? Words.listItsGuests : Words.checkAndAdd
                    width: Math.ceil(Math.max(checkWords.advanceWidth, listWords.advanceWidth)) + leftPadding
                           + rightPadding
                    onClicked: box.submit()

                    TextMetrics {
                        id: checkWords
                        font: adds.font
                        text: Words.checkAndAdd
                    }
                    TextMetrics {
                        id: listWords
                        font: adds.font
                        text: Words.listItsGuests
                    }
                }
            }
        }
    }
}
