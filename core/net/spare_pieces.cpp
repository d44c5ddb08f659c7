#include "core/net/spare_pieces.h"

namespace zorv::core {

void SparePieces::keep(QByteArray& piece)
{
    QByteArray::DataPointer& d = piece.data_ptr();
    const qint64 room = piece.capacity();
    if (!d.isShared() && bounds.mostPieces > 0 && room >= bounds.leastRoom && room <= bounds.mostBytes) {
        while (!pieces.empty() && (count() >= bounds.mostPieces || kept + room > bounds.mostBytes)) {
            kept -= pieces.front().capacity();
            pieces.pop_front();
        }
        // Back to the block's start, so that all of it is room again.
        d.ptr -= d.freeSpaceAtBegin();
        piece.resize(0);
        kept += room;
        pieces.push_back(std::move(piece));
    }
    piece = QByteArray();
}

QByteArray SparePieces::take(qsizetype least, qsizetype most)
{
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const qsizetype room = it->capacity();
        if (room >= least && room <= most) {
            QByteArray piece = std::move(*it);
            pieces.erase(std::next(it).base());
            kept -= room;
            return piece;
        }
    }
    return {};
}

} // namespace zorv::core
