#pragma once

#include <QString>

namespace zorv::setup {

// What the setup program was asked to do.
struct SetupOrder {
    QString package;  // the verified "setup" tarball
    QString folder;   // where the program is (to be) installed
    QString log;      // its log; empty: the standard error
    QString version;  // the version the package holds, for the log
    bool update = false; // the folder must already hold a copy this program installed
    bool silent = false; // no question is asked of anyone
};

// Installs or updates: holds the setup lock and its process's mark, asks a running copy to close
// and waits for its end, holds the folder, puts the package's files in (set aside first, put
// back on failure), adds the launcher and the desktop entry of a new install, and after an
// update starts the new program with "--after-update" in a session of its own. Gives the result
// number it logged.
int runSetup(const SetupOrder& order);

} // namespace zorv::setup
