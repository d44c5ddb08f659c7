#pragma once

#include "core/rfb/screen_picture.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// What a packed screen picture holds, once its header and table are found sound.
struct PackedLayout {
    int width = 0;
    int height = 0;
    std::vector<bmc::aspeed::Rect> rects;
    bool whole = false; // one rectangle covering the picture
};

// Reads and checks the header and rectangle table of a packed picture: size 12..28,344,332,
// the magic, width 1..4096, height 1..2304, count 1..4096, reserved 0, every rectangle inside
// the picture and the size exactly the header, the table and the rectangles' pixels.
// Nothing when any of it is wrong.
std::optional<PackedLayout> packedLayout(QByteArrayView packed);

// Paints a packed picture onto a kept picture, rectangle after rectangle (a later one wins
// where they overlap). A whole packed picture replaces the kept one whatever its size; a
// change is taken only when its size is the kept picture's. With still set only a whole
// picture is taken. On failure the kept picture is left as it was; the error's code is
// "decoder".
std::optional<base::Error> paintPackedPicture(QByteArrayView packed, bmc::aspeed::Picture& kept,
                                              bool still = false);

} // namespace zorv::core
