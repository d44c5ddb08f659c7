#include "core/drivers/kvmd/kvmd_webrtc.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/device_line.h"
#include "core/rtc/rtc_receiver.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUuid>


namespace zorv::core {

namespace {

QTimer* timerOf(QObject* owner, bool repeating)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(!repeating);
    return timer;
}

} // namespace

KvmdWebRtc::KvmdWebRtc(KvmdDevice* device, Paces paces, QObject* parent)
    : QObject(parent), device(device), paces(paces),
      prefix(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      pictureTimer(timerOf(this, false)), answerTimer(timerOf(this, false)),
      keepaliveTimer(timerOf(this, true))
{
    connect(pictureTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("video_timeout"), QStringLiteral("Native video stopped sending usable pictures."));
    });
    connect(answerTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("video_timeout"), QStringLiteral("The native video service stopped answering."));
    });
    connect(keepaliveTimer, &QTimer::timeout, this,
            [this] { send({{QStringLiteral("janus"), QStringLiteral("keepalive")}}, false); });
    if (device)
        connect(device, &QObject::destroyed, this,
                [this] { fail(QStringLiteral("device_gone"), QStringLiteral("The device was closed.")); });
}

KvmdWebRtc::~KvmdWebRtc()
{
    close();
    // Either may be inside one of its own signals further up the stack.
    if (receiver)
        receiver.release()->deleteLater();
    if (signalling)
        signalling.release()->deleteLater();
}

void KvmdWebRtc::start()
{
    if (now != Phase::NotStarted || !device)
        return;
    VideoDiagnostics::record("native_opening", {});
    now = Phase::Opening;
    pictureTimer->start(int(paces.firstPictureWithin));
    QPointer<KvmdWebRtc> self(this);
    device->openVideoLine([self](base::Result<std::unique_ptr<DeviceLine>> made) {
        if (self && self->now != Phase::Closed)
            self->lineCame(std::move(made));
    });
}

void KvmdWebRtc::lineCame(base::Result<std::unique_ptr<DeviceLine>> made)
{
    if (!made) {
        fail(made.error().codeText(), made.error().messageText());
        return;
    }
    if (signalling)
        signalling.release()->deleteLater();
    signalling = std::move(made.value());
    connect(signalling.get(), &DeviceLine::letIn, this, &KvmdWebRtc::letIn);
    connect(signalling.get(), &DeviceLine::textCame, this, &KvmdWebRtc::janusSaid);
    connect(signalling.get(), &DeviceLine::ended, this, &KvmdWebRtc::lineEnded);
    signalling->open();
}

void KvmdWebRtc::letIn()
{
    if (now != Phase::Opening)
        return;
    createSent = send({{QStringLiteral("janus"), QStringLiteral("create")}}, false);
    if (now == Phase::Closed)
        return;
    VideoDiagnostics::record("janus_creating", {});
    now = Phase::Creating;
    answerTimer->start(int(paces.answerWithin));
}

QString KvmdWebRtc::send(QJsonObject message, bool withHandle)
{
    if (now == Phase::Closed || !signalling)
        return {};
    ++counter;
    const QString transaction = prefix + QString::number(counter);
    message.insert(QStringLiteral("transaction"), transaction);
    if (session > 0)
        message.insert(QStringLiteral("session_id"), session);
    if (withHandle)
        message.insert(QStringLiteral("handle_id"), handle);
    if (!signalling->sendText(QJsonDocument(message).toJson(QJsonDocument::Compact))) {
        fail(QStringLiteral("video_connection"), QStringLiteral("The native video service is not answering."));
        return {};
    }
    return transaction;
}

void KvmdWebRtc::janusSaid(const QByteArray& text)
{
    if (now == Phase::Closed)
        return;
    const JanusMessage message = readJanus(text);
    if (message.kind == JanusMessage::invalid) {
        fail(QStringLiteral("video_protocol"), QStringLiteral("The native video service sent an invalid message."));
        return;
    }
    if (session > 0 && message.session != session)
        return;
    if (message.hasSender && message.sender != handle)
        return;
    if (message.kind == JanusMessage::ending) {
        VideoDiagnostics::record("janus_error", {{"code", message.errorCode}});
        fail(QStringLiteral("video_connection"), QStringLiteral("The device ended native video."));
        return;
    }
    answerTimer->start(int(paces.answerWithin));
    if (message.kind == JanusMessage::success) {
        succeeded(message);
    } else if (message.kind == JanusMessage::event) {
        streamerSaid(message);
    } else if (message.kind == JanusMessage::trickle && receiver) {
        if (!message.candidatesComplete)
            receiver->addCandidate(message.candidate);
    }
}

void KvmdWebRtc::succeeded(const JanusMessage& message)
{
    if (now == Phase::Creating && message.transaction == createSent) {
        session = message.id;
        if (session == 0) {
            fail(QStringLiteral("video_protocol"), QStringLiteral("The native video session is invalid."));
            return;
        }
        VideoDiagnostics::record("janus_attaching", {});
        now = Phase::Attaching;
        attachSent = send({{QStringLiteral("janus"), QStringLiteral("attach")},
                           {QStringLiteral("plugin"), QStringLiteral("janus.plugin.ustreamer")}},
                          false);
        if (now != Phase::Closed)
            keepaliveTimer->start(int(paces.keepaliveEvery));
    } else if (now == Phase::Attaching && message.transaction == attachSent) {
        handle = message.id;
        if (handle == 0) {
            fail(QStringLiteral("video_protocol"), QStringLiteral("The native video handle is invalid."));
            return;
        }
        const QJsonObject params{{QStringLiteral("orientation"), 0}, {QStringLiteral("audio"), false},
                                 {QStringLiteral("mic"), false}, {QStringLiteral("camera"), false},
                                 {QStringLiteral("video_format"), 0}};
        send({{QStringLiteral("janus"), QStringLiteral("message")},
              {QStringLiteral("body"),
               QJsonObject{{QStringLiteral("request"), QStringLiteral("watch")}, {QStringLiteral("params"), params}}}},
             true);
        if (now == Phase::Closed)
            return;
        VideoDiagnostics::record("janus_watching", {});
        now = Phase::Watching;
    }
}

