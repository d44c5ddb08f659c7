#pragma once

#include "base/result.h"
#include "core/wall/account.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonValue;

namespace zorv::core {

// What a Zorv server knows of this client.
struct Session {
    bool initialized = false;   // the server has been set up
    bool askName = false;       // a sign-in names its user (the server has several accounts)
    std::optional<Account> user; // none: nobody is signed in

    friend bool operator==(const Session&, const Session&) = default;
};

// The server's answer to "healthz".
struct Health {
    QString version;    // one line of at most 40 characters
    QStringList api;    // the API versions it speaks ("v1", ...), in its order, each once
    bool locked = false; // restarted locked: it reaches no machine until somebody signed in

    friend bool operator==(const Health&, const Health&) = default;
};

// Readers of the session answers. Pure; any thread.

// An account object: none when it is not an object or its "id" is empty.
std::optional<Account> readAccount(const QJsonValue& value);
// An answer whose "user" is an account.
base::Result<Account> readAccountAnswer(const QByteArray& body);
base::Result<Session> readSession(const QByteArray& body);
// A body of more than 64 KiB reads as an empty object (and so fails).
base::Result<Health> readHealth(const QByteArray& body);
// "devozid:other_version": the server speaks none of this program's API versions.
base::Error versionRefusal(const QStringList& api);

} // namespace zorv::core
