#pragma once

#include <QString>

namespace zorv::ui {

// What the install folder says of the last update by the setup program.
struct MarkerCheck {
    enum State { none = 0, stale = 1, unfinished = 2 };
    State state = none;
    bool removed = false;   // a stale record was deleted
    bool setupBusy = false; // a stale record was left: a setup program holds the folder
    bool unreadable = false; // the record could not be read (a stale one is moved aside, not deleted)
    QString name;           // the first trace of an unfinished update, when one was found
};

// The setup program's record in a copy it installed (the install marker is there, or the
// record is): unfinished while a file it set aside or copied in is still there, or, for a
// record that cannot be read, while anything of an update lies in the folder; a record without
// traces is stale and deleted (one that cannot be read is moved aside) unless a setup program
// holds the folder now.
MarkerCheck checkInstallMarkers(const QString& installFolder);

// The record alone: none without one, unfinished with a trace (of the record's, or of any update
// when it cannot be read), else stale.
MarkerCheck leftoverOfUpdate(const QString& installFolder, const QString& recordPath);

// The command that ends the unfinished update of the copy in the folder: its own setup program
// with the folder, each quoted for a shell.
QString unfinishedUpdateCommand(const QString& installFolder);

// Shown before the application object exists, so never translated; it ends with that command.
QString unfinishedUpdateText(const QString& installFolder);

// The same for a record that cannot be read beside files of an update: what to put back or
// remove by hand, and the record to remove then.
QString unreadableRecordText(const QString& installFolder, const MarkerCheck& check);

} // namespace zorv::ui
