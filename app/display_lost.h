#pragma once

namespace zorv::ui {

// The display went away: Qt's X11 platform calls exit() (exit code 1) as soon as its event
// loop finds the connection to the X server broken, and Xlib does on whichever thread's call
// meets it first (a window's render thread inside the OpenGL driver, for one). exit() would run
// the libraries' destructors while other threads still draw, decode and deliver, and two threads
// may enter it at once. The end is taken before either: Qt's warning that its connection broke
// (written on to the earlier message handler first) and Xlib's fatal I/O error both end the
// process through endForLostDisplay. Installed once, after the crash records and the
// application object; the earlier message handler still writes every message.
void endAsALostDisplay();

// The one end of a run whose display went away, on whichever thread met it, and it never
// returns: the first thread to come tells it, on standard error, in the video diagnostics journal
// ("end_display_lost", flushed) and as the crash record's "display_lost" (a fault that follows
// still writes over it), then ends the process with exit code 1 and no destructors run; a thread
// that comes meanwhile waits for that end. Whatever the words still wait for (a file system that
// hangs), the process is gone lostDisplayWordsMs after the first thread came.
[[noreturn]] void endForLostDisplay();
// The journal's flush waits up to 2 s; its words get that and a little more.
inline constexpr int lostDisplayWordsMs = 2500;

// Whether the message is Qt's word that the X11 connection broke.
bool meansLostDisplay(const char* message);

} // namespace zorv::ui