void KvmdWebRtc::streamerSaid(const JanusMessage& message)
{
    if (now != Phase::Watching && now != Phase::Playing)
        return;
    if (message.sender != handle || !message.fromStreamer)
        return;
    if (message.streamerFailed) {
        VideoDiagnostics::record("janus_plugin_error", {{"code", message.streamerErrorCode}});
        fail(QStringLiteral("no_native_video"), QStringLiteral("The device cannot start native H.264 video."));
        return;
    }
    if (!message.hasJsep)
        return;
    if (receiver || !message.jsepOffer) {
        fail(QStringLiteral("video_protocol"), QStringLiteral("The native video format changed; reconnecting."));
        return;
    }
    takeOffer(message.sdp);
}

void KvmdWebRtc::takeOffer(const QByteArray& offer)
{
    VideoDiagnostics::record("janus_offer", {{"sdp_bytes", qint64(offer.size())}});
    WebRtcReceiver::Settings settings;
    settings.mostCandidates = 64;
    settings.loopbackAllowed = device && KvmdLiveReads::onLoopback(*device);
    receiver = std::make_unique<WebRtcReceiver>(settings);
    connect(receiver.get(), &WebRtcReceiver::answerReady, this, &KvmdWebRtc::answerReady);
    connect(receiver.get(), &WebRtcReceiver::pictureCame, this, &KvmdWebRtc::receiverPicture);
    connect(receiver.get(), &WebRtcReceiver::failed, this,
            [this](const QString& reason) { fail(QStringLiteral("video_connection"), reason); });
    if (!receiver->answer(offer))
        fail(QStringLiteral("no_native_video"),
             QStringLiteral("The offered video format is not supported by the native H.264 receiver."));
}

void KvmdWebRtc::answerReady(const QByteArray& sdp)
{
    const QJsonObject jsep{{QStringLiteral("type"), QStringLiteral("answer")},
                           {QStringLiteral("sdp"), QString::fromUtf8(sdp)},
                           {QStringLiteral("trickle"), false}};
    send({{QStringLiteral("janus"), QStringLiteral("message")},
          {QStringLiteral("body"), QJsonObject{{QStringLiteral("request"), QStringLiteral("start")}}},
          {QStringLiteral("jsep"), jsep}},
         true);
    if (now == Phase::Closed)
        return;
    VideoDiagnostics::record("janus_answer", {{"sdp_bytes", qint64(sdp.size())}});
    recordRefused();
}

void KvmdWebRtc::receiverPicture(const QByteArray& annexB, bool key, qlonglong arrivedUs)
{
    if (now == Phase::Closed)
        return;
    if (now != Phase::Playing) {
        VideoDiagnostics::record("native_first_picture", {{"key", key ? 1 : 0}, {"bytes", qint64(annexB.size())}});
        now = Phase::Playing;
    }
    ++received;
    pictureTimer->start(int(paces.picturesApartAtMost));
    Q_EMIT pictureCame(annexB, key, arrivedUs);
}

void KvmdWebRtc::lineEnded(line::End why)
{
    VideoDiagnostics::record("signaling_ended", {{"reason", qint64(why)}});
    if (why == line::End::NotLetIn)
        fail(QStringLiteral("no_native_video"),
             QStringLiteral("This device does not offer the supported native video service."));
    else
        fail(QStringLiteral("video_connection"),
             QStringLiteral("The native video service could not be reached or trusted."));
}

void KvmdWebRtc::askKeyFrame()
{
    if (receiver)
        receiver->askKeyFrame();
}

qint64 KvmdWebRtc::picturesReceived() const
{
    return receiver ? received : 0;
}

quint64 KvmdWebRtc::picturesLost() const
{
    return receiver ? receiver->picturesLost() : 0;
}

void KvmdWebRtc::fail(const QString& code, const QString& reason)
{
    if (now == Phase::Closed)
        return;
    static const QStringList codes{QStringLiteral("video_timeout"), QStringLiteral("video_connection"),
                                   QStringLiteral("no_native_video"), QStringLiteral("video_protocol"),
                                   QStringLiteral("device_gone")};
    VideoDiagnostics::record("native_failed", {{"phase", qint64(now)}, {"code", qint64(codes.indexOf(code))}});
    if (receiver)
        recordRefused();
    close();
    Q_EMIT ended(code, reason);
}

void KvmdWebRtc::close()
{
    if (now == Phase::Closed)
        return;
    VideoDiagnostics::record("native_closed", {{"phase", qint64(now)}});
    now = Phase::Closed;
    pictureTimer->stop();
    answerTimer->stop();
    keepaliveTimer->stop();
    if (receiver)
        receiver->close();
    if (signalling)
        signalling->drop();
}

void KvmdWebRtc::recordRefused() const
{
    const WebRtcReceiver::AddressCounts refused = receiver->addressesRefused();
    VideoDiagnostics::record("rtc_addresses_refused",
                             {{"all", qint64(refused.candidatesAll)},
                              {"malformed", qint64(refused.candidatesMalformed)},
                              {"not_udp", qint64(refused.candidatesNotUdp)},
                              {"named", qint64(refused.candidatesNamed)},
                              {"unreachable", qint64(refused.candidatesUnreachable)},
                              {"beyond", qint64(refused.candidatesBeyond)}});
}

} // namespace zorv::core
