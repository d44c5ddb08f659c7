#pragma once

#include <QByteArray>

#include <cstdint>

// The messages the client sends in the normal phase.
namespace zorv::rfb {

// FramebufferUpdateRequest; x, y, width and height clamped to 0..65535.
QByteArray updateRequest(bool incremental, int x, int y, int width, int height);
// KeyEvent of an X keysym.
QByteArray keyEvent(std::uint32_t keysym, bool down);
// PointerEvent; x and y clamped to 0..65535.
QByteArray pointerEvent(int x, int y, std::uint8_t buttons);

} // namespace zorv::rfb
