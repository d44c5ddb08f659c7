#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Readers and judgements of a Redfish controller's answers.
namespace zorv::core::redfish {

// A Redfish resource from an answer: a 200 whose body is a JSON object that is no error
// object; "bad_response" naming the path otherwise.
base::Result<QJsonObject> answerObject(const QString& path, int status, const QByteArray& body);

// For a failure of the reads before a command ("timeout", "dropped"): "action_failed" saying
// that nothing was sent, with the words and the failure's message; any other error as it is.
base::Error nothingSent(const base::Error& error, const QString& words);

// The session's own path from a sign-in answer: the Location header when it names one member
// of the sessions collection, else the body's "@odata.id" when it does; empty otherwise.
QString sessionPathOf(const QByteArray& location, const QByteArray& body);

} // namespace zorv::core::redfish

namespace zorv::core {

// The connection broke under a request: "timeout" or "dropped".
bool isLineCut(const base::Error& error);

} // namespace zorv::core
