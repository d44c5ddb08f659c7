#pragma once

#include "ui/control/pointer_capture.h"

namespace zorv::ui {

// The pointer capture's calls on X11: XInput2 raw motion read through the program's own X
// connection, the pointer held by a grab confined to the picture, the front window from the
// keyboard focus, and the release key from the keyboard's map. Needs the xcb platform; elsewhere
// every start is refused.
PointerCapture::System x11PointerSystem();

} // namespace zorv::ui
