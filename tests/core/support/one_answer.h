#pragma once

// Waiting for the one answer of an asynchronous call. An answer that comes before the call
// returned, more than once or not at all is a failure of its own, told apart from the
// call's own failures by its "test:" code.
#include "base/error.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <functional>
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

// Calls send with the answer's handler and waits at most waitMs for its one answer;
// meanwhile runs once after send returned.
template <class Reply>
base::Result<Reply> oneAnswer(const std::function<void(std::function<void(base::Result<Reply>)>)>& send,
                              int waitMs, const std::function<void()>& meanwhile = {})
{
    std::optional<base::Result<Reply>> got;
    int answers = 0;
    bool returned = false;
    bool early = false;
    send([&](base::Result<Reply> result) {
        early = early || !returned;
        ++answers;
        got = std::move(result);
    });
    returned = true;
    if (meanwhile)
        meanwhile();
    if (!QTest::qWaitFor([&] { return got.has_value(); }, waitMs))
        return base::Error("test:no_answer", "no answer came");
    if (early)
        return base::Error("test:early", "answered before send returned");
    QCoreApplication::processEvents();
    if (answers != 1)
        return base::Error("test:answers", "answered more than once");
    return std::move(*got);
}

// Starts a question with a callback and waits for its one answer, which may not come before
// the question returns (60 s at most).
template <typename T, typename Start>
base::Result<T> answerTo(Start start)
{
    std::optional<base::Result<T>> got;
    start([&](base::Result<T> result) { got = std::move(result); });
    if (got)
        return base::Error("test:too_soon", "answered before the question returned");
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 60000))
        return base::Error("test:no_answer", "no answer came");
    return std::move(*got);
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
