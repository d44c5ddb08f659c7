#pragma once

namespace zorv::ui {

// Qt's X11 platform ends the process at once (exit code 1) when it finds its connection to the
// X server broken, on whichever thread met it: the display went away. The one word the program
// gets first is the warning it writes to the message log. From then on this run's WebRTC
// callbacks find nothing (the exit tears down what they would reach while the library's
// threads still deliver), and the crash record says "display_lost": an end that no handler
// tells, and no fault; a fault that still follows writes over it. Installed once, after the crash records; the earlier message handler
// still writes every message.
void endAsALostDisplay();

// Whether the message is Qt's word that the X11 connection broke.
bool meansLostDisplay(const char* message);

} // namespace zorv::ui
