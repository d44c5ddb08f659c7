#pragma once

#include "core/rtc/h264_assembler.h"

#include <QByteArray>
#include <QString>

#include <mutex>

class QObject;

namespace zorv::core {

// Where the WebRTC library's threads leave what happened on a receiving connection for the
// GUI thread. Every field is guarded by lock.
struct ReceiverMailbox {
    static constexpr qint32 mostPicturesWaiting = PictureAssembler::picturesWaitingForTheGuiThread;
    static constexpr qint32 keyFrameGapMs = 500;

    ReceiverMailbox(QObject* owner, quint32 payloadType)
        : owner(owner), pictures(payloadType, mostPicturesWaiting, keyFrameGapMs)
    {
    }

    std::mutex lock;
    QObject* owner;  // null once the receiver let go
    PictureAssembler pictures;
    QByteArray localDescription;
    QString reason;
    bool woken = false;
    bool keyWanted = false;
};

} // namespace zorv::core
