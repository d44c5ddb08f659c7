#pragma once

#include <optional>

class QByteArray;

namespace zorv::ui {

// The screen watch's summary of a card's JPEG picture (2304 bytes, see
// zorv::core::pictureSummary); nothing unless the bytes are a JPEG whose header size is at
// most 3840 x 2160 pixels and that decodes to exactly that size. Keeps no state; safe on
// any thread (the screen watch calls it on the global thread pool).
std::optional<QByteArray> jpegSummary(const QByteArray& picture);

} // namespace zorv::ui
