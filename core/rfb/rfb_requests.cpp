#include "core/rfb/rfb_requests.h"

#include <algorithm>

namespace zorv::rfb {

namespace {

void put16(QByteArray& out, int value)
{
    const int v = std::clamp(value, 0, 65535);
    out.append(char(v >> 8)).append(char(v & 0xff));
}

} // namespace

QByteArray updateRequest(bool incremental, int x, int y, int width, int height)
{
    QByteArray out;
    out.reserve(10);
    out.append(char(3)).append(char(incremental ? 1 : 0));
    put16(out, x);
    put16(out, y);
    put16(out, width);
    put16(out, height);
    return out;
}

QByteArray keyEvent(std::uint32_t keysym, bool down)
{
    QByteArray out;
    out.reserve(8);
    out.append(char(4)).append(char(down ? 1 : 0)).append(char(0)).append(char(0));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((keysym >> shift) & 0xff));
    return out;
}

QByteArray pointerEvent(int x, int y, std::uint8_t buttons)
{
    QByteArray out;
    out.reserve(6);
    out.append(char(5)).append(char(buttons));
    put16(out, x);
    put16(out, y);
    return out;
}

} // namespace zorv::rfb
