#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

namespace zorv::core::jetkvm {

// Readers of what a JetKVM answers over HTTP and its signalling line. None of them fails: what
// cannot be read counts as not given.

// The session token of a sign-in's answer: the value of the cookie "authToken" when exactly
// one such cookie came and its value has the shape of a token; otherwise none.
std::optional<QByteArray> tokenFrom(const QList<QNetworkCookie>& cookies);

// The wait a "Retry-After" header asks for, in milliseconds: its text, trimmed, read as a
// decimal number of seconds; 0 when it is no positive number; `cap` when it is infinite or at
// least `cap` once in milliseconds.
qint64 retryAfterMs(const QByteArray& header, qint64 cap);

// The JetKVM's version from a signalling message: a "device-metadata" message's
// "data"."deviceVersion" (a text, or a number written as one), made one short line of at most
// 40 characters; none for any other message.
std::optional<QString> versionFrom(QByteArrayView message);

// The device number of a "/device" body that is a JSON object: from its "deviceId", or empty
// when it names none; none when the body is no JSON object.
std::optional<QString> numberIn(QByteArrayView body);
// The number of that "deviceId" as cards were saved with before; empty when none.
QString savedNumberIn(QByteArrayView body);

// A "/device/status" body that says that nobody chose yet how the JetKVM is signed in to
// ("isSetup": false).
bool isFresh(QByteArrayView body);

} // namespace zorv::core::jetkvm
