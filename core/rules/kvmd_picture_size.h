#pragma once

#include <QSize>

#include <optional>

class QByteArray;

namespace zorv::core {

// The width and height written in the header of a PNG or JPEG picture, read without
// decoding it; nothing when the bytes are neither or the header is cut short. A PNG gives
// its header's size as written (0 included; a side of 2^31 or more reads as 2147483647);
// a JPEG gives the size of its first frame marker. Reads only header bytes, and walks at
// most 2000 JPEG markers. Safe on any thread.
std::optional<QSize> pngSize(const QByteArray& picture);

} // namespace zorv::core
