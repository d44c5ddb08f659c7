#pragma once

#include <QString>

#include <optional>

namespace zorv::platform {

// The program's entry in the desktop session's autostart folder,
// $XDG_CONFIG_HOME/autostart/<name>.desktop (XDG_CONFIG_HOME defaults to ~/.config): the
// session starts its command at sign-in unless the entry says Hidden=true, which is how the
// session's own settings switch an entry off. The folder is looked up at every call.

// Where the entry of the name lies; the name is made into a safe file name first
// ("ZORV Devozid" -> "zorv-devozid.desktop").
QString autostartEntryPath(const QString& name);

// The Exec= command that starts exactly the program at the path with no argument: the
// path in double quotes, escaped so that no character of it can change the command.
QString autostartCommand(const QString& programPath);

struct AutostartEntry {
    QString command;     // the Exec= value, as autostartCommand makes it
    bool hidden = false; // Hidden=true: switched off
};

// The entry of the name; nothing when there is none or it cannot be read.
std::optional<AutostartEntry> readAutostartEntry(const QString& name);

// Writes the entry whole (a failed write leaves the old one), without Hidden. The answer is
// the system's text of a failure, nothing on success.
std::optional<QString> writeAutostartEntry(const QString& name, const QString& command);

// Removes the entry; when there is none that is success too. The answer is the system's
// text of a failure, nothing on success.
std::optional<QString> removeAutostartEntry(const QString& name);

} // namespace zorv::platform
