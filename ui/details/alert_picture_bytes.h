#pragma once

#include <QImage>

class QByteArray;

namespace zorv::ui {

// An alert picture as the server or the screen watch handed it over: a JPEG or PNG whose
// header tells a size of at most 16384 pixels a side and 40000000 pixels in all, decoded to
// exactly that size; a null image for anything else. Keeps no state; any thread.
QImage alertPictureFrom(const QByteArray& bytes);

} // namespace zorv::ui
