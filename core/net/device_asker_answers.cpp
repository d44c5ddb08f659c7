// How a finished reply becomes the asker's answer: the failure it ends in, or the Reply.
#include "core/net/device_asker.h"

#include "core/net/answer_taking.h"
#include "core/net/device_asker_marks.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace zorv::core {

namespace {

using namespace marks;

bool transportFailure(QNetworkReply::NetworkError error)
{
    return (error >= 1 && error <= 199) || error == QNetworkReply::ProtocolFailure;
}

int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

DeviceAsker::Reply replyOf(QNetworkReply* reply, QByteArray taken, const QList<QByteArray>& wantLowered,
                           const QList<QByteArray>& wantAsSent)
{
    DeviceAsker::Reply answer;
    answer.status = statusOf(reply);
    // At the size the reply holds: readAll would make room for a whole buffer chunk (16 KiB) for
    // every answer however small, and a wall of thousands of devices frees thousands of such blocks
    // a second, each time making the allocator gather up its small free blocks.
    answer.body = std::move(taken);
    if (reply->bytesAvailable() > 0)
        answer.body += reply->read(reply->bytesAvailable());
    if (reply->bytesAvailable() > 0)
        answer.body += reply->readAll();
    const QByteArray type = reply->rawHeader("Content-Type");
    const qsizetype parameters = type.indexOf(';');
    answer.type = (parameters < 0 ? type : type.left(parameters)).trimmed().toLower();
    for (const QByteArray& name : wantLowered)
        answer.lowered.insert(name.toLower(), reply->rawHeader(name).trimmed().toLower());
    for (const QByteArray& name : wantAsSent)
        answer.asSent.insert(name.toLower(), reply->rawHeader(name).trimmed());
    answer.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().left(1024);
    for (const QByteArray& item : reply->rawHeader("Connection").split(',')) {
        if (item.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            answer.closes = true;
    }
    return answer;
}

} // namespace

void DeviceAsker::takeIn(QNetworkReply* reply, Waiting& waiting)
{
    if (waiting.ask.unbounded || isSet(reply, tooMuch))
        return;
    if (takeWithin(reply, waiting.body, waiting.ask.limit))
        return;
    reply->setProperty(tooMuch, true);
    if (!reply->isFinished())
        reply->abort();
}

void DeviceAsker::finish(QNetworkReply* reply, Waiting& waiting)
{
    reply->deleteLater();
    // The last bytes may have come with the end, all at once, without a readyRead of their own.
    takeIn(reply, waiting);
    // An answer is believed only from the pinned certificate, whichever connection carried it.
    if (statusOf(reply) != 0 && where.pinned && where.address.scheme() == QLatin1String("https")
        && text(reply, certificate).isEmpty())
        (void)heldToPin(reply);
    if (statusOf(reply) != 0 && text(reply, certificate).isEmpty())
        lastAnswer = clock();
    base::Result<Reply> result = [&]() -> base::Result<Reply> {
        if (std::optional<base::Error> failure = failureOf(reply))
            return std::move(*failure);
        return replyOf(reply, std::exchange(waiting.body, {}), waiting.ask.wantLowered, waiting.ask.wantAsSent);
    }();
    // Answered on the next turn: an answer that lets the asker go must not delete the
    // reply while it is still telling of its end. Dropped if the asker goes first.
    QMetaObject::invokeMethod(
        this, [answer = std::move(waiting.answer), result = std::move(result)] { answer(result); },
        Qt::QueuedConnection);
}

std::optional<base::Error> DeviceAsker::failureOf(const QNetworkReply* reply)
{
    const QByteArray shown = text(reply, certificate);
    if (shown == "cert_mismatch")
        return certMismatchError();
    if (shown == "cert_signer")
        return certSignerError();
    if (!shown.isEmpty())
        return certUntrustedError();
    if (isSet(reply, tooMuch))
        return base::Error("dropped", "The device sent far more data than this program accepts");
    if (isSet(reply, packed))
        return base::Error("dropped", "The device packed its answer in a way this program does not unpack");
    const bool neverWentOut = isSet(reply, saysWhenOut) && !isSet(reply, wentOut);
    const QByteArray given = text(reply, gaveUp);
    if (given == "lineMadeAnew")
        return base::Error("line_made_anew",
                           "The device closed the connection this was to go on, so it was not sent");
    if (given == "unreachable")
        return unreachableError();
    if (given == "timeout")
        return neverWentOut ? unreachableError() : timeoutError();
    const QNetworkReply::NetworkError error = reply->error();
    if (!transportFailure(error) && statusOf(reply) != 0)
        return std::nullopt;
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
        return droppedError();
    case QNetworkReply::TimeoutError:
        return neverWentOut ? unreachableError() : timeoutError();
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return unreachableError();
    default:
        return neverWentOut ? unreachableError() : droppedError();
    }
}

bool DeviceAsker::printable(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            return false;
    }
    return true;
}

base::Error DeviceAsker::timeoutError()
{
    return base::Error("timeout", "Device did not respond in time");
}

base::Error DeviceAsker::unreachableError()
{
    return base::Error("unreachable", "Device is unreachable");
}

base::Error DeviceAsker::droppedError()
{
    return base::Error("dropped", "The device closed the connection");
}

base::Error DeviceAsker::invalidError()
{
    return base::Error("invalid", "What was to be asked of the device is not fit to be sent");
}

base::Error DeviceAsker::certMismatchError()
{
    return base::Error("cert_mismatch", "Certificate does not match the one saved for this device");
}

base::Error DeviceAsker::certUnreadableError()
{
    return base::Error("cert_invalid", "The certificate saved for this device cannot be read. "
                                       "Look at its certificate and trust it again.");
}

base::Error DeviceAsker::certUntrustedError()
{
    return base::Error("cert_invalid", "The device's certificate is not trusted");
}

base::Error DeviceAsker::certSignerError()
{
    return base::Error("cert_invalid",
                       "The device's certificate was signed by a maker of certificates that the "
                       "system does not know. Have the system trust that maker, and the device is "
                       "let in by that.");
}

} // namespace zorv::core
