#pragma once

#include <QString>

// What a server source keeps in the secret store, and what it tells the user.
namespace zorv::ui {

// The secret-store names of a server's remembered session and saved display link, by the
// server's root address.
QString sessionAt(const QString& url);
QString linkAt(const QString& url);

namespace words {

QString reachedEncrypted();
QString notSetUp();
QString mustEnroll();
QString openTheDisplayWall();
QString signedOut();
QString wallLeft();

} // namespace words

} // namespace zorv::ui
