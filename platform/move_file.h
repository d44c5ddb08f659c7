#pragma once

#include "base/result.h"

class QString;

namespace zorv::platform {

// Moves a file to another name, replacing a file that is there. Within one file system it
// is one rename. Across file systems the file is copied beside the target, flushed to disk,
// renamed over the target and only then removed from where it was; when any step fails the
// half-made copy goes and the file stays where it was. A failure is the Error "move_file"
// with the system's text for why.
base::Result<void> moveFile(const QString& from, const QString& to);

} // namespace zorv::platform
