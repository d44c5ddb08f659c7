#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace zorv::core {

// What a controller hands out for one console session (ServerScreen::WayIn): where its web
// console is, how it is trusted, the web session's cookie and the console's pass.
struct ConsoleWayIn {
    QUrl address;               // the controller's web address (scheme, host, port)
    bool knownByCertificate = false; // trusted by its pinned certificate
    QByteArray certificate;     // SHA-256 of the pinned certificate (may be empty)
    QByteArray cookie;          // the web session's cookie, sent with the console line
    QByteArray pass;            // the console's pass for this session; a secret
    QByteArray clientIp;        // the client address the controller reported, at most 64 characters
    QByteArray serverIp;        // the console's address, at most 64 characters
    QByteArray session;         // the console session text, at most 64 characters
    std::optional<bool> reconnect; // whether the controller knows a reconnecting sign-in
    std::function<void()> givenBack; // called once when the session made with this is over
};

} // namespace zorv::core
