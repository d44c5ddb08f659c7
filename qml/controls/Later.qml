import QtQuick

// A box or menu of a window that the window's first frame does not show: it is made once that
// frame is on its way, a piece at a time between frames and after the one before it (boxes made
// later lie over those made earlier), or at once when it is wanted or asked for before then. It
// answers for its box as the box would: opened, open(), close(), toggle(); a box that follows a
// state of its view and is made while that state holds opens as it is made.
Loader {
    id: later

    // The window has begun drawing its first frame.
    property bool drawn: false
    // The box made before this one, or none.
    property Later after: null
    // The box has to be there now: the state it follows holds it open.
    property bool wanted: false
    // The window has a use for the box: one it has none for is never made, and the box after
    // it does not wait for it.
    property bool needed: true
    // The box after this one may be made.
    readonly property bool settled: !needed || status === Loader.Ready
    readonly property bool opened: item !== null && item.opened

    // The box, made now if it is not there yet.
    function made() {
        asynchronous = false
        active = true
        return item
    }
    function open() {
        made().open()
    }
    function close() {
        if (item !== null)
            item.close()
    }
    function toggle() {
        const box = made()
        if (box.opened)
            box.close()
        else
            box.open()
    }

    active: needed && (wanted || (drawn && (after === null || after.settled)))
    asynchronous: !wanted
    onLoaded: {
        // Made once, it stays: no change of what it follows takes it away again.
        active = true
        if (item.there === true && !item.opened)
            item.open()
    }
}
