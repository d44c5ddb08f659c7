// The second half of the picture assembler: the bounded queue of finished pictures that wait
// for the GUI thread, holding and dropping them, and the pacing of key-frame requests.
#include "core/rtc/h264_assembler.h"

#include <utility>

namespace zorv::core {

bool PictureAssembler::takePacket(QByteArrayView packet, qint64 arrivedUs)
{
    if (packet.isEmpty() || packet.size() > mostPacketBytes) {
        startOver();
        return !waiting.isEmpty();
    }
    lastPacketAt = arrivedUs;
    std::optional<Picture> picture = assemble(packet);
    if (!picture)
        return !waiting.isEmpty();
    lastPictureAt = arrivedUs;
    ++assembled;
    if (waitForKey && !picture->key) {
        noteBroken(quint64(picture->annexB.size()));
        return !waiting.isEmpty();
    }
    waitForKey = false;
    if (picture->key)
        askPending = false;  // the key frame that was owed has come
    if (holding && !picture->key) {
        ++skippedWhileHeld;
        noteBroken(quint64(picture->annexB.size()));
        return !waiting.isEmpty();
    }
    picture->arrivedUs = arrivedUs;
    queuePicture(std::move(*picture));
    return !waiting.isEmpty();
}

namespace {

// The bytes of the pictures waiting from that one on.
qsizetype bytesFrom(const QList<PictureAssembler::Picture>& waiting, qsizetype from)
{
    qsizetype bytes = 0;
    for (qsizetype i = from; i < waiting.size(); ++i)
        bytes += waiting[i].annexB.size();
    return bytes;
}

} // namespace

void PictureAssembler::queuePicture(Picture picture)
{
    const qsizetype n = waiting.size();
    if (n < mostPicturesWaiting && bytesFrom(waiting, 0) + picture.annexB.size() <= mostBytesWaiting) {
        waiting.append(std::move(picture));
        return;
    }
    if (picture.key) {
        // Nothing before a key picture is needed to decode what follows it.
        letGo += quint64(n);
        waiting.clear();
        waiting.append(std::move(picture));
        return;
    }
    qsizetype newestKey = n - 1;
    while (newestKey >= 0 && !waiting[newestKey].key)
        --newestKey;
    if (newestKey > 0 && n - newestKey + 1 <= mostPicturesWaiting
        && bytesFrom(waiting, newestKey) + picture.annexB.size() <= mostBytesWaiting) {
        letGo += quint64(newestKey);
        waiting.remove(0, newestKey);
        waiting.append(std::move(picture));
        return;
    }
    // No key picture to restart from within the limit: throw everything away and wait for
    // the next key picture, which the next packet will ask for.
    letGo += quint64(n) + 1;
    waiting.clear();
    startOver();
    ++runs;
}

QList<PictureAssembler::Picture> PictureAssembler::takePictures()
{
    handedOver += quint64(waiting.size());
    return std::exchange(waiting, {});
}

void PictureAssembler::hold(bool on)
{
    if (holding && !on)
        waitForKey = true;
    holding = on;
}

void PictureAssembler::dropWaiting()
{
    waiting.clear();
    waitForKey = true;
}

bool PictureAssembler::tooEarly(qint64 nowUs) const
{
    return asked && nowUs - lastAskAt < qint64(keyFrameGapMs) * 1000;
}

void PictureAssembler::recordAsk(qint64 nowUs)
{
    lastAskAt = nowUs;
    asked = true;
    askPending = false;
    ++keyAsks;
}

bool PictureAssembler::wantsKeyFrame(qint64 nowUs)
{
    if (!(damaged || askPending || waitForKey) || tooEarly(nowUs))
        return false;
    recordAsk(nowUs);
    return true;
}

bool PictureAssembler::mayAskKeyFrame(qint64 nowUs)
{
    if (tooEarly(nowUs)) {
        askPending = true;
        return false;
    }
    recordAsk(nowUs);
    return true;
}

bool PictureAssembler::deferredAskDue(qint64 nowUs)
{
    if (!askPending || tooEarly(nowUs))
        return false;
    recordAsk(nowUs);
    return true;
}

qint64 PictureAssembler::microsBeforeNextAsk(qint64 nowUs) const
{
    if (!asked)
        return 0;
    return qMax<qint64>(0, lastAskAt + qint64(keyFrameGapMs) * 1000 - nowUs);
}

} // namespace zorv::core
