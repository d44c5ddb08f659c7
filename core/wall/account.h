#pragma once

#include <QString>

namespace zorv::core {

// Whom a wall's session belongs to: a person signed in to a server, a display link's key, or
// this PC's own wall.
struct Account {
    QString id; // empty: no account
    QString name;
    QString role = QStringLiteral("viewer"); // "admin", "operator" or "viewer"
    bool token = false;      // the session belongs to a display link's key, not to a person
    bool mustEnroll = false; // two-factor sign-in must be set up on the server before any use

    friend bool operator==(const Account&, const Account&) = default;
};

} // namespace zorv::core
