#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace zorv::core {

// Rules on a Zorv server's address and on what travels to it. Pure; any thread.

// How a server's root address is shown: the whole address without its path for https, the
// host and port alone for http.
QString serverAddressText(const QUrl& root);

// a and b name one server: the same scheme, host (letter case aside) and port, a missing port
// counting as 443 for https and 80 otherwise. Never for an empty a.
bool sameServer(const QUrl& a, const QUrl& b);

// The display link's key in a typed address ("#key=zorv_..." or "#...&key=zorv_...&..."), or
// nothing. The key is a secret: it is sent to the server and never shown.
QByteArray apiKeyIn(const QString& typed);

// The bytes may travel as the session cookie: 1 to 512 printable ASCII bytes, none of them
// a double quote, comma, semicolon or backslash.
bool isCookieValue(const QByteArray& token);

} // namespace zorv::core
