#pragma once

class QByteArray;

namespace zorv::platform::x11 {

// Whether a connection to the X display of that name (as DISPLAY names one: ":0",
// "localhost:10.0") opens: an X server answers there and lets this account in. The connection
// is closed again at once.
bool displayOpens(const QByteArray& name);

} // namespace zorv::platform::x11
