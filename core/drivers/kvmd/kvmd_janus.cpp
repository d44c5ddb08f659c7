#include "core/drivers/kvmd/kvmd_janus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace zorv::core {

namespace {

constexpr qsizetype messageLimit = 131072;

// An error code as the journal keeps it: the number cut to a whole one, when 64 bits hold it.
qint64 codeOf(const QJsonValue& code)
{
    const double number = code.toDouble();
    return code.isDouble() && std::abs(number) < 9.2e18 ? qint64(number) : -1;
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

JanusMessage readJanus(const QByteArray& text)
{
    JanusMessage read;
    if (text.size() > messageLimit)
        return read;
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(text, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return read;
    const QJsonObject message = document.object();
    const QString janus = message.value(QStringLiteral("janus")).toString();
    read.transaction = message.value(QStringLiteral("transaction")).toString();
    read.session = janusId(message.value(QStringLiteral("session_id")));
    read.hasSender = message.contains(QStringLiteral("sender"));
    read.sender = janusId(message.value(QStringLiteral("sender")));
    if (janus == QLatin1String("error") || janus == QLatin1String("hangup") || janus == QLatin1String("detached")
        || janus == QLatin1String("timeout")) {
        read.kind = JanusMessage::ending;
        read.errorCode = codeOf(message.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")));
    } else if (janus == QLatin1String("success")) {
        read.kind = JanusMessage::success;
        read.id = janusId(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")));
    } else if (janus == QLatin1String("event")) {
        read.kind = JanusMessage::event;
        const QJsonObject plugin = message.value(QStringLiteral("plugindata")).toObject();
        read.fromStreamer = plugin.value(QStringLiteral("plugin")).toString() == QLatin1String("janus.plugin.ustreamer");
        const QJsonObject data = plugin.value(QStringLiteral("data")).toObject();
        const QString status =
            data.value(QStringLiteral("result")).toObject().value(QStringLiteral("status")).toString();
        read.streamerFailed = data.contains(QStringLiteral("error")) || data.contains(QStringLiteral("error_code"))
            || status == QLatin1String("stopped");
        read.streamerErrorCode = codeOf(data.value(QStringLiteral("error_code")));
        read.hasJsep = message.contains(QStringLiteral("jsep"));
        const QJsonObject jsep = message.value(QStringLiteral("jsep")).toObject();
        read.jsepOffer = jsep.value(QStringLiteral("type")).toString() == QLatin1String("offer");
        read.sdp = jsep.value(QStringLiteral("sdp")).toString().toUtf8();
    } else if (janus == QLatin1String("trickle")) {
        read.kind = JanusMessage::trickle;
        const QJsonObject candidate = message.value(QStringLiteral("candidate")).toObject();
        read.candidatesComplete = candidate.value(QStringLiteral("completed")) == QJsonValue(true);
        read.candidate = candidate.value(QStringLiteral("candidate")).toString().toUtf8();
    } else {
        read.kind = JanusMessage::other;
    }
    return read;
}

} // namespace zorv::core
