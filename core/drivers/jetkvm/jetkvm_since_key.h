#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace zorv::core {

// The coded pictures of a JetKVM's stream since its last key picture, for a viewer that comes
// in between: a JetKVM does not answer a request for a key picture (its firmware throws the
// RTCP away), so such a viewer starts from the key picture kept here and decodes its way up
// to the live pictures. Bounded in bytes and in count: past either bound the run is let go and
// nothing is kept until the next key picture. The bytes are shared with the pictures handed
// on, never copied. GUI thread only.
class PicturesSinceKey {
public:
    struct Kept {
        QByteArray annexB;
        bool key = false;
        qint64 arrivedUs = 0;
    };

    static constexpr qsizetype mostBytes = 16 * 1024 * 1024;
    static constexpr qsizetype mostPictures = 600;

    explicit PicturesSinceKey(qsizetype bytesLimit = mostBytes, qsizetype countLimit = mostPictures);

    // The next picture of the stream: a key picture begins a new run; another one joins the
    // run there is, if any.
    void add(const QByteArray& annexB, bool key, qint64 arrivedUs);
    // The run from the last key picture; empty while none is kept.
    const QList<Kept>& run() const { return pictures; }
    qsizetype bytes() const { return held; }
    // Lets the run go (the stream it came from ended).
    void clear();

private:
    qsizetype bytesLimit;
    qsizetype countLimit;
    QList<Kept> pictures;
    qsizetype held = 0;
};

} // namespace zorv::core
