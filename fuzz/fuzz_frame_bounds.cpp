// Where the device's frames lie, followed over bytes that arrive in pieces: the first byte
// gives the piece size (0: all at once); the rest is the stream, answer head first. Whatever
// the bytes, the bounds never point behind what was read, and a stream read all at once and
// piece by piece is followed alike.
#include "core/net/frame_bounds.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    using zorv::core::websocket::FrameBounds;
    const auto* stream = reinterpret_cast<const char*>(data + 1);
    const qint64 length = qint64(size) - 1;
    const qint64 piece = data[0] == 0 ? length : data[0];
    FrameBounds whole(70000);
    FrameBounds pieces(70000);
    whole.passed(stream, length);
    for (qint64 from = 0; from < length; from += piece) {
        pieces.passed(stream + from, std::min(piece, length - from));
        if (pieces.leftOfFrame() < 0 || pieces.leftOfFrame() > 70000 + 10)
            __builtin_trap();
    }
    if (whole.lost() != pieces.lost() || whole.atFrameStart() != pieces.atFrameStart()
        || whole.leftOfFrame() != pieces.leftOfFrame())
        __builtin_trap();
    return 0;
}
