#pragma once

#include <QString>
#include <QStringList>

namespace zorv::ui {

// Whether the arguments are exactly those of an install handed to the setup program:
// "--install", the package file, "--version", the version, none empty and none holding a
// zero character.
bool setupArgumentsAllowed(const QStringList& arguments);

// One argument quoted so that a command line splits it back exactly: in double quotes, with
// the backslashes before a quote (and before the closing one) doubled and the quote escaped.
QString quoteArgument(const QString& argument);

// The setup program's command line: the quoted program, " --relay", then each argument
// quoted. Empty when the program path is empty or holds a zero character, or the arguments
// are not allowed.
QString setupCommandLine(const QString& program, const QStringList& arguments);

} // namespace zorv::ui
