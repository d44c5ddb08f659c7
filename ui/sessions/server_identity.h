#pragma once

#include <QString>

class QUrl;

namespace zorv::ui {

// The key under which one account on one server is known: "server-" and the lower-case hex
// SHA-256 of the server's fully encoded address, a line feed and the account's name in UTF-8
// (empty before anybody is known). Two accounts on one server, or one account over http and
// https, are two identities.
QString serverIdentity(const QUrl& server, const QString& account);

// How the alerts view titles a server given as URL text: its host, and its port when given.
QString serverTitle(const QString& address);

} // namespace zorv::ui
