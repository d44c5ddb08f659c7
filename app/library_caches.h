#pragma once

#include "app/cache_folders.h"

#include <QByteArray>
#include <QString>

namespace zorv::ui {

// A folder made for this run alone in a held folder, with a lock on it for the run's life: the
// kernel lets the lock go with the process however it ends, so that a lock that can be taken
// tells a later start the run has ended. Removed with what was written in it as the run ends.
class RunFolder {
public:
    RunFolder() = default;
    // Made in the held folder; not held when none could be made there.
    static RunFolder makeIn(HeldFolder parent);
    ~RunFolder();
    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&& other) noexcept;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool isHeld() const { return folder.isHeld() && lock >= 0; }
    QString path() const { return folder.path(); }
    int descriptor() const { return folder.descriptor(); }

private:
    void remove();
    HeldFolder in;
    QByteArray name;
    HeldFolder folder;
    int lock = -1;
};

// Where the libraries keep their caches of code this run, and the folders of this run's own
// that go with it: kept until the run ends, then removed with what was written there.
class LibraryCaches {
public:
    // Why the user's cache folder was not used, empty when it serves as it is.
    QString why;
    // What was done instead, and why, in words for the log and About; empty when the cache
    // serves. It names where each library keeps its caches.
    QString said;
    // The folder made for this run alone (GStreamer's registry, fontconfig's caches), empty when
    // none was.
    QString fresh() const { return caches.path(); }
    // The folder made for this run alone for the script that starts GStreamer's helper, where
    // the caches' folder may hold no programs; empty when none was.
    QString helperFolder() const { return helper.path(); }

private:
    friend LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);
    RunFolder caches;
    RunFolder helper;
};

// Mesa's shader cache, GStreamer's plugin registry, fontconfig's font caches and Qt's shader and
// QML caches lie below the user's cache folder, and each of them loads what it finds there as
// code, as the places to load code from, or as input to its parser. Where the start refused that
// folder (its judgement as held or made, cacheRoot), none of them is pointed at it or left to
// find it: they are kept in a private folder of the runtime folder ("library-cache", this user's
// alone) and Qt keeps none; without one Mesa and Qt keep none, and GStreamer and fontconfig keep
// theirs in a folder made for this run alone in the runtime folder, or without one in the
// temporary folder, or, without either, write none. The helper in which GStreamer loads its
// plugins is started through a script that gives it the same folder as its cache: a script in
// that folder, or where the folder may hold no programs (a runtime folder mounted noexec) in a
// folder of this run's own in the temporary folder; where neither may, GStreamer loads its
// plugins in the process itself. The words are set in this process's own environment, before
// the libraries start; nothing the program starts is given them (platform/started_environment).
//
// At every start, whatever the cache, the folders made so for runs that have ended are removed
// from the runtime folder (and from the temporary folder where one is made there); those of runs
// still going stay.
LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);

} // namespace zorv::ui
