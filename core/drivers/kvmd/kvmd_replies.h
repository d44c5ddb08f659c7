#pragma once

#include "base/result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QByteArray;
class QNetworkCookie;
class QUrlQuery;

namespace zorv::core {

// Readers of kvmd's answer envelope and of its sign-in and picture rules. Free functions
// without state; safe on any thread.

// The "result" object of a kvmd answer: "bad_response" for a body over 2 MiB or one that is
// not an object with an object "result".
base::Result<QJsonObject> kvmdAnswerResult(const QByteArray& body);

// What a kvmd answer gives as its error ("result" "error_msg", else "error"), as display text;
// empty when it gives none.
QString kvmdErrorWords(const QByteArray& body);
// "action_failed" for a refused request, told with the device's own words when it gives them.
base::Error kvmdRefusal(int status, const QByteArray& body);
// The refusal in an answer to a request that does something, when the answer says that it was
// not done: a status of 400 to 499, a 200 whose body says not done, or a server error that
// says why in the KVM's own words (kvmd's error envelope). None otherwise: a plain 200 did it,
// and a server error without words leaves it open.
std::optional<base::Error> kvmdSaidNotDone(int status, const QByteArray& body);

// The session token of a login answer: "result" "token" when it is truthy, else the one
// "auth_token" cookie; empty when that is not of the token's shape.
QByteArray tokenOf(const QByteArray& body, const QList<QNetworkCookie>& cookies);

// Whether a login answered 200 says the device's sign-in is switched off: a kvmd answer with
// "ok" true and no token, and no "auth_token" cookie at all. Such a device takes every call
// without a session.
bool kvmdSignInOff(const QByteArray& body, const QList<QNetworkCookie>& cookies);
// Whether kvmd's rule for a user name (lower-case letters, digits and "@._-", beginning with a
// letter or "_" and ending with neither "@" nor ".") takes this one.
bool kvmdUserNameForm(const QString& user);

// The cookie that carries a session token ("auth_token=" and the token); empty for none.
QByteArray kvmdSessionCookie(const QByteArray& token);

// The "hostname" of a result as display text of at most 80 units.
QString kvmdHostname(const QJsonObject& result);

// The picture size word for a wanted width: "480", "640", "960" (previews) or "full"; "full"
// too when the preview would be no smaller than the source, whose width may be known.
QString kvmdPreviewSize(int width, std::optional<int> sourceWidth);
// The query of a snapshot of that size word.
QUrlQuery kvmdSnapshotQuery(const QString& word);

// The target of an event line: "/api/ws?stream=" and the stream word, with the session token
// in the query too when the device reads it there. A "+" of the token is written "%2B", since a
// query would read it as a space.
QByteArray kvmdEventLineTarget(const char* stream, const QByteArray& token, bool tokenInQuery);
// The same without "/api/ws?": the query of the line's request.
QByteArray kvmdEventLineQuery(const char* stream, const QByteArray& token, bool tokenInQuery);

} // namespace zorv::core
