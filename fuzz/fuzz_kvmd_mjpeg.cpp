// An MJPEG stream as a device sends it, boundary "frame": the first byte says in pieces of
// what size the bytes arrive (0 meaning all at once), so that parts cut anywhere are met.
// The same bytes are also read as a Content-Type value for its boundary.
#include "core/drivers/kvmd/kvmd_mjpeg.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core::kvmd;
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto boundary = boundaryOf(all); boundary && !isBoundary(*boundary, true))
        std::abort();
    if (size < 1)
        return 0;
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : data[0];
    PictureParts parts("frame", 4096, 1 << 20);
    for (size_t from = 1; from < size && parts.problem() == PictureParts::Problem::none; from += piece) {
        const char* chunk = reinterpret_cast<const char*>(data + from);
        const qsizetype n = std::min<qsizetype>(piece, qsizetype(size - from));
        qsizetype at = 0;
        while (at < n && parts.problem() == PictureParts::Problem::none) {
            const qsizetype used = parts.feed(chunk + at, n - at);
            const auto picture = parts.takePicture();
            if (used == 0 && !picture && parts.problem() == PictureParts::Problem::none)
                std::abort(); // stopped for no reason: the owner would spin
            if (picture && (picture->isEmpty() || picture->size() > (1 << 20)))
                std::abort();
            at += used;
        }
    }
    return 0;
}
