#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QJsonValue;

namespace zorv::core {

// The first steps of every reader of a Zorv server's answers. Pure; any thread.

// The largest JSON answer the readers take, as a rule (2 MiB).
inline constexpr qint64 answerLimit = 2097152;

// "bad_answer": an answer no reader of this program understands.
base::Error badAnswer();

// The body as a JSON object: "too_large" above the limit, "bad_answer" for anything that is
// not strict UTF-8 JSON with an object at its top.
base::Result<QJsonObject> jsonAnswer(const QByteArray& body, qint64 limit);

// A string's first 300 UTF-16 units; empty for every other kind of value.
QString jsonText(const QJsonValue& value);

// The body is a refusal in the server's own words: a JSON object of at most 2 MiB whose
// "code" and "message" are non-empty strings.
bool isOwnRefusal(const QByteArray& body);

// The Error of a refused request: the server's own code and message for its own refusal (the
// code "refused" when the server's holds a ":", so that it never poses as one of this
// program's), else "refused" with the status.
base::Error refusalError(int status, const QByteArray& body);

// A certificate digest as upper-case hexadecimal pairs joined by ":".
QString fingerprintText(const QByteArray& digest);

} // namespace zorv::core
