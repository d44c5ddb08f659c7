#include "core/drivers/kvmd/kvmd_webrtc.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/device_line.h"
#include "core/rtc/rtc_receiver.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace zorv::core {

namespace {

QTimer* timerOf(QObject* owner, bool repeating)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(!repeating);
    return timer;
}

} // namespace

qint64 janusId(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!(number > 0) || number > 9007199254740991.0 || std::floor(number) != number)
        return 0;
    return qint64(number);
}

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
    QJsonParseError problem;
    const QJsonDocument document =
        text.size() > 131072 ? QJsonDocument() : QJsonDocument::fromJson(text, &problem);
    if (text.size() > 131072 || problem.error != QJsonParseError::NoError || !document.isObject()) {
        fail(QStringLiteral("video_protocol"), QStringLiteral("The native video service sent an invalid message."));
        return;
    }
    const QJsonObject message = document.object();
    const QString janus = message.value(QStringLiteral("janus")).toString();
    const QString transaction = message.value(QStringLiteral("transaction")).toString();
    if (session > 0 && janusId(message.value(QStringLiteral("session_id"))) != session)
        return;
    if (message.contains(QStringLiteral("sender")) && janusId(message.value(QStringLiteral("sender"))) != handle)
        return;
    if (janus == QLatin1String("error") || janus == QLatin1String("hangup") || janus == QLatin1String("detached")
        || janus == QLatin1String("timeout")) {
        const QJsonValue code = message.value(QStringLiteral("error")).toObject().value(QStringLiteral("code"));
        VideoDiagnostics::record("janus_error", {{"code", code.isDouble() ? qint64(code.toDouble()) : -1}});
        fail(QStringLiteral("video_connection"), QStringLiteral("The device ended native video."));
        return;
    }
    answerTimer->start(int(paces.answerWithin));
    if (janus == QLatin1String("success")) {
        succeeded(message, transaction);
    } else if (janus == QLatin1String("event")) {
        streamerSaid(message);
    } else if (janus == QLatin1String("trickle") && receiver) {
        const QJsonObject candidate = message.value(QStringLiteral("candidate")).toObject();
        if (candidate.value(QStringLiteral("completed")) != QJsonValue(true))
            receiver->addCandidate(candidate.value(QStringLiteral("candidate")).toString().toUtf8());
    }
}

void KvmdWebRtc::succeeded(const QJsonObject& message, const QString& transaction)
{
    const QJsonValue id = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("id"));
    if (now == Phase::Creating && transaction == createSent) {
        session = janusId(id);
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
    } else if (now == Phase::Attaching && transaction == attachSent) {
        handle = janusId(id);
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

void KvmdWebRtc::streamerSaid(const QJsonObject& message)
{
    if (now != Phase::Watching && now != Phase::Playing)
        return;
    const QJsonObject plugin = message.value(QStringLiteral("plugindata")).toObject();
    if (janusId(message.value(QStringLiteral("sender"))) != handle
        || plugin.value(QStringLiteral("plugin")).toString() != QLatin1String("janus.plugin.ustreamer"))
        return;
    const QJsonObject data = plugin.value(QStringLiteral("data")).toObject();
    const QString status =
        data.value(QStringLiteral("result")).toObject().value(QStringLiteral("status")).toString();
    if (data.contains(QStringLiteral("error")) || data.contains(QStringLiteral("error_code"))
        || status == QLatin1String("stopped")) {
        const QJsonValue code = data.value(QStringLiteral("error_code"));
        VideoDiagnostics::record("janus_plugin_error", {{"code", code.isDouble() ? qint64(code.toDouble()) : -1}});
        fail(QStringLiteral("no_native_video"), QStringLiteral("The device cannot start native H.264 video."));
        return;
    }
    if (!message.contains(QStringLiteral("jsep")))
        return;
    const QJsonObject jsep = message.value(QStringLiteral("jsep")).toObject();
    if (receiver || jsep.value(QStringLiteral("type")).toString() != QLatin1String("offer")) {
        fail(QStringLiteral("video_protocol"), QStringLiteral("The native video format changed; reconnecting."));
        return;
    }
    takeOffer(jsep);
}

void KvmdWebRtc::takeOffer(const QJsonObject& jsep)
{
    const QByteArray offer = jsep.value(QStringLiteral("sdp")).toString().toUtf8();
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
