// The road of every request to the controller, and the record of whether it answers.
#include "core/drivers/redfish/redfish_device.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/net/answer_soon.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace zorv::core {

namespace {

base::Error accountRefused()
{
    return base::Error("auth_failed", "The controller does not let this account read that");
}

base::Error tooLate(bool command)
{
    return base::Error("too_late", command ? "Nothing was sent: its time was over before it could go."
                                           : "Not asked: its time was over before it could go.");
}

} // namespace

void RedfishDevice::request(const Ask& ask, Answer answer)
{
    if (ask.until <= 0) {
        requestWith(ask, std::move(answer), Tries{});
        return;
    }
    auto held = std::make_shared<Held>();
    held->done = std::move(answer);
    const qint64 left = std::clamp<qint64>(ask.until - clock.elapsed(), 0, std::numeric_limits<int>::max());
    QTimer::singleShot(int(left), this, [held, command = ask.command] {
        if (held->done && !held->out)
            std::exchange(held->done, nullptr)(tooLate(command));
    });
    Tries tries;
    tries.held = held;
    requestWith(ask, [held](base::Result<DeviceAsker::Reply> result) {
        if (auto done = std::exchange(held->done, nullptr))
            done(std::move(result));
    }, tries);
}

void RedfishDevice::requestWith(const Ask& ask, Answer answer, Tries tries)
{
    const bool noSessionWhenAsked = token.isEmpty() && !signingIn;
    withToken([this, ask, answer = std::move(answer), tries, noSessionWhenAsked](base::Result<QByteArray> got) mutable {
        if (tries.held && !tries.held->done)
            return; // its time ran out
        if (!got.ok()) {
            const base::Error& failure = got.error();
            if (ask.command && tries.refusedUnderSession && isLineCut(failure))
                answer(base::Error(QStringLiteral("action_failed"),
                    QStringLiteral("The controller refused this under its session, and was not signed in to again (")
                        + failure.messageText() + QStringLiteral("): it was not done.")));
            else if (ask.command)
                answer(redfish::nothingSent(failure, QStringLiteral("the controller did not sign this program in")));
            else
                answer(failure);
            return;
        }
        const QByteArray used = got.value();
        if (noSessionWhenAsked)
            tries.signedInAnew = true;
        if (ask.command && ask.system.isEmpty()) {
            answer(base::Error("action_failed", "Nothing was sent: it named no computer it was decided for."));
            return;
        }
        if (ask.command && !machine.isEmpty()) {
            const bool fresh = tries.identified || (ask.decidedAt >= 0 && identifiedAt >= ask.decidedAt);
            if (used != acceptedToken || ask.system != acceptedSystem || (recheckBeforeActions && !fresh)) {
                askAgainBefore(ask, std::move(answer), tries);
                return;
            }
        }
        if (ask.command && cardAsks) {
            answer(base::Error("another_machine",
                "Nothing was sent: the server at this address gives a number of its own now (its UUID), and its card "
                "asks first whether it is the server the card was added for. Answer the card's question, or change "
                "the card and type its password."));
            return;
        }
        DeviceAsker::Ask wire = ask;
        if (tries.held) {
            const qint64 left = std::min<qint64>(ask.until - clock.elapsed(), std::numeric_limits<int>::max());
            if (left < 1) {
                answer(tooLate(ask.command));
                return;
            }
            if (!ask.command && (wire.total < 1 || left < wire.total))
                wire.total = int(left);
        }
        if (ask.lastCheck) {
            if (std::optional<base::Error> stopped = ask.lastCheck()) {
                answer(*stopped);
                return;
            }
        }
        if (tries.held)
            tries.held->out = true;
        wire.patient = ask.command;
        asker.send(wire, used, [this, ask, answer = std::move(answer), tries, used](base::Result<DeviceAsker::Reply> result) mutable {
            if (tries.held)
                tries.held->out = false;
            if (!result.ok()) {
                answer(ask.reach ? countReachFailure(result.error()) : result.error());
                return;
            }
            noteAnswered();
            if (result.value().status != 401) {
                answeredToken = used;
                answer(std::move(result));
                return;
            }
            if (ask.mayBeRefused && ask.verb == "GET" && used == answeredToken) {
                refusedPaths.insert(ask.path);
                answer(accountRefused());
                return;
            }
            if (tries.signedInAnew) {
                if (ask.mayBeRefused) {
                    refusedPaths.insert(ask.path);
                    answer(accountRefused());
                    return;
                }
                dropSession(used);
                pacing().failedBefore(sessionKey(), tryPaces());
                sessionRefusedState = pacing().stateOf(sessionKey());
                answer(base::Error("auth_failed", "The controller keeps rejecting the session"));
                return;
            }
            // A session the controller no longer honours: one more round with a new one.
            dropSession(used);
            Tries again = tries;
            again.signedInAnew = true;
            again.refusedUnderSession = tries.refusedUnderSession || ask.command;
            again.identified = false;
            requestWith(ask, std::move(answer), again);
        });
    });
}

