#pragma once

#include <QString>

namespace zorv::ui {

// What the install folder says of the last update by the setup program.
struct MarkerCheck {
    enum State { none = 0, stale = 1, unfinished = 2 };
    State state = none;
    bool removed = false;   // a stale record was deleted
    bool setupBusy = false; // a stale record was left: a setup program holds the folder
    QString name;           // the first trace of an unfinished update, when one was found
};

// The setup program's record in a copy it installed (the install marker is there): unfinished
// while a file it set aside or copied in is still there or the record cannot be read; a record
// without traces is stale and deleted unless a setup program holds the folder now.
MarkerCheck checkInstallMarkers(const QString& installFolder);

// The record alone: none without one, unfinished with a trace or when unreadable, else stale.
MarkerCheck leftoverOfUpdate(const QString& installFolder, const QString& recordPath);

// Shown before the application object exists, so never translated.
QString unfinishedUpdateText();

} // namespace zorv::ui
