#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// An X server of the test's own (Xvfb), which the test may end as an X server's crash or a
// logout ends one: its display's name once it listens, nothing when it did not come within 20 s.
std::optional<QString> startOwnDisplay(QProcess& server);

// The outcome word of every crash record in the folder.
QStringList crashOutcomesIn(const QString& folder);
