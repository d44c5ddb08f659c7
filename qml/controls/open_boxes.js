.pragma library

// The boxes of the program that are open now, in the order they were opened, so that a box can
// tell whether it is the one on top of its window: the one the keyboard belongs to.
var open = []
var opened = 0

function cameOpen(box) {
    wentAway(box)
    box.openedAs = ++opened
    open.push(box)
}

function wentAway(box) {
    open = open.filter(other => other && other !== box)
}

// The item lies in that one, or is it.
function holds(item, around) {
    for (let at = item; at !== null; at = at.parent) {
        if (at === around)
            return true
    }
    return false
}

// Another open box of the box's window holds the item.
function anotherHolds(box, item) {
    return open.some(other => other && other !== box && other.opened === true && other.parent === box.parent
                              && holds(item, other.header.parent))
}

// Of the open boxes of the box's window, it lies highest: by its z, then by when it opened.
function onTop(box) {
    let top = null
    for (const other of open) {
        if (!other || other.opened !== true || other.parent !== box.parent)
            continue
        if (top === null || other.z > top.z || (other.z === top.z && other.openedAs > top.openedAs))
            top = other
    }
    return top === box
}
