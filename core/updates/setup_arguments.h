#pragma once

#include <QStringList>

namespace zorv::core {

// The arguments an update hands the setup program, in its own order: "--silent", "--update",
// "--dir" and the install folder, "--log" and the log's path, "--version" and the version,
// "--sha256" and the digest the program verified (64 small hexadecimal digits), then the
// package file.
QStringList setupArguments(const QString& folder, const QString& log, const QString& version, const QString& sha256,
                           const QString& package);

// Whether the list is exactly that form: each value not empty, none holding a zero character
// nor a text that the system's bytes of it do not give back (a lone surrogate), the digest one
// of 64 small hexadecimal digits, and the package no word the setup program would take for a
// switch.
bool setupArgumentsAllowed(const QStringList& arguments);

// Whether the text is a SHA-256 digest as the setup program is told it: 64 digits 0-9, a-f.
bool isDigestText(const QString& text);

} // namespace zorv::core
