#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/drivers/jetkvm/jetkvm_device_parts.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/net/answer_soon.h"
#include "core/net/device_line.h"
#include "core/secrets/sign_in_words.h"

#include <QDateTime>
#include <QTimer>

namespace zorv::core {

namespace {

const QString anyJetKvmNote = QStringLiteral(
    " Nothing is done to it: no key, no power button, no connection to its screen. If it is this card's JetKVM "
    "now, change the card and type its password (one without a password: remove the card and add it again).");

base::Error keepsRejecting()
{
    return base::Error("auth_failed", "The JetKVM keeps rejecting the session");
}

// A "/device" answer: the number it gives (empty for a JetKVM that names none), or the failure.
base::Result<QString> numberFrom(const base::Result<DeviceAsker::Reply>& answer)
{
    if (!answer.ok())
        return answer.error();
    const DeviceAsker::Reply& reply = answer.value();
    if (reply.status == 404)
        return QString();
    if (reply.status == 200) {
        if (std::optional<QString> number = jetkvm::numberIn(reply.body))
            return *number;
    }
    return base::Error(QStringLiteral("bad_response"),
                       QStringLiteral("The JetKVM did not say which it is (HTTP %1)").arg(reply.status));
}

} // namespace

void JetKvmDevice::identify(std::function<void(base::Result<Identity>)> done)
{
    auto identifying = std::make_shared<Identifying>();
    identifying->done = std::move(done);
    forgetTrouble();
    auto road = std::make_shared<Road>();
    road->mustKnow = true;
    road->then = [this, identifying, weak = std::weak_ptr<Road>(road)](base::Result<DeviceLine*> got) {
        if (!got.ok())
            return finish(identifying, got.error());
        if (const std::shared_ptr<Road> walked = weak.lock())
            identifying->number = walked->number;
        seenNow();
        DeviceLine* line = got.value();
        const QPointer<DeviceLine> guarded(line);
        auto settle = [this, identifying, guarded](std::optional<QString> version) {
            if (identifying->finished)
                return;
            identifying->finished = true;
            if (version)
                identifying->version = *version;
            if (guarded) {
                guarded->close();
                guarded->deleteLater();
            }
            if (!identifying->version.isEmpty())
                this->version = identifying->version;
            finish(identifying, Identity{QStringLiteral("JetKVM"), identifying->version, identifying->number});
        };
        connect(line, &DeviceLine::textCame, this, [settle](const QByteArray& text) {
            if (std::optional<QString> version = jetkvm::versionFrom(text))
                settle(version);
        });
        connect(line, &DeviceLine::ended, this, [settle] { settle(std::nullopt); });
        QTimer::singleShot(paces.metadataWait, this, [settle] { settle(std::nullopt); });
    };
    walk(road);
}

void JetKvmDevice::lineForConnection(LineAnswer then)
{
    auto road = std::make_shared<Road>();
    road->then = [self = QPointer<JetKvmDevice>(this), then = std::move(then)](base::Result<DeviceLine*> got) {
        if (self) {
            if (got.ok()) {
                self->roadTrouble.reset();
                self->takeBack = false;
            } else
                self->roadTrouble = got.error();
        }
        then(std::move(got));
    };
    if (kept->sessionTaken && !password.isEmpty() && token.isEmpty())
        return arrive(road, sessionTakenError());
    walk(road);
}

base::Error JetKvmDevice::sessionTakenError()
{
    return base::Error("session_taken",
                       "The JetKVM no longer takes Zorv's session (somebody signed in to it at its own page "
                       "meanwhile). Zorv does not sign in again by itself: Show here signs Zorv in to it anew, "
                       "which signs out whoever signed in at its own page.");
}

void JetKvmDevice::takeSessionBack()
{
    kept->sessionTaken = false;
    takeBack = true;
    if (roadTrouble && roadTrouble->is("session_taken"))
        roadTrouble.reset();
}

void JetKvmDevice::walk(const std::shared_ptr<Road>& road)
{
    if (reachTrouble.last && now() < reachTrouble.until)
        return arrive(road, *reachTrouble.last);
    askForTheLine(road);
}

void JetKvmDevice::arrive(const std::shared_ptr<Road>& road, base::Result<DeviceLine*> result)
{
    answerSoon(this, [road, result = std::move(result)]() mutable {
        if (road->then)
            std::exchange(road->then, {})(std::move(result));
    });
}

void JetKvmDevice::finish(const std::shared_ptr<Identifying>& identifying, base::Result<Identity> result)
{
    answerSoon(this, [identifying, result = std::move(result)]() mutable {
        if (identifying->done)
            std::exchange(identifying->done, {})(std::move(result));
    });
}

void JetKvmDevice::askForTheLine(const std::shared_ptr<Road>& road)
{
    withToken([this, road](base::Result<QByteArray> got) {
        if (!got.ok())
            return arrive(road, got.error());
        askWhichItIs(road, got.value());
    });
}

void JetKvmDevice::askWhichItIs(const std::shared_ptr<Road>& road, const QByteArray& used)
{
    DeviceAsker::Ask which;
    which.path = QStringLiteral("/device");
    which.limit = 2097152;
    asker->send(which, used, [this, road, used](base::Result<DeviceAsker::Reply> got) {
        if (got.ok() && got.value().status == 401)
            return sessionRefused(road, used);
        if (std::optional<base::Error> error = judgeWhich(got, road->mustKnow, road->number))
            return arrive(road, *error);
        openLine(road, used);
    });
}

std::optional<base::Error> JetKvmDevice::judgeWhich(const base::Result<DeviceAsker::Reply>& answer, bool mustKnow,
                                                    std::optional<QString>& given)
{
    const base::Result<QString> read = numberFrom(answer);
    if (!read.ok()) {
        const base::Error& failure = read.error();
        noteFailure(failure);
        if (!number.isEmpty())
            return failure;
        if (!mustKnow)
            return std::nullopt;
        return base::Error(failure.codeText(),
                           QStringLiteral("Which JetKVM answers at this address could not be told: ") + failure.messageText());
    }
    given = read.value();
    return judge(read.value(), jetkvm::savedNumberIn(answer.value().body));
}

std::optional<base::Error> JetKvmDevice::judge(const QString& given, const QString& saved)
{
    if (!number.isEmpty() && number != given && number == saved) {
        // A card saved with the number's earlier form: the same JetKVM. Its number is written
        // anew in today's form; an id that gives none today leaves the card the one it has.
        anotherMachine.reset();
        if (given.isEmpty())
            return std::nullopt;
        const QString before = std::exchange(number, given);
        answerSoon(this, [this, before, given] { Q_EMIT knownAs(address, before, given); });
        return std::nullopt;
    }
    if (number.isEmpty()) {
        if (!given.isEmpty()) {
            number = given;
            answerSoon(this, [this, given] { Q_EMIT knownAs(address, QString(), given); });
        }
        return std::nullopt;
    }
    if (given == number) {
        anotherMachine.reset();
        return std::nullopt;
    }
    if (given.isEmpty())
        anotherMachine = base::Error(QStringLiteral("another_machine"),
            QStringLiteral("The JetKVM at this address does not say which it is, and the JetKVM this card was added "
                           "for did.") + anyJetKvmNote);
    else
        anotherMachine = base::Error(QStringLiteral("another_machine"),
            QStringLiteral("Another JetKVM answers at this address: it gives another number for itself than the "
                           "JetKVM this card was added for.") + anyJetKvmNote);
    return anotherMachine;
}

void JetKvmDevice::openLine(const std::shared_ptr<Road>& road, const QByteArray& used)
{
    DeviceLine::Road way;
    way.url = address;
    way.target = QByteArrayLiteral("/webrtc/signaling/client");
    if (!used.isEmpty())
        way.cookie = QByteArrayLiteral("authToken=") + used;
    else
        way.noCredential = true;
    way.pinned = trusted;
    way.pinnedDigest = certificate;
    DeviceLine::Limits limits;
    limits.openMs = quint32(std::max(paces.signallingConnect, 0));
    limits.outgoingRoom = 65536;
    limits.closeWaitMs = 2000;
    limits.sendTimeoutMs = 4000;
    limits.largestMessage = 65536;
    limits.bytesPerSecond = 1048576;
    limits.messagesPerSecond = 2000;
    auto* line = new DeviceLine(way, limits, this);
    line->asSignalling();
    road->letIn = connect(line, &DeviceLine::letIn, this, [this, road, line, used] {
        disconnect(road->letIn);
        disconnect(road->ended);
        lastSeen = QDateTime::currentSecsSinceEpoch();
        letInWith = used;
        if (road->then)
            std::exchange(road->then, {})(line);
        else
            line->deleteLater();
    });
    road->ended = connect(line, &DeviceLine::ended, this, [this, road, line, used](line::End why) {
        disconnect(road->letIn);
        disconnect(road->ended);
        line->deleteLater();
        if (why == line::End::SignedOut)
            return sessionRefused(road, used);
        arrive(road, noteFailure(lineEndError(int(why))));
    });
    line->open();
}

void JetKvmDevice::sessionRefused(const std::shared_ptr<Road>& road, const QByteArray& used)
{
    // A JetKVM keeps one session: a session that worked and is refused now was taken by another
    // sign-in, most likely its own page's. Signing in again would sign that page out.
    if (!road->retried && !password.isEmpty() && !used.isEmpty() && used == token && used == letInWith && !takeBack) {
        token.clear();
        kept->sessionTaken = true;
        if (!kept->inUse || !kept->heldSince)
            kept->heldSince = QDateTime::currentMSecsSinceEpoch();
        return arrive(road, sessionTakenError());
    }
    if (!road->retried && !password.isEmpty()) {
        road->retried = true;
        if (token == used)
            token.clear();
        noPassword = false;
        return askForTheLine(road);
    }
    if (token == used)
        token.clear();
    std::optional<std::optional<SignInPacing::State>> mark;
    if (road->retried && token.isEmpty()) {
        const SignInPacing::Key key = pacingKey();
        pacing().refused(key, bases());
        refusal = keepsRejecting();
        refusalMark = pacing().stateOf(key);
        mark = refusalMark;
    }
    rejected([this, road, mark](base::Error worded) {
        if (mark && pacing().stateOf(pacingKey()) == *mark) {
            refusal = worded;
            refusalMark = mark;
        }
        arrive(road, worded);
    });
}

void JetKvmDevice::rejected(std::function<void(base::Error)> onError)
{
    freshFromItsBox([this, onError = std::move(onError)](bool fresh) {
        if (fresh)
            return onError(jetkvm::notSetUp());
        if (!password.isEmpty())
            return onError(keepsRejecting());
        if (number.isEmpty())
            return onError(base::Error("no_password", "This JetKVM asks for a password and none is saved"));
        onError(base::Error("no_password",
            "The JetKVM at this address asks for a password now, and this card has none saved: it may be another "
            "JetKVM than the one this card was added for, which had none. Type its password only if it is this "
            "card's JetKVM."));
    });
}

} // namespace zorv::core
