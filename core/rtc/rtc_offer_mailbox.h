#pragma once

#include "core/rtc/h264_assembler.h"
#include "core/rtc/rtc_candidate_counts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class QObject;

namespace zorv::core {

// One data channel the offering side opens.
struct OfferChannel {
    QByteArray label;
    bool text = false;       // carries text messages; otherwise binary
    quint64 mostBytes = 0;   // the largest message taken from or sent on it
};

// A data-channel message, as the offering side's said signal gives it.
struct OfferSaid {
    int channel = -1;  // index in the offer's channel list
    QByteArray bytes;  // a text message's UTF-8 bytes, without a terminating NUL
    qint64 arrivedUs = 0;
};

struct OfferChannelChange {
    int channel = -1;
    bool open = false;
};

// Refusals counted by the offering side's callbacks since open.
struct OfferCounts : CandidateCounts {
    quint64 wrongKind = 0;
    quint64 tooLarge = 0;
    quint64 farChannels = 0;
};

// Where the WebRTC library's threads leave what happened on an offering connection for the
// GUI thread. Every field but ending is guarded by lock.
struct OfferMailbox {
    OfferMailbox(QObject* owner, qint32 mostPicturesWaiting, qint32 keyFrameGapMs)
        : owner(owner), pictures(96, mostPicturesWaiting, keyFrameGapMs)
    {
    }

    std::mutex lock;
    QObject* owner;  // null once the offer let go
    PictureAssembler pictures;
    bool answerTaken = false;
    bool failed = false;
    QByteArray localDescription;
    QString reason;
    QList<OfferSaid> messages;
    qint64 bytesWaiting = 0;
    QList<OfferChannelChange> channelChanges;
    QHash<int, int> channelIndex;  // library id of a channel to its index
    OfferCounts counts;
    bool woken = false;
    bool keyWanted = false;
    QList<OfferChannel> channels;
    std::function<bool(QByteArrayView)> meansEnding;
    qint32 mostMessagesWaiting = 0;
    qint64 mostBytesWaiting = 0;
    std::atomic<bool> ending = false;  // read without the lock
};

} // namespace zorv::core
