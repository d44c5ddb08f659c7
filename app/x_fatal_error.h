#pragma once

namespace zorv::ui {

// Xlib ends the process with exit() when a call on any thread finds its connection to the X
// server broken (its fatal I/O error: the default handler, and the default exit handler of every
// display). From this call on that end is `end`'s, which does not return (were it to, the process
// ends at once with exit code 1): the handler for every display of the process, and the exit
// handler of `display` (an Xlib Display, or null), which Xlib would reach were another handler to
// return.
void takeXlibsFatalEnd(void* display, void (*end)());

} // namespace zorv::ui
