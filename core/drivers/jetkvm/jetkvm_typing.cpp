#include "core/drivers/jetkvm/jetkvm_typing.h"

#include "core/drivers/jetkvm/jetkvm_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace zorv::core::jetkvm {

namespace {

QString opening(quint64 n, quint64 total)
{
    if (n == 0)
        return QStringLiteral("It was not done: ");
    return QStringLiteral("Typing was stopped after %1 of %2 keys: ").arg(n).arg(total);
}

base::Error cutShort(quint64 n, quint64 total, const base::Error& cause)
{
    return base::Error(QStringLiteral("action_failed"), opening(n, total) + cause.messageText());
}

base::Error noLongerWanted(quint64 n, quint64 total)
{
    return base::Error(QStringLiteral("stopped"),
                       opening(n, total) + QStringLiteral("whoever asked for it may no longer do that"));
}

base::Error takenOver(quint64 n, quint64 total)
{
    return base::Error(QStringLiteral("in_use"), opening(n, total) + JetKvmConnection::takenError().messageText());
}

base::Error notSaidDone()
{
    return base::Error("timeout", "The JetKVM did not answer in time");
}

JetKvmConnection::Keys keysOf(const KeyStroke& report)
{
    JetKvmConnection::Keys keys;
    keys.modifier = report.modifiers;
    for (std::uint8_t usage : report.keys)
        keys.keys.append(usage);
    return keys;
}

struct Typing : std::enable_shared_from_this<Typing> {
    QPointer<JetKvmConnection> connection;
    std::vector<KeyStroke> reports;
    bool fromText = false;
    TypingPaces paces;
    std::function<void()> beforeKey;
    std::function<bool()> shouldStop;
    std::function<void(base::Result<Done>)> done;
    quint64 next = 0;
    bool finished = false;
    quint64 releasesSent = 0;
    bool releasePending = false;

    quint64 count() const { return reports.size(); }

    void later(int ms, std::function<void()> work)
    {
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(work));
    }

    void waitForTheLiveLine(const std::shared_ptr<QElapsedTimer>& clock)
    {
        if (shouldStop && shouldStop())
            return finish(noLongerWanted(0, 0));
        if (connection && connection->liveKeysPending()) {
            if (clock->elapsed() < paces.liveLineLimit)
                return later(10, [self = shared_from_this(), clock] { self->waitForTheLiveLine(clock); });
            return finish(base::Error("busy", "Keys from the live view are still on their way to this JetKVM. "
                                              "Try again in a moment."));
        }
        begin();
    }

    void begin()
    {
        if (std::optional<base::Error> why = whyNot(0))
            return finish(*why);
        connection->typing = true;
        goOn();
    }

    void goOn()
    {
        if (finished)
            return;
        if (next < count()) {
            if (std::optional<base::Error> why = whyNot(next))
                return finish(*why);
            if (beforeKey)
                beforeKey();
            if (connection->keyRoad() == JetKvmConnection::Road::HidRpc)
                pressOverHid();
            else
                pressOverRpc();
            return;
        }
        ending(std::make_shared<QElapsedTimer>());
    }

    std::optional<base::Error> whyNot(quint64 index)
    {
        if (shouldStop && shouldStop())
            return noLongerWanted(index, count());
        if (!connection)
            return cutShort(index, count(), base::Error("dropped", "The connection to the JetKVM ended"));
        if (connection->isTaken())
            return takenOver(index, count());
        if (connection->canCarryInput())
            return std::nullopt;
        return cutShort(index, count(), connection->whyNotReady());
    }

    void pressOverHid()
    {
        const quint64 index = next;
        auto settled = std::make_shared<bool>(false);
        const std::shared_ptr<Typing> self = shared_from_this();
        const std::optional<base::Error> failed =
            connection->sendKeysOverHid(keysOf(reports[index]), [self, index, settled](std::optional<base::Error> error) {
                if (std::exchange(*settled, true))
                    return;
                self->pressedOverHid(index, error);
            });
        if (failed) {
            *settled = true;
            connection->releaseHeld(true);
            return finish(cutShort(index, count(), *failed));
        }
        later(paces.answerLimit, [self, index, settled] {
            if (std::exchange(*settled, true))
                return;
            self->pressedOverHid(index, notSaidDone());
        });
    }

