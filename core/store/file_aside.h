#pragma once

#include "base/result.h"

#include <QStringList>

class QString;

namespace zorv::core {

// Whether anything at all lies at a path: a file, a folder, or a link, even a broken one.
bool somethingAt(const QString& path);

// Moves a file that cannot be read out of the way, so that nothing is ever written over it:
// to the first of `names` (full paths, tried in order) at which nothing lies. Answers the
// path it went to. The Error "aside_full" when every name is taken; the move's own Error
// when it failed (no further name is tried then). The file stays where it was on failure;
// where it went, only the user may read it.
base::Result<QString> moveAside(const QString& path, const QStringList& names);

// The names a file that cannot be read is put aside under, in the order they are tried:
// stem + ".unreadable" + suffix, then stem + ".unreadable-2" + suffix and so on up to
// stem + ".unreadable-<count>" + suffix.
QStringList unreadableNames(const QString& stem, const QString& suffix, int count);

} // namespace zorv::core
