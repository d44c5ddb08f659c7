#include "platform/x11/x_display.h"

#include <QByteArray>

#include <xcb/xcb.h>

namespace zorv::platform::x11 {

bool displayOpens(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

} // namespace zorv::platform::x11
