#pragma once

#include "core/updates/update_words.h"

#include <QString>

namespace zorv::core {

// The file the setup program leaves in the program's folder; its whole content is "setup"
// and a line feed. This program only reads it.
inline constexpr char installMarkerName[] = "zorv-devozid.installed";

// How the copy in the folder was installed: `setup` when its install marker is intact, else
// `portable`.
Packaging packagingOf(const QString& folder);

} // namespace zorv::core
