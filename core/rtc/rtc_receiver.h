#pragma once

#include "core/rtc/rtc_candidate_counts.h"
#include "core/rtc/rtc_receiver_mailbox.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace zorv::core {

// The answering side of a WebRTC connection: given the far end's offer, it chooses the
// offer's H.264 video section, answers with one receive-only video track and no data
// channels, and delivers the far end's pictures. It lives on the GUI thread and emits there;
// the WebRTC layer's threads only leave things in its mailbox.
class WebRtcReceiver : public QObject {
    Q_OBJECT

public:
    struct Settings {
        quint32 mostCandidates = 64;   // most remote candidates added per answer
        bool loopbackAllowed = false;  // the device was reached at a loopback address
    };

    // Remote candidates not added, by reason.
    using AddressCounts = CandidateCounts;

    using Mailbox = ReceiverMailbox;

    explicit WebRtcReceiver(Settings settings, QObject* parent = nullptr);
    ~WebRtcReceiver() override;

    // Answers the far end's offer; the answer text comes later with answerReady. False when
    // no H.264 section can be chosen, a connection already exists, or the layer refused.
    bool answer(const QByteArray& offer);
    bool addCandidate(const QByteArray& line);
    // Asks the far end for a key frame, at most once per 500 ms; an early one is made later.
    void askKeyFrame();
    // Pictures thrown away by the queue limit; after close, the number read when closing.
    quint64 picturesLetGo() const;
    // Pictures of the stream that could not be shown: broken on the way (a packet lost, say)
    // or let go by the queue limit; after close, the number read when closing.
    quint64 picturesLost() const;
    // Key pictures asked of the far end (the first picture's ask included), likewise.
    quint64 keyPicturesAsked() const;
    AddressCounts addressesRefused() const { return counts; }
    // Lets go of everything; the receiver may answer again afterwards.
    void close();

    // The drain, posted to the GUI thread by the mailbox's wake-up.
    void takeMail();

Q_SIGNALS:
    void answerReady(const QByteArray& sdp);
    void pictureCame(const QByteArray& annexB, bool key, qlonglong arrivedUs);
    void failed(const QString& reason);

private:
    void keyTimeOut();

    std::shared_ptr<Mailbox> mailbox;
    QTimer* keyTimer;
    Settings settings;
    AddressCounts counts;
    int connection = -1;
    int track = -1;
    quint32 candidatesAdded = 0;
    quint64 lastLetGo = 0;
    quint64 lastLost = 0;
    quint64 lastKeyAsks = 0;
};

} // namespace zorv::core
