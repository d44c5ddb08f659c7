#pragma once

#include <QByteArray>

#include <optional>

namespace zorv::core {

// The session a Zorv server hands out in its "Set-Cookie" header (Qt joins several of them with
// line feeds): the value of the last "zorv_session" cookie that may travel as the session
// cookie, or none. Pure; safe on any thread.
std::optional<QByteArray> sessionCookieOf(const QByteArray& setCookie);

} // namespace zorv::core