    void pressedOverHid(quint64 index, const std::optional<base::Error>& error)
    {
        if (finished)
            return;
        if (!error)
            return later(fromText ? paces.pause : paces.combinationHold,
                         [self = shared_from_this(), index] { self->releaseOverHid(index); });
        if (error->is("in_use")) {
            if (index + 1 == count())
                return finish(base::Error("timeout", "The JetKVM's own page took it before it said the last key was "
                                                     "pressed: it may have been done"));
            return finish(base::Error(QStringLiteral("in_use"),
                                      QStringLiteral("Typing was stopped at key %1 of %2, which may have been pressed: ")
                                              .arg(index + 1)
                                              .arg(count())
                                          + JetKvmConnection::takenError().messageText()));
        }
        if (*error == notSaidDone() && connection) {
            connection->releaseHeld(true);
            connection->makeAnew(QStringLiteral("a key it was sent was not said done in time"));
        }
        finish(*error);
    }

    void releaseOverHid(quint64 index)
    {
        if (finished)
            return;
        // A release that cannot go leaves the key down on the machine: never a success, and the
        // connection (or the next one) owes the release.
        if (!connection || connection->isTaken())
            return finish(takenOver(index, count()));
        if (!connection->canCarryInput()) {
            const base::Error why = connection->whyNotReady();
            connection->releaseHeld(true);
            return finish(cutShort(index, count(), why));
        }
        const quint64 number = ++releasesSent;
        releasePending = true;
        const std::shared_ptr<Typing> self = shared_from_this();
        const std::optional<base::Error> failed =
            connection->sendKeysOverHid({}, [self, number](std::optional<base::Error>) {
                if (number == self->releasesSent)
                    self->releasePending = false;
            });
        if (failed) {
            releasePending = false;
            connection->releaseHeld(true);
            return finish(cutShort(index, count(), *failed));
        }
        next = index + 1;
        later(paces.pause, [self] { self->goOn(); });
    }

    void ending(const std::shared_ptr<QElapsedTimer>& clock)
    {
        if (!clock->isValid())
            clock->start();
        if (finished)
            return;
        if (releasePending && connection && clock->elapsed() < paces.answerLimit)
            return later(10, [self = shared_from_this(), clock] { self->ending(clock); });
        finish(Done());
    }

    void pressOverRpc()
    {
        const quint64 index = next;
        connection->sendKeysOverRpc(keysOf(reports[index]), paces.answerLimit,
                                    [self = shared_from_this(), index](base::Result<json::Value> got) {
                                        self->pressedOverRpc(index, got);
                                    });
    }

    void pressedOverRpc(quint64 index, const base::Result<json::Value>& answer)
    {
        if (finished)
            return;
        if (answer.ok())
            return later(fromText ? paces.pause : paces.combinationHold,
                         [self = shared_from_this(), index] { self->releaseOverRpc(index); });
        if (connection)
            connection->makeAnew(QStringLiteral("a key it was sent was not answered in time"));
        if (answer.error().is("dropped"))
            return finish(cutShort(index, count(), answer.error()));
        finish(answer.error());
    }

    void releaseOverRpc(quint64 index)
    {
        if (finished)
            return;
        if (!connection || connection->isTaken())
            return finish(takenOver(index, count()));
        connection->sendKeysOverRpc({}, paces.answerLimit,
                                    [self = shared_from_this(), index](base::Result<json::Value> got) {
                                        if (self->finished)
                                            return;
                                        if (got.ok()) {
                                            self->next = index + 1;
                                            return self->later(self->paces.pause, [self] { self->goOn(); });
                                        }
                                        if (got.error().is("dropped"))
                                            return self->finish(cutShort(index, self->count(), got.error()));
                                        self->finish(got.error());
                                    });
    }

    void finish(base::Result<Done> result)
    {
        if (finished)
            return;
        finished = true;
        if (connection)
            connection->typing = false;
        if (done)
            std::exchange(done, {})(std::move(result));
    }
};

} // namespace

void typeKeys(QPointer<JetKvmConnection> connection, std::vector<KeyStroke> reports, bool fromText,
              const TypingPaces& paces, std::function<void()> beforeKey, std::function<bool()> shouldStop,
              std::function<void(base::Result<Done>)> done)
{
    auto typing = std::make_shared<Typing>();
    typing->connection = connection;
    typing->reports = std::move(reports);
    typing->fromText = fromText;
    typing->paces = paces;
    typing->beforeKey = std::move(beforeKey);
    typing->shouldStop = std::move(shouldStop);
    typing->done = std::move(done);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    typing->waitForTheLiveLine(clock);
}

} // namespace zorv::core::jetkvm
