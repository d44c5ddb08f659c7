#pragma once

#include "app/cache_folders.h"

#include <QByteArray>
#include <QString>

namespace zorv::ui {

// Where the libraries keep their caches of code this run, and the folder of this run's own that
// goes with it: kept until the run ends, then removed with what GStreamer wrote there.
class LibraryCaches {
public:
    LibraryCaches() = default;
    ~LibraryCaches();
    LibraryCaches(LibraryCaches&&) = default;
    LibraryCaches& operator=(LibraryCaches&&) = delete;
    LibraryCaches(const LibraryCaches&) = delete;
    LibraryCaches& operator=(const LibraryCaches&) = delete;

    // Why the user's cache folder was not used, empty when it serves as it is.
    QString why;
    // What was done instead, and why, in words for the log; empty when the cache serves.
    QString said;
    // The folder made for this run alone (GStreamer's registry), empty when none was.
    QString fresh() const { return freshFolder.path(); }

private:
    friend LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);
    HeldFolder freshIn;
    QByteArray freshName;
    HeldFolder freshFolder;
};

// Mesa's shader cache, GStreamer's plugin registry and Qt's shader and QML caches lie below the
// user's cache folder, and each of them loads what it finds there as code or as the places to
// load code from. Where the start refused that folder (its judgement as held or made, cacheRoot),
// none of them is pointed at it or left to find it: they are kept in a private folder of the
// runtime folder ("library-cache", this user's alone); without one Mesa and Qt keep none, and
// GStreamer keeps its registry in a folder of the runtime folder made for this run alone, or,
// without a runtime folder, writes none. Set before the libraries start.
LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime);

} // namespace zorv::ui
