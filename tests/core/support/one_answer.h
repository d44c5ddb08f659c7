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

} // namespace zorv::test
