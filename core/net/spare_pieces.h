#pragma once

#include <QtCore/QByteArray>

#include <deque>

namespace zorv::core {

// Memory a line has read through, kept so that the next reads go into it again: fresh memory
// costs a fault for every page it touches, and the allocator hands blocks of these sizes back
// to the system as soon as they are freed. Bounded in pieces and bytes, the newest kept first.
// A piece that anyone else still holds (a receiver keeping a message in its memory) is never
// kept, so reading into a kept one overwrites nothing anybody sees.
class SparePieces {
public:
    struct Bounds {
        int mostPieces = 0;
        qint64 leastRoom = 0; // smaller pieces cost little to make anew
        qint64 mostBytes = 0;
    };
    explicit SparePieces(Bounds bounds) : bounds(bounds) {}

    // Takes piece over when nobody else holds it and it is worth keeping, giving up the oldest
    // kept ones where the bounds ask; piece is empty afterwards either way.
    void keep(QByteArray& piece);
    // An empty piece with room for at least least bytes and at most most, or one without
    // memory when none fits.
    QByteArray take(qsizetype least, qsizetype most);

    int count() const { return int(pieces.size()); }
    qint64 bytes() const { return kept; }

private:
    Bounds bounds;
    qint64 kept = 0;
    std::deque<QByteArray> pieces;
};

} // namespace zorv::core
