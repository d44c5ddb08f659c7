#pragma once

#include <QByteArray>
#include <QString>

namespace zorv::setup {

// What the setup program was asked to do.
struct SetupOrder {
    QString package;  // the verified "setup" tarball; empty: only end an unfinished update
    QString folder;   // where the program is (to be) installed
    QString log;      // its log; empty: the standard error
    QString version;  // the version the package holds, for the log
    QByteArray sha256; // the digest its bytes must have (32 bytes); empty: any
    bool update = false; // the folder must already hold a copy this program installed
    bool silent = false; // no question is asked of anyone
};

// Installs or updates: holds the setup lock and its process's mark, asks a running copy to close
// and waits for its end, holds the folder, ends an update a killed setup left there, unpacks the
// package into a private folder and puts its files in (each whole at every moment, put back on
// failure), adds the launcher and the desktop entry of a new install, and after an update starts
// the new program with "--after-update" in a session of its own. The copy that asked for an
// update closed as this began, so every refusal of one starts it again too, once it has ended,
// and it tells the reason. Without a package it only ends an update that did not finish. Gives
// the result number it logged.
int runSetup(const SetupOrder& order);

} // namespace zorv::setup
