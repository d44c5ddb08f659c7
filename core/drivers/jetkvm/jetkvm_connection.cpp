#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/device_line.h"
#include "core/rtc/sdp_text.h"

#include <chrono>

namespace zorv::core {

namespace {

constexpr int rpcChannel = 0;
constexpr int hidChannel = 1;

} // namespace

JetKvmConnection::JetKvmConnection(JetKvmDevice* owner, quint64 serial, const JetKvmPace& given,
                                   std::shared_ptr<JetKvmKept> keptFor, QObject* parent)
    : QObject(parent)
    , device(owner)
    , number(serial)
    , paces(given)
    , kept(keptFor ? std::move(keptFor) : std::make_shared<JetKvmKept>())
{
    videoCheck.setInterval(paces.videoCheckPace);
    connect(&videoCheck, &QTimer::timeout, this, &JetKvmConnection::checkVideo);
    openTimer.setSingleShot(true);
    connect(&openTimer, &QTimer::timeout, this, [this] {
        const QString code = QStringLiteral("timeout");
        const QString message = QStringLiteral("The JetKVM is taking too long to connect");
        // A session whose pictures came was set up, and the JetKVM may have ended it since.
        if (firstPictureSeen)
            return sessionEnded(code, message);
        end(code, message);
    });
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        end(QStringLiteral("timeout"), QStringLiteral("The JetKVM did not answer the request for video"));
    });
    handshakeResendTimer.setInterval(paces.handshakeResend);
    connect(&handshakeResendTimer, &QTimer::timeout, this, &JetKvmConnection::resendHandshake);
    handshakeLimitTimer.setSingleShot(true);
    connect(&handshakeLimitTimer, &QTimer::timeout, this,
            [this] { decide(handshakeAnswered ? Road::HidRpc : Road::JsonRpc); });
    hidOpenWait.setSingleShot(true);
    connect(&hidOpenWait, &QTimer::timeout, this, [this] {
        if (road == Road::Undecided && !handshakeSent)
            decide(Road::JsonRpc);
    });
    connect(&lateHandshakeTimer, &QTimer::timeout, this, &JetKvmConnection::lateHandshake);
    keepAliveTimer.setSingleShot(true);
    keepAliveTimer.setTimerType(Qt::PreciseTimer);
    connect(&keepAliveTimer, &QTimer::timeout, this, &JetKvmConnection::keepAlive);
}

qint64 JetKvmConnection::nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void JetKvmConnection::note(const char* event)
{
    VideoDiagnostics::record(event, {{"ms", (nowUs() - startedAt) / 1000}});
}

void JetKvmConnection::start()
{
    if (started || closed)
        return;
    started = true;
    if (!device)
        return end(QStringLiteral("dropped"), QStringLiteral("The JetKVM is no longer on this wall"));
    startedAt = nowUs();
    note("jetkvm_asked");
    openTimer.start(paces.channelOpenWait);
    device->lineForConnection([self = QPointer<JetKvmConnection>(this)](base::Result<DeviceLine*> got) {
        if (!self || self->closed) {
            if (got.ok()) {
                got.value()->close();
                got.value()->deleteLater();
            }
            return;
        }
        self->lineCame(std::move(got));
    });
}

