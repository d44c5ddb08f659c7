pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zorv

// The box in which one KVM of this PC's wall is changed, taken off the wall, or has the
// certificate it is known by set beside the one it shows now, to be trusted with a click. It
// shows what the window's edit view gives it and hands what is typed and clicked to that view;
// it keeps nothing of what was typed once it is closed, the password least of all. Exactly one
// of three stands in the place of its lines: the lines, the question before removal, or the
// two certificates. Its buttons keep their places and widths whatever happens, and once the
// KVM went it keeps its height, so that nothing comes to stand under the pointer unasked.
Dialog {
    id: box

    required property EditKvmView editing
    required property ActionsView actions

    // The question before removal stands in the place of the lines.
    property bool removing: false
    readonly property bool reviewing: editing.reviewed || editing.forReview
    readonly property bool differing: editing.differs
    readonly property bool comparing: reviewing || differing
    readonly property bool typing: !removing && !comparing
    readonly property bool unsaved: opened && typing
                                    && (name.text !== editing.name || address.text !== editing.address
                                        || user.text !== editing.user || password.text !== ""
                                        || group.text !== editing.group
                                        || noSignal.text !== minutesText(editing.noSignalMinutes)
                                        || unchanged.text !== minutesText(editing.unchangedMinutes))
    // What is shown is another KVM's certificate: no yes is taken to it.
    readonly property bool isAnothers: editing.presentedIsCalled !== ""
    readonly property bool offersAYes: ((editing.reviewed && !editing.same) || differing) && !isAnothers
    // The last asking was a yes; the yes at a new address is a saving with the lines.
    readonly property bool trusting: editing.asked === "trusting" || (differing && editing.asked === "saving")
    // What was asked last was asked from what stands here now.
    readonly property bool askedHere: comparing ? editing.asked === "looking" || trusting
                                    : removing ? editing.asked === "removing"
                                    : editing.asked === "saving" || editing.asked === "looking" || trusting
    property bool asking: false
    property Field typedInLast: null
    // The KVM went elsewhere, and what was being asked then is over.
    readonly property bool gone: editing.gone && !editing.busy
    property bool goneShown: false
    readonly property bool goneAtTheQuestion: goneShown && removing && !comparing
    property real heldHeight: 0
    readonly property real room: Math.max(60, (parent ? parent.height : 700) - 24 - 56 - 36
                                              - (said.visible ? said.height + 14 : 0) - 14 - Theme.controlHeight)
    readonly property string saidOfTheClear: editing.family === "vnc" ? Words.vncSpokenToInTheClear
                                             : editing.family === "jetkvm" ? Words.jetKvmSpokenToOverPlainHttp
                                                                           : Words.spokenToOverPlainHttp
    // What is said under the two certificates.
    readonly property string saidOfTheTwo: {
        const vnc = editing.family === "vnc"
        const noneOfItsOwn = editing.remembered === ""
        if (isAnothers)
            return fillIn(editing.presentedSaysSo ? Words.showsTheCertificateItSaysOf : Words.showsTheCertificateOf,
                          editing.presentedIsCalled)
        if (editing.onWindowsWord) {
            if (vnc)
                return noneOfItsOwn ? Words.vncYesMeansWindowsWord : Words.vncYesMeansWindowsWordNotItsCertificate
            return noneOfItsOwn ? Words.yesMeansWindowsWord : Words.yesMeansWindowsWordNotItsCertificate
        }
        if (differing && noneOfItsOwn) {
            if (vnc)
                return editing.showsCertificate ? Words.vncKnownByWindowsWordSoNoneToCompareWith
                                                : Words.vncNoCertificateToCompareWith
            return editing.showsCertificate ? Words.knownByWindowsWordSoNoneToCompareWith
                                            : Words.noCertificateToCompareWith
        }
        return Words.aNewCertificateOrAnotherDevice
    }
    // What is said in the place of that where what is shown is another than yes was said to.
    readonly property string saidOfAnother: {
        if (editing.yesWasOnWindowsWord)
            return editing.onWindowsWord ? Words.afterWindowsWordAnotherTrusted + " " + saidOfTheTwo
                                         : Words.afterWindowsWordNotTrusted
        return editing.onWindowsWord ? Words.shownAnotherThanSaidYesTo + " " + saidOfTheTwo
                                     : Words.shownAnotherThanSaidYesTo
    }

    // A template's one "%1" filled with the value as it is.
    function fillIn(template, value) {
        return template.replace("%1", () => value)
    }

    // A template's "%1" and "%2" filled, the second first, so that nothing in a value is taken
    // for a placeholder.
    function fillInTwo(template, first, second) {
        return template.replace("%2", () => second).replace("%1", () => first)
    }

    function minutesText(minutes) {
        return minutes > 0 ? String(minutes) : ""
    }

    function submit() {
        password.conceal()
        if (editing.busy || gone)
            return
        editing.typeWatches(noSignal.text, unchanged.text)
        editing.save(name.text, address.text, user.text, password.text, group.text)
    }

    function keepBoth() {
        password.conceal()
        if (editing.busy || gone)
            return
        editing.typeWatches(noSignal.text, unchanged.text)
        editing.saveKeepingBoth(name.text, address.text, user.text, password.text, group.text)
    }

    function useInstead() {
        if (editing.busy || editing.useInstead === "")
            return
        address.text = editing.useInstead
        password.takeFocus()
    }

    // The yes to what is shown: at a typed address a saving of the lines, else a trust.
    function sayYes() {
        if (differing) {
            editing.typeWatches(noSignal.text, unchanged.text)
            editing.saveKnownByWhatIsShown(name.text, address.text, user.text, password.text, group.text)
        } else {
            editing.trust()
        }
    }

    function bringIntoSight(line) {
        if (!line.hasKeyboard)
            return
        typedInLast = line
        const top = line.mapToItem(pages, 0, 0).y
        const bottom = top + line.height
        if (top < lines.contentY)
            lines.contentY = top
        else if (bottom > lines.contentY + lines.height)
            lines.contentY = bottom - lines.height
    }

    function fill() {
        name.text = editing.name
        address.text = editing.address
        user.text = editing.user
        editing.lineClearing(password.text)
        password.text = ""
        group.text = editing.group
        noSignal.text = minutesText(editing.noSignalMinutes)
        unchanged.text = minutesText(editing.unchangedMinutes)
        removing = editing.removesOnly || editing.asked === "removing"
        typedInLast = null
        asking = editing.busy
        lines.contentY = 0
    }

    // Opens on what the edit view was opened for.
    function openAsAsked() {
        fill()
        open()
        settle()
    }

    // The keyboard goes where the next thing is done.
    function settle() {
        if (!opened)
            return
        if (gone)
            (comparing ? reviewClose : removing ? removeNo : editCancel).forceActiveFocus()
        else if (comparing)
            certificates.forceActiveFocus()
        else if (removing)
            removeNo.forceActiveFocus()
        else if (typedInLast !== null)
            typedInLast.takeFocus()
        else
            name.takeFocus()
    }

    // The height the box holds once its KVM went: what it holds as laid out right now.
    function holdTheHeight() {
        both.forceLayout()
        certificates.forceLayout()
        typed.forceLayout()
        pages.forceLayout()
        said.forceLayout()
        holds.forceLayout()
        heldHeight = holds.height
    }

    title: (comparing ? Words.certificateOf : removing ? Words.removeNamed : Words.editNamed)
           .arg(editing.calledInASentence)
    width: parent ? Math.min(520, parent.width - 24) : 520
    canClose: !editing.busy
    closesBeside: !editing.busy
    // Over the two certificates Esc is the row's Cancel (below): it leads back to the lines with
    // what was typed in them, as the button does, and does not close the box under them.
    closePolicy: !closesBeside ? T.Popup.NoAutoClose
               : comparing ? T.Popup.CloseOnPressOutside : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    onOpened: settle()
    onGoneChanged: {
        if (gone)
            holdTheHeight()
        goneShown = gone
        if (!goneShown)
            heldHeight = holds.height
        settle()
    }
    onComparingChanged: {
        lines.contentY = 0
        settle()
    }
    onRemovingChanged: {
        lines.contentY = 0
        settle()
    }
    onClosed: {
        name.text = ""
        address.text = ""
        user.text = ""
        editing.lineClearing(password.text)
        password.text = ""
        group.text = ""
        noSignal.text = ""
        unchanged.text = ""
        removing = false
        typedInLast = null
        asking = false
        lines.contentY = 0
        // The box forgets the line the keyboard was in, so that opening it again does not
        // bring the keyboard back there before it is settled.
        holds.focus = true
        editing.closed()
    }

    // A button that says "Checking…" while what it asked for is under way, as wide with
    // either words.
    component Asking: Button {
        id: asks

        property string says
        property bool underWay: false

        text: underWay ? Words.checking : says
        width: Math.ceil(Math.max(saysWidth.advanceWidth, checkingWidth.advanceWidth)) + leftPadding + rightPadding

        TextMetrics {
            id: saysWidth
            font: asks.font
            text: asks.says
        }
        TextMetrics {
            id: checkingWidth
            font: asks.font
            text: Words.checking
        }
    }

    // A certificate's SHA-256 under what it is, in letters of one width, eight pairs a line;
    // or, where there is none, a sentence in its place, in a frame just as high.
    component Fingerprint: Column {
        id: fingerprint

        property string label
        property string written
        property string instead
        // Another certificate than a moment ago.
        property bool marked: false
        // The sentence in the place of a fingerprint says what is given up.
        property bool grave: false
        readonly property string inLines: {
            const pairs = written.split(":")
            const cut = []
            for (let at = 0; at < pairs.length; at += 8)
                cut.push(pairs.slice(at, at + 8).join(":"))
            return cut.join("\n")
        }

        spacing: 5

        Text {
            width: fingerprint.width
            textFormat: Text.PlainText
            text: fingerprint.marked ? Words.changedThen.replace("%1", () => fingerprint.label) : fingerprint.label
            color: fingerprint.marked ? Theme.warn : Theme.muted
            font.pixelSize: Theme.textSize
            font.weight: fingerprint.marked ? Font.DemiBold : Font.Normal
            wrapMode: Text.Wrap
        }

        Rectangle {
            id: frame
            width: fingerprint.width
            height: Math.max(letters.implicitHeight, fourLines.implicitHeight) + 16
            radius: Theme.radius
            color: Theme.inset
            border.width: fingerprint.marked ? 2 : 1
            border.color: fingerprint.marked ? Theme.warn : Theme.lineStrong

            Text {
                id: letters

                readonly property bool isWritten: fingerprint.written !== ""

                anchors.centerIn: parent
                width: frame.width - 16
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: isWritten ? fingerprint.inLines : fingerprint.instead
                wrapMode: isWritten ? Text.NoWrap : Text.Wrap
                color: isWritten ? Theme.text : fingerprint.grave ? Theme.warn : Theme.muted
                font.family: isWritten ? "Consolas" : Application.font.family
                font.pixelSize: Theme.textSize
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.25
                Accessible.name: fingerprint.label + " " + (isWritten ? fingerprint.written : fingerprint.instead)
            }

            // How high four lines of a fingerprint are: the least height of the frame.
            Text {
                id: fourLines
                visible: false
                textFormat: Text.PlainText
                text: "0\n0\n0\n0"
                font.family: "Consolas"
                font.pixelSize: Theme.textSize
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.25
            }
        }
    }

    // The view is told whether the two certificates are looked at: the moment before a yes
    // runs only while they stand in the active window.
    Binding {
        target: box.editing
        property: "lookedAt"
        value: box.opened && box.comparing && certificates.Window.active
    }

    Connections {
        target: box.editing

        function onChanged() {
            if (box.asking && !box.editing.busy)
                box.settle()
            box.asking = box.editing.busy
        }

        function onOpened() {
            box.openAsAsked()
        }

        function onFilledAnew() {
            box.fill()
            box.settle()
        }

        function onAddressRetyped(at) {
            address.text = at
        }

        function onCloseAsked() {
            box.close()
        }

        function onSignInWaitsForAnEarlierOne() {
            box.actions.tell(Words.waitsForAnEarlierSignIn, false)
        }

        function onDone(what, called) {
            box.close()
            if (what === "saved")
                box.actions.tell(box.fillIn(Words.savedNamed, called), true)
            else if (what === "trusted")
                box.actions.tell(box.fillIn(Words.certificateTrusted, called), true)
        }

        function onDoneAsItClosed(what, called, known, certificate, plain) {
            const done = box.fillIn(what === "trusted" ? Words.certificateTrusted : Words.savedNamed, called)
            const knownBy = plain ? box.saidOfTheClear
                          : certificate !== "" ? box.fillIn(Words.rememberedSha256, certificate)
                          : Words.noCertificateRememberedYet
            box.actions.tellWhenSeen(known ? box.fillInTwo(Words.oneThenAnother, done, knownBy) : done, true)
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: box.opened && box.comparing && box.closesBeside
        onActivated: reviewClose.clicked()
    }

    // The yes stands in the title line, where nothing else of the box ever stands. The keyboard
    // comes to it only by Tab: the box never puts it there, so that a key meant for something
    // else says yes to nothing.
    inTitle: Asking {
        objectName: "reviewTrust"
        visible: box.offersAYes
        enabled: !box.editing.busy && box.editing.mayTrust && !box.gone
        focusPolicy: Qt.TabFocus
        says: box.editing.plainHttpThere ? (box.editing.family === "vnc" ? Words.useVncUnencrypted : Words.usePlainHttp)
            : box.editing.onWindowsWord ? Words.trustWindowsWord
            : Words.trustThisCertificate
        underWay: box.editing.busy && box.trusting
        onClicked: box.sayYes()
    }

    Column {
        id: holds
        width: box.availableWidth
        spacing: 14

        onHeightChanged: {
            if (!box.goneShown)
                box.heldHeight = height
        }

        Item {
            width: holds.width
            height: lines.height

            Flickable {
                id: lines
                objectName: "editLines"
                width: parent.width
                height: box.goneShown
                        ? Math.min(box.room, Math.max(0, box.heldHeight - (said.visible ? said.height + 14 : 0) - 14
                                                         - Theme.controlHeight))
                        : Math.min(pages.height, box.room)
                contentHeight: pages.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: pages
                    width: lines.width

                    Column {
                        id: typed
                        width: pages.width
                        visible: box.typing
                        spacing: 14

                        Field {
                            id: name
                            objectName: "editName"
                            width: parent.width
                            enabled: !box.editing.busy && !box.gone
                            label: Words.name
                            placeholder: box.editing.called
                            onAccepted: box.submit()
                            onHasKeyboardChanged: box.bringIntoSight(name)
                        }

                        Field {
                            id: address
                            objectName: "editAddress"
                            width: parent.width
                            enabled: !box.editing.busy && !box.gone
                            label: Words.address
                            placeholder: "192.168.1.20"
                            onAccepted: box.submit()
                            onHasKeyboardChanged: box.bringIntoSight(address)
                        }

                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: {
                                switch (box.editing.family) {
                                case "jetkvm": return Words.typeOfAJetKvm
                                case "redfish": return Words.typeOfAServer
                                case "vnc": return Words.typeOfAVncServer
                                case "proxmox": return Words.typeOfAGuest
                                default: return Words.typeOfAKvm
                                }
                            }
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }

                        Field {
                            id: user
                            objectName: "editUser"
                            width: parent.width
                            visible: box.editing.family !== "jetkvm" && box.editing.family !== "vnc"
                            enabled: !box.editing.busy && !box.gone
                            label: box.editing.family === "proxmox" ? Words.apiTokenId : Words.userName
                            placeholder: box.editing.family === "proxmox" ? "user@pve!wall" : "admin"
                            onAccepted: box.submit()
                            onHasKeyboardChanged: box.bringIntoSight(user)
                        }

                        Field {
                            id: password
                            objectName: "editPassword"
                            width: parent.width
                            enabled: !box.editing.busy && !box.gone
                            label: box.editing.family === "proxmox" ? Words.apiTokenSecret : Words.password
                            placeholder: Words.unchanged
                            secret: true
                            onAccepted: box.submit()
                            onHasKeyboardChanged: box.bringIntoSight(password)
                        }

                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: Words.leaveEmptyToKeep
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "kvmdTwoFactorNote"
                            width: parent.width
                            visible: box.editing.family === "kvmd"
                            textFormat: Text.PlainText
                            text: Words.kvmdTwoFactorNote
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }

                        Field {
                            id: group
                            objectName: "editGroup"
                            width: parent.width
                            enabled: !box.editing.busy && !box.gone
                            label: Words.group
                            placeholder: Words.none
                            onAccepted: box.submit()
                            onHasKeyboardChanged: box.bringIntoSight(group)
                        }

                        Row {
                            id: watches
                            width: parent.width
                            visible: box.editing.watchable
                            spacing: 12

                            Field {
                                id: noSignal
                                objectName: "editNoSignal"
                                width: (watches.width - 12) / 2
                                enabled: !box.editing.busy && !box.gone
                                label: Words.noSignalFor
                                placeholder: Words.watchOff
                                validator: IntValidator {
                                    bottom: 0
                                    top: 1440
                                }
                                onAccepted: box.submit()
                                onHasKeyboardChanged: box.bringIntoSight(noSignal)
                            }

                            Field {
                                id: unchanged
                                objectName: "editUnchanged"
                                width: (watches.width - 12) / 2
                                enabled: !box.editing.busy && !box.gone
                                label: Words.screenUnchangedFor
                                placeholder: Words.watchOff
                                validator: IntValidator {
                                    bottom: 0
                                    top: 1440
                                }
                                onAccepted: box.submit()
                                onHasKeyboardChanged: box.bringIntoSight(unchanged)
                            }
                        }

                        Text {
                            width: parent.width
                            visible: box.editing.watchable
                            textFormat: Text.PlainText
                            text: Words.noSignalHint + " " + Words.unchangedHint
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "editCertificate"
                            width: parent.width
                            visible: box.editing.showsCertificate && !said.saved
                            textFormat: Text.PlainText
                            text: box.editing.certificate !== ""
                                  ? box.fillIn(Words.rememberedSha256, box.editing.certificate)
                                  : Words.noCertificateRememberedYet
                            color: Theme.muted
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WrapAnywhere
                        }

                        Text {
                            objectName: "editPlain"
                            width: parent.width
                            visible: box.editing.overPlainHttp && !said.saved
                            textFormat: Text.PlainText
                            text: box.saidOfTheClear
                            color: Theme.warn
                            font.pixelSize: Theme.smallSize
                            wrapMode: Text.WordWrap
                        }
                    }

                    Text {
                        objectName: "removeWarning"
                        width: pages.width
                        visible: box.removing && !box.comparing && !box.goneShown
                        textFormat: Text.PlainText
                        text: Words.whatRemovingDoes
                        color: Theme.text
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.WordWrap
                    }

                    Text {
                        objectName: "removeBootOrder"
                        width: pages.width
                        visible: box.removing && !box.comparing && !box.goneShown && box.editing.bootOrderWas !== ""
                        textFormat: Text.PlainText
                        text: box.fillInTwo(Words.removingLeavesTheBootOrder, box.editing.bootOrderWritten,
                                            box.editing.bootOrderWas)
                        color: Theme.warn
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "removeGone"
                        width: pages.width
                        visible: box.goneAtTheQuestion
                        textFormat: Text.PlainText
                        text: box.fillIn(Words.takenOffMeanwhile, box.editing.calledInASentence)
                        color: Theme.warn
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.Wrap
                    }

                    Column {
                        id: certificates
                        objectName: "certificates"
                        width: pages.width
                        visible: box.comparing
                        spacing: 14

                        Row {
                            id: both
                            width: certificates.width
                            spacing: 14

                            Fingerprint {
                                objectName: "certificateRemembered"
                                anchors.bottom: parent.bottom
                                width: (both.width - 14) / 2
                                label: Words.rememberedByZorv
                                written: box.editing.reviewed || box.differing ? box.editing.remembered
                                                                               : box.editing.certificate
                                instead: box.editing.plainHttpThere || (box.differing && box.editing.showsCertificate)
                                         ? Words.windowsWordForItsCertificate : Words.noneYet
                            }

                            Fingerprint {
                                objectName: "certificatePresented"
                                anchors.bottom: parent.bottom
                                width: (both.width - 14) / 2
                                visible: box.editing.reviewed || box.differing || box.editing.busy
                                label: box.editing.plainHttpThere ? ""
                                     : box.differing ? box.fillIn(Words.presentedAtTheNewAddress, box.editing.newAddress)
                                     : Words.presentedRightNow
                                written: box.editing.onWindowsWord || box.editing.plainHttpThere ? ""
                                                                                                 : box.editing.presented
                                instead: box.editing.plainHttpThere
                                         ? box.fillIn(box.editing.family === "vnc" ? Words.vncUnencryptedThereShowsNothing
                                                                                   : Words.plainHttpThereShowsNothing,
                                                      box.editing.newAddress)
                                         : box.editing.onWindowsWord ? Words.windowsTrustsWhatIsShownThere
                                         : Words.checking
                                grave: box.editing.plainHttpThere
                                marked: box.editing.yesWasToAnother
                            }
                        }

                        Text {
                            objectName: "certificatesMatch"
                            width: certificates.width
                            visible: box.editing.reviewed && box.editing.same
                            textFormat: Text.PlainText
                            text: Words.theyMatch
                            color: Theme.ok
                            font.pixelSize: Theme.textSize
                            wrapMode: Text.WordWrap
                        }

                        Text {
                            objectName: "certificateAnotherNow"
                            width: certificates.width
                            visible: box.editing.yesWasToAnother && box.offersAYes
                            textFormat: Text.PlainText
                            text: box.saidOfAnother
                            color: Theme.warn
                            font.pixelSize: Theme.textSize
                            font.weight: Font.DemiBold
                            wrapMode: Text.WordWrap
                        }

                        Note {
                            objectName: "certificateWarning"
                            width: certificates.width
                            visible: box.isAnothers
                                     || (box.offersAYes && !box.editing.yesWasToAnother && !box.editing.plainHttpThere)
                            tone: "warn"
                            text: box.saidOfTheTwo
                        }
                    }
                }
            }

            Rectangle {
                objectName: "editScrollMark"
                visible: lines.contentHeight > lines.height + 1
                x: parent.width + 7
                y: lines.visibleArea.yPosition * lines.height
                width: 3
                height: Math.max(16, lines.visibleArea.heightRatio * lines.height)
                radius: 1.5
                color: Theme.lineStrong
            }
        }

        // What came of the last asking, outside the scrolled lines so that it stays in sight.
        Column {
            id: said

            readonly property bool refused: !box.goneShown && box.editing.problem !== "" && box.askedHere
            readonly property bool saved: !box.goneShown && box.editing.savedAs !== "" && box.typing
            readonly property bool gone: box.goneShown && !box.goneAtTheQuestion

            width: holds.width
            visible: refused || saved || gone

            Text {
                objectName: "editGone"
                width: said.width
                visible: said.gone
                textFormat: Text.PlainText
                text: box.fillIn(Words.takenOffMeanwhile, box.editing.calledInASentence)
                color: Theme.warn
                font.pixelSize: Theme.textSize
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "editProblem"
                width: said.width
                visible: said.refused
                textFormat: Text.PlainText
                text: box.editing.problem
                color: Theme.bad
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }

            Button {
                objectName: "editKeepBoth"
                visible: said.refused && box.editing.mayKeepBoth && !box.editing.busy
                text: Words.keepBoth
                onClicked: box.keepBoth()
            }

            Button {
                objectName: "editUseInstead"
                visible: said.refused && box.editing.useInstead !== "" && address.text !== box.editing.useInstead
                         && !box.editing.busy
                text: box.fillIn(Words.useInstead, box.editing.useInstead)
                onClicked: box.useInstead()
            }

            Text {
                objectName: "editSaved"
                width: said.width
                visible: said.saved
                textFormat: Text.PlainText
                text: box.fillIn(Words.savedNamed, box.editing.savedAs)
                color: Theme.ok
                font.pixelSize: Theme.textSize
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "editSavedPlain"
                width: said.width
                visible: said.saved && box.editing.overPlainHttp
                topPadding: 4
                textFormat: Text.PlainText
                text: box.saidOfTheClear
                color: Theme.warn
                font.pixelSize: Theme.smallSize
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "editSavedOverHttps"
                width: said.width
                visible: said.saved && box.editing.ontoHttps
                topPadding: 4
                textFormat: Text.PlainText
                text: Words.answersOverHttpsNow
                color: Theme.muted
                font.pixelSize: Theme.smallSize
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "editSavedCertificate"
                width: said.width
                visible: said.saved && box.editing.showsCertificate
                topPadding: 4
                textFormat: Text.PlainText
                text: box.editing.certificate !== "" ? box.fillIn(Words.rememberedSha256, box.editing.certificate)
                                                     : Words.noCertificateRememberedYet
                color: Theme.muted
                font.pixelSize: Theme.smallSize
                wrapMode: Text.WrapAnywhere
            }
        }

        Item {
            width: holds.width
            height: Theme.controlHeight

            Button {
                objectName: "editRemove"
                anchors.left: parent.left
                visible: box.typing
                enabled: !box.editing.busy && !box.gone
                danger: true
                text: Words.remove
                onClicked: box.removing = true
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                Asking {
                    objectName: "editReview"
                    visible: box.typing && box.editing.showsCertificate
                    enabled: !box.editing.busy && !box.gone
                    says: Words.reviewCertificate
                    underWay: box.editing.busy && box.editing.asked === "looking"
                    onClicked: box.editing.review()
                }

                Button {
                    id: editCancel
                    objectName: "editCancel"
                    visible: box.typing
                    text: said.saved ? Words.done : Words.cancel
                    width: Math.ceil(Math.max(cancelWidth.advanceWidth, doneWidth.advanceWidth)) + leftPadding
                           + rightPadding
                    onClicked: {
                        if (box.editing.busy)
                            box.editing.giveUp()
                        else
                            box.close()
                    }

                    TextMetrics {
                        id: cancelWidth
                        font: editCancel.font
                        text: Words.cancel
                    }
                    TextMetrics {
                        id: doneWidth
                        font: editCancel.font
                        text: Words.done
                    }
                }

                Asking {
                    objectName: "editSave"
                    visible: box.typing
                    enabled: !box.editing.busy && !box.gone
                    primary: true
                    says: Words.save
                    underWay: box.editing.busy && box.editing.asked === "saving"
                    onClicked: box.submit()
                }

                Button {
                    id: removeNo
                    objectName: "removeNo"
                    visible: box.removing && !box.comparing
                    text: Words.cancel
                    onClicked: {
                        if (box.editing.removesOnly || box.gone)
                            box.close()
                        else
                            box.removing = false
                    }
                }

                Button {
                    objectName: "removeYes"
                    visible: box.removing && !box.comparing
                    enabled: !box.editing.busy && !box.gone
                    danger: true
                    text: Words.remove
                    onClicked: box.editing.remove()
                }

                Button {
                    id: reviewClose
                    objectName: "reviewClose"
                    visible: box.comparing
                    text: box.editing.busy || box.offersAYes ? Words.cancel : Words.close
                    onClicked: {
                        if (box.editing.busy && box.trusting)
                            box.editing.giveUp()
                        else if (box.editing.forReview || box.gone)
                            box.close()
                        else
                            box.editing.closeReview()
                    }
                }
            }
        }
    }
}
