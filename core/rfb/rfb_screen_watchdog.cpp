// When an RFB screen's session is over: the watchdog's time-outs, the give-back when nobody
// looks, the 1x1 probe, a refused send and the end of the session's line.
#include "core/rfb/rfb_screen.h"

#include "core/rfb/rfb_requests.h"
#include "core/rfb/rfb_screen_session.h"
#include "core/rfb/rfb_screen_words.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace zorv::core {

namespace {

QString say(const char* text)
{
    return QCoreApplication::translate("RfbScreen", text);
}

} // namespace

qint64 RfbScreen::silentFor(qint64 since, qint64 unreadThen) const
{
    return (now() - since) - (unreadNow() - unreadThen);
}

QString RfbScreen::sentence(const char* generic, const char* tail) const
{
    return screenSentence(limits.name, generic, tail);
}

void RfbScreen::watchdogTick()
{
    Session* s = session;
    if (!s) {
        watchdog->stop();
        return;
    }
    // A half-read update's pieces so far: the checks below need to know that one is under way.
    s->reader->handOverNow();
    const qint64 at = now();
    if (s->endedWhileBusy && at - s->endedAt > 1000) {
        endWithLineReason(s->savedReason);
        return;
    }
    const bool looked = lookedAt >= 0 && at - lookedAt < limits.lookedWindow;
    if (!looked && at - std::max(lastWanted, lastPeek) > limits.givenBackAfter) {
        finish(QString(), say("Nobody looks at the server's screen: its console was given back"));
        return;
    }
    if (s->pauseUntil >= 0 && at >= s->pauseUntil) {
        pauseOver();
        if (session != s)
            return;
    }
    if (s->letInAt >= 0 && s->handshakeAt < 0 && at - s->letInAt > limits.handshakeTimeout) {
        finish(QStringLiteral("timeout"), sentence("The server's console did not finish the handshake in time",
            "the server did not finish the handshake in time"));
    } else if (s->held && s->pauseUntil < 0 && at - s->lastProgress > limits.readTimeout) {
        finish(QStringLiteral("dropped"), say("The server's screen was not read in time"));
    } else if (s->partialSince >= 0) {
        if (silentFor(s->partialSince, s->partialUnreadAt) > limits.answerTimeout)
            finish(QStringLiteral("timeout"), sentence("The server's console did not send a whole message in time",
                "the server did not send a whole message in time"));
        else if (silentFor(s->lastBytesAt, s->bytesUnreadAt) > limits.messageGap)
            finish(QStringLiteral("timeout"), sentence("The server's console began a message and did not finish it",
                "the server began a message and did not finish it"));
    } else if (s->handshakeAt >= 0 && s->requestOutstanding) {
        if (!s->probeSent) {
            if (silentFor(s->requestAt, s->requestUnreadAt) > limits.probeAfter) {
                s->probeSent = true;
                s->probeAt = at;
                s->probeUnreadAt = unreadNow();
                if (s->width > 0) {
                    s->reader->asked();
                    send(rfb::updateRequest(false, 0, 0, 1, 1));
                }
            }
        } else if (silentFor(s->probeAt, s->probeUnreadAt) > limits.probeAnswer) {
            finish(QStringLiteral("timeout"), sentence("The server's console does not answer requests",
                "the server does not answer requests"));
        }
    }
}

bool RfbScreen::send(const QByteArray& bytes)
{
    Session* s = session;
    if (!s)
        return false;
    if (s->lineEnded) {
        // The far end is gone while the reader finishes its last bytes: what ends the session
        // is the line's reason, now that there is something to say and nobody to hear it.
        endWithLineReason(s->savedReason);
        return false;
    }
    if (s->line.sendBytes(bytes))
        return true;
    if (session == s)
        finish(QStringLiteral("dropped"), sentence("The console stopped taking what is said to it",
            "it stopped taking what is said to it"));
    return false;
}

void RfbScreen::lineEnded(int reason)
{
    Session* s = session;
    if (!s)
        return;
    s->lineEnded = true;
    s->savedReason = reason;
    if (reason == int(line::End::Fell) && (s->readerBusy || s->reader->holdsWork())) {
        s->endedWhileBusy = true;
        s->endedAt = now();
        s->reader->handOverNow();
        return;
    }
    endWithLineReason(reason);
}

void RfbScreen::endWithLineReason(int reason)
{
    Session* s = session;
    if (!s)
        return;
    lastReason = reason;
    finish(lineEndWords(reason, s->handshakeAt >= 0, limits.name));
}

} // namespace zorv::core
