#pragma once

#include <QImage>

namespace zorv::ui {

// The brand mark drawn into a square image of `size` pixels (1 below 2), transparent around
// it; badge 0 none, 2 a red dot, any other an amber one, in the lower right corner. A mark that
// does not render leaves the image transparent; an image that cannot be had comes back null.
QImage brandIcon(int size, int badge);

} // namespace zorv::ui
