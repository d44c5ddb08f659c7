#pragma once

// Waiting for the one answer of an asynchronous call. An answer that comes before the call
// returned, more than once or not at all is a failure of its own, told apart from the
// call's own failures by its "test:" code.
#include "base/error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zorv::test {

// A failure as one line, "code: message", as the tables write it.
inline QString failure(const base::Error& error)
{
    return error.codeText() + u": " + error.messageText();
}

// "status N" for an answer, or its failure as one line.
template <class Reply>
QString outcome(const base::Result<Reply>& result)
{
    if (result.ok())
        return QStringLiteral("status %1").arg(result->status);
    return failure(result.error());
}

// Runs the events until done says so or waitMs have passed, whether done says so then. The
// answer's handler calls wake, which ends the wait at once: a wait that looked in turns of a
// fixed sleep paid tens of milliseconds for every answer of a request chain.
class AnswerWait {
public:
    void wake() { loop.quit(); }
    bool until(const std::function<bool()>& done, int waitMs)
    {
        if (!done()) {
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(waitMs);
            while (!done() && limit.isActive())
                loop.exec();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    }

private:
    QEventLoop loop;
};

// Calls send with the answer's handler and waits at most waitMs for its one answer;
// meanwhile runs once after send returned. An answer after the wait gave up finds nothing.
template <class Reply>
base::Result<Reply> oneAnswer(const std::function<void(std::function<void(base::Result<Reply>)>)>& send,
                              int waitMs, const std::function<void()>& meanwhile = {})
{
    struct Waiting {
        std::optional<base::Result<Reply>> got;
        int answers = 0;
        bool returned = false;
        bool early = false;
        AnswerWait wait;
    };
    const auto waiting = std::make_shared<Waiting>();
    send([held = std::weak_ptr<Waiting>(waiting)](base::Result<Reply> result) {
        const std::shared_ptr<Waiting> waiting = held.lock();
        if (!waiting)
            return;
        waiting->early = waiting->early || !waiting->returned;
        ++waiting->answers;
        waiting->got = std::move(result);
        waiting->wait.wake();
    });
    waiting->returned = true;
    if (meanwhile)
        meanwhile();
    if (!waiting->wait.until([&] { return waiting->got.has_value(); }, waitMs))
        return base::Error("test:no_answer", "no answer came");
    if (waiting->early)
        return base::Error("test:early", "answered before send returned");
    QCoreApplication::processEvents();
    if (waiting->answers != 1)
        return base::Error("test:answers", "answered more than once");
    return std::move(*waiting->got);
}

// Starts a question with a callback and waits for its one answer, which may not come before
// the question returns (60 s at most).
template <typename T, typename Start>
base::Result<T> answerTo(Start start)
{
    struct Waiting {
        std::optional<base::Result<T>> got;
        AnswerWait wait;
    };
    const auto waiting = std::make_shared<Waiting>();
    start([held = std::weak_ptr<Waiting>(waiting)](base::Result<T> result) {
        if (const std::shared_ptr<Waiting> waiting = held.lock()) {
            waiting->got = std::move(result);
            waiting->wait.wake();
        }
    });
    if (waiting->got)
        return base::Error("test:too_soon", "answered before the question returned");
    if (!waiting->wait.until([&] { return waiting->got.has_value(); }, 60000))
        return base::Error("test:no_answer", "no answer came");
    return std::move(*waiting->got);
}

template <typename T>
QString codeOf(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : result.error().codeText();
}

template <typename T>
QString messageOf(const base::Result<T>& result)
{
    return result.ok() ? QString() : result.error().messageText();
}

} // namespace zorv::test
