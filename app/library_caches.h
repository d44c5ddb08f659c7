#pragma once

#include "app/cache_folders.h"

#include <QByteArray>
#include <QString>

namespace zorv::ui {

// Where the libraries keep their caches of code this run, and the folder of this run's own that
// goes with it: kept until the run ends, then removed with what GStreamer and fontconfig wrote
// there.
class LibraryCaches {
public:
    LibraryCaches() = default;
    ~LibraryCaches();
    LibraryCaches(LibraryCaches&& other) noexcept;
    LibraryCaches& operator=(LibraryCaches&&) = delete;
    LibraryCaches(const LibraryCaches&) = delete;
    LibraryCaches& operator=(const LibraryCaches&) = delete;

    // Why the user's cache folder was not used, empty when it serves as it is.
    QString why;
    // What was done instead, and why, in words for the log; empty when the cache serves.
    QString said;
    // The folder made for this run alone (GStreamer's registry, fontconfig's caches), empty when
    // none was.
    QString fresh() const { return freshFolder.path(); }

private:
    friend LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);
    HeldFolder freshIn;
    QByteArray freshName;
    HeldFolder freshFolder;
    // Open on the folder for the run's life with a lock on it: the kernel lets the lock go with
    // the process however it ends, so that a lock that can be taken tells a later start the run
    // has ended.
    int runLock = -1;
};

// Mesa's shader cache, GStreamer's plugin registry, fontconfig's font caches and Qt's shader and
// QML caches lie below the user's cache folder, and each of them loads what it finds there as
// code, as the places to load code from, or as input to its parser. Where the start refused that
// folder (its judgement as held or made, cacheRoot), none of them is pointed at it or left to
// find it: they are kept in a private folder of the runtime folder ("library-cache", this user's
// alone); without one Mesa and Qt keep none, and GStreamer and fontconfig keep theirs in a
// folder made for this run alone in the runtime folder, or without one in the temporary folder,
// or, without either, write none. The helper in which GStreamer loads its plugins is started through a script in that
// folder that gives it the folder as its cache too; everything else the program starts gets the
// user's cache folder as it was given. Set before the libraries start.
//
// At every start, whatever the cache, the folders made so for runs that have ended are removed
// from the runtime folder (from the temporary folder where that serves instead); those of runs
// still going stay.
LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);

} // namespace zorv::ui
