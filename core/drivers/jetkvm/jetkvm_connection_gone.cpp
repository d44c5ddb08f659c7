#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/net/device_line.h"

#include <algorithm>

namespace zorv::core {

namespace {

// How long the session's own "rpc" and then the signalling line are given to answer.
constexpr int sessionAnswerMs = 2000;
constexpr int lineAnswerMs = 2000;
// A JetKVM closes a session it ends for another's a second after the taking; what it said on the
// session's "rpc" longer before the session went silent than this came before any taking.
constexpr qint64 toldWithinUs = 2500000;

} // namespace

void JetKvmConnection::sessionEnded(const QString& code, const QString& message, bool askSession)
{
    if (closed)
        return;
    if (judging)
        return;
    if (taken || restartAsked || lettingGo || !renewReason.isEmpty())
        return end(code, message);
    const qint64 lastPicture = peer ? peer->lastPictureAt() : 0;
    const qint64 silentSince = lastPicture > 0 ? std::min(lastPicture, nowUs()) : nowUs();
    if (rpcHeardAt > 0 && silentSince - rpcHeardAt > toldWithinUs)
        return end(code, message);
    judging = true;
    endCode = code;
    endMessage = message;
    note("jetkvm_session_gone");
    if (!askSession || !rpcOpen)
        return askLine();
    const QPointer<JetKvmConnection> self(this);
    ask(QStringLiteral("getVideoState"), {},
        [self](base::Result<json::Value> said) {
            if (!self || self->closed || !self->judging)
                return;
            // Answered, even with an error: the session is there, only its pictures stopped.
            if (said.ok() || said.error().is("action_failed"))
                return self->judged(false);
            self->askLine();
        },
        sessionAnswerMs);
}

void JetKvmConnection::askLine()
{
    if (!line || !line->sendText(QByteArrayLiteral("ping")))
        return judged(false);
    pongAwaited = true;
    pongWait.setSingleShot(true);
    disconnect(&pongWait, nullptr, this, nullptr);
    connect(&pongWait, &QTimer::timeout, this, [this] {
        if (pongAwaited)
            judged(false);
    });
    pongWait.start(lineAnswerMs);
}

void JetKvmConnection::judged(bool byAnother)
{
    pongAwaited = false;
    pongWait.stop();
    judging = false;
    if (closed)
        return;
    if (byAnother && !taken) {
        note("jetkvm_taken_by_its_end");
        taken = true;
    }
    end(endCode, endMessage);
}

} // namespace zorv::core
