// A packed screen picture as a picture reader paints it: the first byte says whether it is
// read as a still and the size of the picture it changes (a change of another size is refused).
#include "base/error.h"
#include "core/rfb/packed_picture_read.h"

#include <QtCore/QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zorv::bmc::aspeed::Picture kept;
    kept.width = 1 + (data[0] & 0x3f);
    kept.height = 1 + (data[0] & 0x0f);
    kept.pixels.assign(std::size_t(kept.width) * kept.height * 3, 0);
    zorv::core::paintPackedPicture(QByteArrayView(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), kept,
                                   (data[0] & 0x80) != 0);
    return 0;
}
