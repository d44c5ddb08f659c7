#include "core/drivers/vnc/vnc_status.h"

#include "core/drivers/vnc/vnc_retries.h"
#include "core/wall/wall_records.h"

namespace zorv::core {

namespace {

QString shortName(const QString& name)
{
    if (name.size() <= 40)
        return name;
    return name.left(name.at(39).isHighSurrogate() ? 39 : 40);
}

CodeAndMessage said(const base::Error& error)
{
    return CodeAndMessage{error.codeText(), error.messageText()};
}

} // namespace

QStringList vncAbilities()
{
    return {QStringLiteral("screen"), QStringLiteral("keys"), QStringLiteral("text"), QStringLiteral("live"),
        QStringLiteral("control")};
}

QString vncStateFor(const QString& code)
{
    if (code == u"auth_failed" || code == u"no_password")
        return QStringLiteral("auth");
    if (code == u"no_sign_in" || code == u"bad_response" || code == u"cert_mismatch" || code == u"cert_invalid")
        return QStringLiteral("error");
    return QStringLiteral("offline");
}

Status vncStatus(const VncScreenFacts& screen, const VncRetries& retries, const VncProbeFacts& probe,
    std::int64_t now)
{
    Status status;
    status.can = vncAbilities();
    if (screen.open) {
        if (retries.dropCount() >= 3 && !retries.note().isEmpty()) {
            status.state = QStringLiteral("error");
            status.error = CodeAndMessage{QStringLiteral("bad_response"), retries.note()};
        } else {
            status.state = QStringLiteral("online");
        }
        status.video.signal = true;
        status.video.width = screen.width;
        status.video.height = screen.height;
        status.about.model = shortName(screen.name);
        if (screen.version > 0)
            status.about.version = QStringLiteral("RFB 3.%1").arg(screen.version);
        return status;
    }
    if (!screen.resting) {
        // A server that did not answer is tried again; its connection is taken while it stays
        // mute, and it stays said so until it answers.
        if (screen.trying && screen.trying->is("timeout")) {
            status.state = vncStateFor(screen.trying->codeText());
            status.error = said(*screen.trying);
        }
        return status;
    }
    const QString code = screen.resting->codeText();
    const bool dropping = retries.droppedRepeatedly(code, now);
    if (code == u"auth_failed" || code == u"no_password" || dropping) {
        if (probe.error) {
            status.state = vncStateFor(probe.error->codeText());
            status.error = said(*probe.error);
            return status;
        }
        if (probe.unreachable) {
            status.state = QStringLiteral("offline");
            status.error = CodeAndMessage{QStringLiteral("unreachable"), QStringLiteral("Device is unreachable")};
            return status;
        }
    }
    if (dropping) {
        status.state = QStringLiteral("error");
        status.error = CodeAndMessage{QStringLiteral("bad_response"), retries.note()};
        return status;
    }
    status.state = code == u"no_stream" ? QStringLiteral("connecting") : vncStateFor(code);
    status.error = said(*screen.resting);
    return status;
}

} // namespace zorv::core
