#pragma once

#include "core/rtc/rtc_offer_mailbox.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace zorv::core {

// The offering side of a WebRTC connection: one receive-only H.264 video track and a fixed
// list of data channels. It makes the complete offer text for a signalling channel its user
// runs, takes the far end's answer and candidates, then delivers the far end's pictures and
// data-channel messages. It lives on the GUI thread and emits there; the WebRTC layer's
// threads only leave things in its mailbox.
class WebRtcOffer : public QObject {
    Q_OBJECT

public:
    using Channel = OfferChannel;
    using Said = OfferSaid;
    using ChannelChange = OfferChannelChange;
    using Counts = OfferCounts;
    using Mailbox = OfferMailbox;

    struct Settings {
        QList<QByteArray> profiles;  // H.264 format parameters, one payload type each (1 to 8)
        QList<Channel> channels;     // a channel's index here is its number everywhere
        // Asked on a layer thread with each text message of at most 65536 bytes: true means the
        // far end has ended this session. Must not touch GUI objects.
        std::function<bool(QByteArrayView)> meansEnding;
        quint32 offerWaitMs = 2000;
        quint32 mostMessagesWaiting = 256;
        quint64 mostBytesWaiting = 1024 * 1024;
        quint32 mostCandidates = 40;
        bool loopbackAllowed = false;
        quint32 mostPicturesWaiting = PictureAssembler::picturesWaitingForTheGuiThread;
        quint32 keyFrameGapMs = 1000;
    };

    explicit WebRtcOffer(Settings settings, QObject* parent = nullptr);
    ~WebRtcOffer() override;

    // Makes the connection, the track and the channels and starts the offer; once per object.
    bool open();
    bool takeAnswer(const QByteArray& answer);
    bool addCandidate(const QByteArray& line);
    // Sends one message; say refuses once the connection is ending, sayAnyway does not.
    bool say(int channel, const QByteArray& bytes);
    bool sayAnyway(int channel, const QByteArray& bytes);
    // Bytes the layer still holds unsent on that channel.
    qint64 waiting(int channel) const;
    void askKeyFrame();
    void dropPictures();
    void holdPictures(bool on);
    qint64 lastPictureAt() const;
    // Steady-clock microseconds of the last video packet, whether or not a picture came of it.
    qint64 lastPacketAt() const;
    // Pictures of the stream that could not be shown: broken on the way (a packet lost, say)
    // or thrown away by the queue limit. After close, the number read when closing.
    quint64 picturesLost() const;
    // What came of the pictures that could not be shown. After close, what was read then.
    BrokenPictures brokenPictures() const;
    Counts counts() const;
    bool closing() const;
    void close();

    // The drain, posted to the GUI thread by the mailbox's wake-up.
    void takeMail();

Q_SIGNALS:
    void offerReady(const QByteArray& sdp);
    void channelOpened(int channel);
    void channelClosed(int channel);
    void said(const zorv::core::OfferSaid& word);
    void pictureCame(const QByteArray& annexB, bool key, qlonglong arrivedUs);
    void failed(const QString& reason);

private:
    bool makeChannels();
    bool send(int channel, const QByteArray& bytes, bool evenWhenEnding);
    void offerTimeOut();
    void keyTimeOut();
    void giveOffer(const QByteArray& text);

    Settings settings;
    std::shared_ptr<Mailbox> mailbox;
    int connection = -1;
    int track = -1;
    QList<int> channelIds;
    QList<int> payloadTypes;
    quint32 candidatesAdded = 0;
    bool opened = false;
    bool offerMade = false;
    QByteArray dataMid;
    quint64 lastLost = 0;
    BrokenPictures lastBroken;
    QTimer* offerTimer;
    QTimer* keyTimer;
};

} // namespace zorv::core

Q_DECLARE_METATYPE(zorv::core::OfferSaid)
