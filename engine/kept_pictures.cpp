#include "engine/kept_pictures.h"

#include "engine/painted_picture.h"

#include <atomic>

namespace zorv::engine {

QImage KeptPictures::lend(QSize size)
{
    if (size.isEmpty())
        return {};
    if (!buffers.empty() && buffers.front()->size() != size)
        buffers.clear();
    std::shared_ptr<QImage> buffer;
    for (const std::shared_ptr<QImage>& kept : buffers) {
        if (kept.use_count() == 1) {
            buffer = kept;
            break;
        }
    }
    if (buffer) {
        // The last holder let go on another thread after its last read of the pixels: those
        // reads come before the writes that follow.
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        QImage made = alignedImage(size.width(), size.height());
        if (made.isNull())
            return {};
        buffer = std::make_shared<QImage>(std::move(made));
        if (buffers.size() < most)
            buffers.push_back(buffer);
    }
    // The picture lent is an image of its own over the buffer's pixels (written without a copy,
    // nobody else sharing it) that holds the buffer until its last copy goes. The kept image
    // itself is never copied or written through: its bits() answers its pixels as they lie.
    auto* holder = new std::shared_ptr<QImage>(std::move(buffer));
    QImage& pixels = **holder;
    return QImage(
        pixels.bits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), QImage::Format_RGB32,
        [](void* at) { delete static_cast<std::shared_ptr<QImage>*>(at); }, holder);
}

} // namespace zorv::engine
