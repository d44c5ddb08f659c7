#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>
#include <vector>

namespace zorv::engine {

// The buffers one stream's converted pictures are written into, kept from picture to picture:
// a picture the size of a console is a mapping of memory of its own, which the system would
// make, fault in page by page and take back for every picture. A buffer is written again only
// once nobody holds a picture lent from it: no tile shows it, the stream keeps it for no tile,
// no copy of it lives anywhere. While every kept buffer is held the picture gets a new one,
// kept while there are fewer than `most`. One thread at a time lends; a lent picture may be let
// go on any thread, and outlives the buffers kept here (it frees its own once it goes).
class KeptPictures {
public:
    explicit KeptPictures(std::size_t most = 4) : most(most) {}

    // A picture of this size in rows of 4 bytes a pixel (QImage::Format_RGB32, its rows aligned
    // as alignedImage's) that nobody else holds, its pixels as the last picture written into
    // that buffer left them; null when memory is short. Buffers of another size are given up.
    QImage lend(QSize size);
    // How many buffers are kept, held or not.
    std::size_t count() const { return buffers.size(); }
    // Gives every buffer up: each is freed as the last picture lent from it goes.
    void clear() { buffers.clear(); }

private:
    std::vector<std::shared_ptr<QImage>> buffers;
    std::size_t most;
};

} // namespace zorv::engine