void RedfishDevice::askAgainBefore(const Ask& ask, Answer answer, Tries tries)
{
    if (tries.askedAgain >= 3) {
        answer(base::Error("action_failed",
            "Nothing was sent: the controller at this address signed this program in anew while it was asked which "
            "server it is. Try again."));
        return;
    }
    const QString words = QStringLiteral("which server answers could not be read");
    find(true, [this, ask, answer = std::move(answer), tries, words](base::Result<Places> found) mutable {
        if (!found.ok()) {
            answer(redfish::nothingSent(found.error(), words));
            return;
        }
        const QString system = found->system;
        checkedRead(system, true, 0, [this, ask, answer = std::move(answer), tries, words, system](
                                         base::Result<QJsonObject> read, Checked) mutable {
            if (!read.ok()) {
                answer(redfish::nothingSent(read.error(), words));
                return;
            }
            if (system != ask.system) {
                answer(base::Error("action_failed",
                    "Nothing was sent: the controller lists this card's server at another place now than where this "
                    "was decided for it (it numbered its computers anew, or a node moved). Try again."));
                return;
            }
            Tries again = tries;
            again.askedAgain += 1;
            again.identified = true;
            requestWith(ask, std::move(answer), again);
        });
    });
}

void RedfishDevice::read(const QString& path, bool reach, bool mayBeRefused, qint64 until, ObjectAnswer answer)
{
    if (mayBeRefused && refusedPaths.contains(path)) {
        answerSoon(this, [answer = std::move(answer)] { answer(accountRefused()); });
        return;
    }
    Ask ask(path);
    ask.reach = reach;
    ask.mayBeRefused = mayBeRefused;
    ask.until = until;
    request(ask, [path, answer = std::move(answer)](base::Result<DeviceAsker::Reply> result) {
        if (!result.ok()) {
            answer(result.error());
            return;
        }
        answer(redfish::answerObject(path, result.value().status, result.value().body));
    });
}

void RedfishDevice::dropSession(const QByteArray& used)
{
    if (used != token)
        return;
    const QString path = std::exchange(sessionPath, QString());
    const QByteArray old = std::exchange(token, QByteArray());
    if (!path.isEmpty())
        giveSessionBack(path, old);
}

void RedfishDevice::noteAnswered()
{
    reachFailures = 0;
    reachError.reset();
    lastSeen = QDateTime::currentSecsSinceEpoch();
    lastAnswerAt = clock.elapsed();
}

base::Error RedfishDevice::countReachFailure(base::Error error)
{
    if (!isReachError(error))
        return error;
    const qint64 now = clock.elapsed();
    if (!reachError || now >= nextReachCount) {
        const qint64 spacing = std::min<qint64>(qint64(paces.reachBackoffBase) << std::min(reachFailures, 10),
                                                paces.reachBackoffCeiling);
        nextReachCount = now + spacing;
        ++reachFailures;
    }
    reachError = error;
    return error;
}

} // namespace zorv::core