void JetKvmConnection::lineCame(base::Result<DeviceLine*> got)
{
    if (!got.ok())
        return end(got.error().codeText(), got.error().messageText());
    DeviceLine* given = got.value();
    given->setParent(this);
    line = given;
    connect(given, &DeviceLine::textCame, this, &JetKvmConnection::signalCame);
    connect(given, &DeviceLine::ended, this, [this, given] {
        given->deleteLater();
        if (!answerTaken)
            end(QStringLiteral("dropped"), QStringLiteral("The JetKVM closed the connection"));
    });

    WebRtcOffer::Settings settings;
    settings.profiles = {QByteArrayLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"),
                         QByteArrayLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f")};
    settings.channels = {{QByteArrayLiteral("rpc"), true, 65536}, {QByteArrayLiteral("hidrpc"), false, 64}};
    // Set on the WebRTC library's thread when the JetKVM says another session took it: the one
    // sign of a take-over before the GUI thread hears of it (a peer that failed is no take-over).
    settings.meansEnding = [stopped = takenSeen](QByteArrayView text) {
        if (!jetkvm::saysTakenOver(text))
            return false;
        stopped->store(true);
        return true;
    };
    settings.offerWaitMs = 2000;
    settings.mostMessagesWaiting = 256;
    settings.mostBytesWaiting = 1048576;
    settings.mostCandidates = 40;
    settings.loopbackAllowed = device && isLoopback(device->deviceAddress());
    settings.keyFrameGapMs = 1000;
    if (peer) {
        lostBefore += peer->picturesLost();
        brokenBefore += peer->brokenPictures();
        peer->deleteLater();
    }
    peer = new WebRtcOffer(settings, this);
    connect(peer, &WebRtcOffer::offerReady, this, &JetKvmConnection::sendOffer);
    connect(peer, &WebRtcOffer::channelOpened, this, &JetKvmConnection::channelOpened);
    connect(peer, &WebRtcOffer::channelClosed, this, &JetKvmConnection::channelClosed);
    connect(peer, &WebRtcOffer::said, this, [this](const OfferSaid& word) {
        if (closed)
            return;
        if (word.channel == rpcChannel)
            rpcCame(word.bytes, word.arrivedUs);
        else if (word.channel == hidChannel)
            hidCame(word.bytes);
    });
    connect(peer, &WebRtcOffer::pictureCame, this, [this](const QByteArray& annexB, bool key, qlonglong arrivedUs) {
        if (closed)
            return;
        if (!firstPictureSeen) {
            firstPictureSeen = true;
            // From its first picture on, a session whose pictures stop is looked at, "rpc" open or not.
            if (!videoCheck.isActive())
                videoCheck.start();
            VideoDiagnostics::record("jetkvm_first_picture", {{"ms", (nowUs() - startedAt) / 1000},
                                                              {"key", key ? 1 : 0}, {"bytes", annexB.size()}});
        }
        Q_EMIT pictureCame(annexB, key, arrivedUs);
    });
    connect(peer, &WebRtcOffer::failed, this, &JetKvmConnection::peerFailed);
    if (!peer->open())
        end(QStringLiteral("dropped"), QStringLiteral("Could not open a video connection to the JetKVM"));
}

void JetKvmConnection::sendOffer(const QByteArray& sdp)
{
    if (closed)
        return;
    if (!line || !line->sendText(jetkvm::offerMessage(sdp)))
        return end(QStringLiteral("dropped"), QStringLiteral("The JetKVM closed the connection"));
    answerTimer.start(paces.signallingAnswerWait);
    note("jetkvm_offer_sent");
    Q_EMIT offerWent();
}

void JetKvmConnection::signalCame(const QByteArray& text)
{
    if (closed)
        return;
    const jetkvm::Signal signal = jetkvm::readSignal(text);
    if (signal.kind == jetkvm::Signal::candidate) {
        if (answerTaken) {
            if (peer)
                peer->addCandidate(signal.bytes);
        } else if (earlyCandidates.size() < 40 && signal.bytes.size() <= 2048) {
            earlyCandidates.append(signal.bytes);
        }
        return;
    }
    if (answerTaken)
        return;
    if (signal.kind == jetkvm::Signal::refusal)
        return end(QStringLiteral("bad_response"),
                   QStringLiteral("The JetKVM refused the request for video: ")
                       + (signal.reason.isEmpty() ? QStringLiteral("no reason given") : signal.reason));
    if (signal.kind != jetkvm::Signal::answer)
        return;
    if (!signal.readable || !peer || !peer->takeAnswer(signal.bytes))
        return end(QStringLiteral("bad_response"), QStringLiteral("The JetKVM sent an answer that cannot be read"));
    answerTaken = true;
    answerTimer.stop();
    note("jetkvm_answer");
    for (const QByteArray& candidate : std::exchange(earlyCandidates, {}))
        peer->addCandidate(candidate);
}

void JetKvmConnection::channelOpened(int channel)
{
    if (closed)
        return;
    if (channel == hidChannel) {
        hidOpen = true;
        if (rpcOpen && road == Road::Undecided) {
            hidOpenWait.stop();
            startHandshake();
        }
        return;
    }
    if (channel != rpcChannel || rpcOpen)
        return;
    rpcOpen = true;
    openedAt = nowUs();
    openTimer.stop();
    videoCheck.start();
    note("jetkvm_open");
    if (hidOpen)
        startHandshake();
    else
        hidOpenWait.start(paces.handshakeLimit);
    Q_EMIT opened();
}

void JetKvmConnection::channelClosed(int channel)
{
    if (closed)
        return;
    if (channel == hidChannel) {
        hidOpen = false;
        return hidClosed();
    }
    if (channel == rpcChannel && rpcOpen)
        sessionEnded(QStringLiteral("dropped"), QStringLiteral("The JetKVM closed the channel it is asked over"));
}

void JetKvmConnection::peerFailed()
{
    if (rpcOpen)
        sessionEnded(QStringLiteral("dropped"), QStringLiteral("The JetKVM closed the video connection"));
    else if (firstPictureSeen)
        sessionEnded(QStringLiteral("dropped"), QStringLiteral("Could not open a video connection to the JetKVM"));
    else
        end(QStringLiteral("dropped"), QStringLiteral("Could not open a video connection to the JetKVM"));
}

void JetKvmConnection::checkVideo()
{
    if (closed || !peer)
        return;
    const qint64 now = nowUs();
    const qint64 last = peer->lastPictureAt();
    bool overdue = false;
    bool stopped = false; // pictures and packets both stopped
    if (videoReadySince > 0 && last < videoReadySince + qint64(paces.readyGrace) * 1000)
        overdue = now - videoReadySince > qint64(paces.firstPictureLimit) * 1000;
    else if (last != 0 && now - last > qint64(paces.pictureGapLimit) * 1000) {
        // Packets that still come are a stream broken on the way, not one that stopped: the
        // pictures up to its next key picture are counted lost while they come.
        if (now - peer->lastPacketAt() > qint64(paces.pictureGapLimit) * 1000)
            overdue = stopped = true;
        else if (now - last > qint64(paces.brokenLimit) * 1000)
            return makeAnew(QStringLiteral("its pictures stayed broken"));
    } else if (last == 0)
        overdue = openedAt > 0 && now - openedAt > qint64(paces.firstPictureLimit) * 1000;
    if (videoReady.has_value() && !*videoReady)
        overdue = false;
    if (overdue && stopped)
        return sessionEnded(QStringLiteral("dropped"), QStringLiteral("The JetKVM stopped sending video"));
    if (overdue)
        end(QStringLiteral("dropped"), last != 0 ? QStringLiteral("The JetKVM stopped sending video")
                                                 : QStringLiteral("The JetKVM sent no picture"));
}

void JetKvmConnection::askKeyFrame()
{
    if (peer)
        peer->askKeyFrame();
}

WebRtcOffer::Counts JetKvmConnection::counts() const
{
    return peer ? peer->counts() : WebRtcOffer::Counts();
}

quint64 JetKvmConnection::picturesLost() const
{
    return lostBefore + (peer ? peer->picturesLost() : 0);
}

BrokenPictures JetKvmConnection::brokenPictures() const
{
    BrokenPictures all = brokenBefore;
    if (peer)
        all += peer->brokenPictures();
    return all;
}

base::Error JetKvmConnection::takenError()
{
    return base::Error("in_use", "Someone is using this JetKVM's own console. It shows its picture to one viewer at a time.");
}

} // namespace zorv::core
