#pragma once

#include <QStringList>

namespace zorv::core {

// The arguments an update hands the setup program, in its own order: "--silent", "--update",
// "--dir" and the install folder, "--log" and the log's path, "--version" and the version,
// then the package file.
QStringList setupArguments(const QString& folder, const QString& log, const QString& version, const QString& package);

// Whether the list is exactly that form: each value not empty, none holding a zero character,
// and the package no word the setup program would take for a switch.
bool setupArgumentsAllowed(const QStringList& arguments);

} // namespace zorv::core
