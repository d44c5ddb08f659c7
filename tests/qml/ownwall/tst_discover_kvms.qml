import QtQuick
import QtTest
import Zorv

Item {
    id: root
    width: 1000
    height: 900

    AddKvm {
        id: adding
        adding: own.adding
        actions: own.actions
    }

    TestCase {
        name: "DiscoverKvms"
        when: windowShown

        property var search: null
        property var view: null

        function part(name) {
            return findChild(search.contentItem, name)
        }

        function init() {
            own.fresh()
            adding.open()
            tryCompare(adding, "opened", true)
            search = findChild(root, "discoverKvms")
            view = adding.discovering
            mouseClick(findChild(adding.header, "discoverKvmOpen"))
            tryCompare(search, "opened", true)
            waitForRendering(search.contentItem)
            tryCompare(view, "active", true)
        }

        function cleanup() {
            search.close()
            tryCompare(search, "opened", false)
            adding.close()
            tryCompare(adding, "opened", false)
        }

        function allNamed(item, name, found) {
            const children = item.children || []
            for (let at = 0; at < children.length; ++at) {
                const child = children[at]
                if (child.objectName === name)
                    found.push(child)
                allNamed(child, name, found)
            }
            return found
        }

        function typeScope(text) {
            mouseClick(findChild(part("discoveryScope"), "line"))
            for (const letter of text)
                keyClick(letter)
        }

        // What cannot be searched is said, and the ready status stays.
        function test_scopesThatCannotBeSearched_data() {
            return [
                { tag: "nothing", typed: "", said: "Choose a network or enter an address range to search." },
                { tag: "a public address", typed: "8.8.8.8",
                  said: "Enter a numeric private IPv4 or link-local address. Host names and IPv6 are not supported yet." },
                { tag: "too large", typed: "10.0.0.0/19",
                  said: "Choose a /20 or smaller network, with at most 4096 addresses." },
                { tag: "backwards", typed: "192.168.1.40-192.168.1.20",
                  said: "The first address must come before the last address." },
            ]
        }
        function test_scopesThatCannotBeSearched(data) {
            typeScope(data.typed)
            compare(view.manualScope, data.typed)
            mouseClick(part("discoveryStart"))
            compare(part("discoveryProblem").text, data.said)
            compare(part("discoveryProblem").visible, true)
            compare(view.busy, false)
            compare(part("discoveryStatus").text, Words.discoveryReady)
        }

        // More than 256 addresses ask first; an edit withdraws the question; Enter never starts
        // one; the confirmed search can be stopped, and its counts stay.
        function test_aLargeSearchIsConfirmedAndStopped() {
            typeScope("10.77.0.0/23")
            keyClick(Qt.Key_Return)
            compare(view.confirmationNeeded, true)
            compare(part("discoveryConfirmation").text, Words.discoveryConfirm.arg(510))
            compare(part("discoveryStart").text, Words.discoverySearchConfirmed.arg(510))
            keyClick(Qt.Key_Return)
            compare(view.busy, false) // Enter asks again, never starts
            keyClick(Qt.Key_Backspace)
            keyClick("3")
            compare(view.confirmationNeeded, false)
            compare(part("discoveryConfirmation").visible, false)
            compare(part("discoveryStart").text, Words.discoverySearch)
            if (!own.searches)
                skip("No network of the test's own here: the confirmed search is not run.")
            mouseClick(part("discoveryStart"))
            compare(view.confirmationNeeded, true)
            mouseClick(part("discoveryStart"))
            compare(view.state, "searching")
            compare(part("discoveryStop").visible, true)
            compare(part("discoveryStart").visible, false)
            compare(findChild(part("discoveryScope"), "line").enabled, false)
            mouseClick(part("discoveryStop"))
            tryCompare(view, "state", "stopped")
            compare(part("discoveryStatus").text, Words.discoveryStopped.arg(view.completed).arg(510))
            verify(view.completed < 510)
            compare(part("discoveryStart").visible, true)
        }

        // The whole network of the test: three devices of three families, each row saying what
        // it is and how it is reached; closing mid-search stops it and forgets everything.
        function test_theTestsNetwork() {
            if (!own.searches)
                skip("No network of the test's own here: nothing is searched.")
            const networks = view.networks
            let at = -1
            for (let i = 0; i < networks.length; ++i) {
                if (networks[i].cidr === "10.77.0.0/24")
                    at = i
            }
            verify(at >= 0)
            compare(networks[at].hostCount, 254)
            const checks = allNamed(search.contentItem, "discoveryNetwork", [])
            compare(checks.length, networks.length)
            // The click lands where the check stands once its column has placed it.
            waitForItemPolished(checks[at].parent)
            waitForRendering(search.contentItem)
            mouseClick(checks[at])
            compare(view.networks[at].selected, true)
            // The devices' own range, so that no address waits out its silence. The checks are
            // made anew with each list the view gives, and the old ones go on the next turn.
            wait(0)
            const again = allNamed(search.contentItem, "discoveryNetwork", [])
            compare(again[at].checked, true)
            waitForItemPolished(again[at].parent)
            mouseClick(again[at])
            compare(view.networks[at].selected, false)
            typeScope("10.77.0.9-10.77.0.12")
            mouseClick(part("discoveryStart"))
            tryCompare(view, "state", "complete", 60000)
            compare(view.count, 3)
            compare(part("discoveryStatus").text, Words.discoveryComplete.arg(3))
            const results = part("discoveryResults")
            const families = {}
            for (let row = 0; row < view.count; ++row) {
                results.currentIndex = row
                families[results.currentItem.family] = results.currentItem.address
            }
            compare(families["kvmd"], "https://10.77.0.10")
            compare(families["jetkvm"], "http://10.77.0.11")
            compare(families["redfish"], "https://10.77.0.12")

            view.manualScope = "10.77.0.0/24"
            mouseClick(part("discoveryStart"))
            compare(view.busy, true)
            search.close()
            tryCompare(search, "opened", false)
            compare(view.busy, false)
            compare(view.state, "idle")
            compare(view.count, 0)
            compare(view.networks.length, 0)
        }
    }
}
