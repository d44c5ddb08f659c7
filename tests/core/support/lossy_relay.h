#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace zorv::test {

// A UDP relay on 127.0.0.1 between the two ends of a WebRTC connection that loses a share of
// the RTP and RTCP datagrams it carries, either way, as a lossy network does; ICE and DTLS
// datagrams pass. Which datagrams go is drawn from a seeded generator, so a run loses the
// same share each time. Each end is handed the other's description through viaRelay, which
// puts the relay in place of the other end's address, so everything between them goes
// through it.
class LossyRelay {
public:
    // firstEndLost: besides the share, the first RTP packet with the marker bit goes (the
    // last packet of the first picture, a key picture, which a receiver misses only once the
    // next picture has begun).
    LossyRelay(double lossShare, quint32 seed, bool firstEndLost = false);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // The offering end's description as the answering end is to see it, and the other way
    // round: the first UDP candidate on 127.0.0.1 names the relay's socket that faces the
    // reader, and the other candidates are left out. Empty when the text has no such candidate.
    QByteArray offerViaRelay(const QByteArray& offer);
    QByteArray answerViaRelay(const QByteArray& answer);

    quint64 carried() const { return carriedCount; }  // RTP and RTCP datagrams passed on
    quint64 lost() const { return lostCount; }        // and thrown away

private:
    QByteArray viaRelay(const QByteArray& sdp, int relayPort, std::atomic<int>& endPort);
    void run(double lossShare, quint32 seed, bool firstEndLost);

    int facingOffer = -1;   // the offering end sends here, and hears the answering end from here
    int facingAnswer = -1;  // the same for the answering end
    int facingOfferPort = 0;
    int facingAnswerPort = 0;
    std::atomic<int> offerPort{0};   // the offering end's own port
    std::atomic<int> answerPort{0};  // the answering end's own port
    std::atomic<quint64> carriedCount{0};
    std::atomic<quint64> lostCount{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace zorv::test
