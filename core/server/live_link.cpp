#include "core/server/live_link.h"

#include "base/wipe.h"
#include "core/server/live_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zorv::core {

namespace {

line::Road roadOf(const QUrl& url, const QByteArray& pin)
{
    line::Road road;
    if (url.scheme() != u"ws" && url.scheme() != u"wss")
        return road;
    road.url = url;
    road.url.setScheme(url.scheme() == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
    road.url.setPath(QString());
    road.url.setQuery(QString());
    road.target = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        road.target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    road.pinned = !pin.isEmpty();
    road.pinnedDigest = pin;
    return road;
}

line::Limits lineLimits(const LiveLink::Limits& limits)
{
    line::Limits made;
    made.openMs = quint32(limits.openMs);
    made.outgoingRoom = limits.outgoingRoom;
    made.closeWaitMs = 2000;
    made.sendTimeoutMs = limits.latenessMs;
    made.largestMessage = 33554448;
    made.bytesPerSecond = 536870912;
    made.messagesPerSecond = 2000;
    return made;
}

} // namespace

LiveLink::LiveLink(const QNetworkRequest& request, QByteArray given, Need wanted, const QByteArray& pin,
                   Limits kept, QObject* parent)
    : Live(parent), line(roadOf(request.url(), pin), lineLimits(kept)), ticket(std::move(given)), need(wanted),
      limits(kept)
{
    line.asServer();
    ticket.detach();
    connect(&line, &DeviceLine::letIn, this, &LiveLink::letIn);
    connect(&line, &DeviceLine::textCame, this, &LiveLink::textCame);
    connect(&line, &DeviceLine::bytesCame, this, &LiveLink::bytesCame);
    connect(&line, &DeviceLine::heard, this, [this] {
        if (!ended && !closing)
            silenceTimer.start();
    });
    connect(&line, &DeviceLine::ended, this, &LiveLink::lineEnded);

    openTimer.setSingleShot(true);
    openTimer.setInterval(limits.openMs);
    pingTimer.setInterval(limits.pingMs);
    silenceTimer.setSingleShot(true);
    silenceTimer.setInterval(limits.silenceMs);
    connect(&openTimer, &QTimer::timeout, this,
            [this] { end(QStringLiteral("devozid:unreachable"), QStringLiteral("Zorv did not answer for the live picture.")); });
    connect(&pingTimer, &QTimer::timeout, this, [this] { line.ping(); });
    connect(&silenceTimer, &QTimer::timeout, this, [this] {
        end(QStringLiteral("devozid:unreachable"), QStringLiteral("Zorv stopped answering on the live picture's line."));
    });
    openTimer.start();
    QMetaObject::invokeMethod(this, [this] {
        if (!ended)
            line.open();
    }, Qt::QueuedConnection);
}

LiveLink::~LiveLink()
{
    closing = true;
    forgetTicket();
    if (!ended)
        releaseAll();
    ended = true;
    line.close();
}

void LiveLink::forgetTicket()
{
    base::wipe(ticket);
    ticket.clear();
}

void LiveLink::send(const QJsonObject& message)
{
    if (open && !ended)
        line.sendText(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void LiveLink::letIn()
{
    if (ended || closing)
        return;
    openTimer.stop();
    open = true;
    QString ticketText = QString::fromLatin1(ticket);
    QByteArray hello = QJsonDocument(QJsonObject{{"t", "hello"}, {"v", 2}, {"ticket", ticketText},
                                                 {"video", QJsonArray{"h264", "jpeg"}},
                                                 {"max_w", need.maxWidth}, {"max_fps", need.maxFps}})
                           .toJson(QJsonDocument::Compact);
    base::wipe(ticketText);
    line.sendText(hello);
    base::wipe(hello);
    forgetTicket();
    pingTimer.start();
    silenceTimer.start();
    Q_EMIT opened();
}

void LiveLink::textCame(const QByteArray& text)
{
    if (ended || closing)
        return;
    silenceTimer.start();
    const LiveMessage message = readLiveText(text, inControl);
    if (const auto* video = std::get_if<LiveVideo>(&message)) {
        Q_EMIT videoChanged(video->video);
    } else if (const auto* state = std::get_if<LiveState>(&message)) {
        if (state->pointer != pointer) {
            pointer = state->pointer;
            Q_EMIT pointerModeChanged();
        }
        Q_EMIT stateChanged(state->state, state->code, state->message);
    } else if (const auto* control = std::get_if<LiveControl>(&message)) {
        if (control->holder && *control->holder != holder) {
            holder = *control->holder;
            Q_EMIT controlOwnerChanged();
        }
        if (!(control->on && inControl)) {
            inControl = control->on;
            Q_EMIT controlChanged(control->on, control->code, control->message);
        }
    } else if (const auto* bye = std::get_if<LiveBye>(&message)) {
        byeCode = bye->code;
        byeMessage = bye->message;
    }
}

void LiveLink::bytesCame(const QByteArray& bytes)
{
    if (ended || closing)
        return;
    silenceTimer.start();
    std::optional<Live::Picture> picture = readLiveFrame(bytes);
    if (!picture)
        return;
    const std::int32_t previous = lastNumber;
    lastNumber = picture->number;
    if (!picture->h264) {
        waitingForKey = true;
    } else if (picture->keyFrame) {
        waitingForKey = false;
        keyAsked = false;
    } else if (picture->number != std::int32_t(quint32(previous) + 1u) || waitingForKey) {
        waitingForKey = true;
        if (!keyAsked) {
            keyAsked = true;
            send({{"t", "key_frame"}});
        }
        return;
    }
    Q_EMIT pictureCame(*std::move(picture));
}

void LiveLink::lineEnded(line::End why)
{
    if (ended || closing)
        return;
    using line::End;
    switch (why) {
    case End::TlsDamaged:
        end(QStringLiteral("devozid:tls_damaged"),
            QStringLiteral("This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew."));
        return;
    case End::CertificateUnread:
    case End::CertificateChanged:
        end(QStringLiteral("devozid:certificate_changed"),
            QStringLiteral("The server showed a certificate that is not the one it is known by."));
        return;
    case End::CertificateUntrusted:
        end(QStringLiteral("devozid:certificate_unknown"),
            QStringLiteral("The server showed a certificate that the system does not trust."));
        return;
    case End::CertificateOfUnknownSigner:
        end(QStringLiteral("devozid:certificate_signer_unknown"),
            QStringLiteral("The system does not trust the signer of the server's certificate."));
        return;
    case End::Silent:
        end(QStringLiteral("devozid:unreachable"), QStringLiteral("Zorv did not answer for the live picture."));
        return;
    case End::TakesNothing:
    case End::Late:
        end(QStringLiteral("devozid:unreachable"),
            QStringLiteral("Zorv stopped taking what is sent on the live picture's line."));
        return;
    default:
        break;
    }
    if (!byeCode.isEmpty())
        end(byeCode, byeMessage);
    else if (open)
        end(QStringLiteral("devozid:unreachable"), QStringLiteral("The live picture's line to Zorv was closed."));
    else
        end(QStringLiteral("devozid:unreachable"), QStringLiteral("Zorv could not be reached for the live picture."));
}

void LiveLink::end(const QString& code, const QString& message)
{
    if (ended || closing)
        return;
    ended = true;
    forgetTicket();
    open = false;
    openTimer.stop();
    pingTimer.stop();
    silenceTimer.stop();
    line.drop();
    holder = Owner();
    Q_EMIT controlOwnerChanged();
    if (inControl) {
        inControl = false;
        Q_EMIT controlChanged(false, code, message);
    }
    Q_EMIT closed(code, message);
}

void LiveLink::close()
{
    if (ended || closing)
        return;
    closing = true;
    forgetTicket();
    releaseAll();
    ended = true;
    open = false;
    openTimer.stop();
    pingTimer.stop();
    silenceTimer.stop();
    inControl = false;
    line.close();
    holder = Owner();
    Q_EMIT controlOwnerChanged();
}

bool LiveLink::mayOpenAgain(const QString& code) const
{
    static const QStringList serverWords{"closed", "slow", "internal", "closing", "no_pass", "no_live", "gone",
                                         "flooding", "bad_message", "signed_out", "unconfirmed", "not_allowed",
                                         "not_found"};
    return !code.contains(u':') && !serverWords.contains(code);
}

void LiveLink::shape(Need wanted)
{
    if (wanted == need)
        return;
    need = wanted;
    send({{"t", "shape"}, {"max_w", need.maxWidth}, {"max_fps", need.maxFps}});
}

void LiveLink::askKeyFrame()
{
    send({{"t", "key_frame"}});
}

void LiveLink::askControl(bool take)
{
    if (!take)
        releaseAll();
    send({{"t", "control"}, {"on", take}});
}

void LiveLink::takeOver(const QString& owner)
{
    if (open && !inControl && !owner.isEmpty() && owner == holder.id)
        send({{"t", "control"}, {"on", true}, {"take", true}, {"from", owner}});
}

void LiveLink::key(std::uint16_t usage, bool down)
{
    if (inControl && usage >= 1)
        send({{"t", "k"}, {"u", int(usage)}, {"d", down}});
}

void LiveLink::pointerAt(int x, int y)
{
    if (inControl && (pointer == 1 || pointer == 3))
        send({{"t", "m"}, {"x", std::clamp(x, 0, 32767)}, {"y", std::clamp(y, 0, 32767)}});
}

void LiveLink::pointerShifted(int dx, int dy)
{
    if (inControl && (pointer == 2 || pointer == 3) && (dx != 0 || dy != 0))
        send({{"t", "mr"}, {"dx", dx}, {"dy", dy}});
}

void LiveLink::button(int which, bool down)
{
    if (inControl && which >= 1 && which <= 5)
        send({{"t", "mb"}, {"b", which}, {"d", down}});
}

void LiveLink::wheel(int dx, int dy)
{
    if (inControl && (dx != 0 || dy != 0))
        send({{"t", "mw"}, {"dx", dx}, {"dy", dy}});
}

void LiveLink::releaseAll()
{
    if (inControl)
        send({{"t", "up"}});
}

} // namespace zorv::core
