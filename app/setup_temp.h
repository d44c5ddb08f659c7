#pragma once

#include <QString>

namespace zorv::ui {

// Whether the path names a setup program's temporary folder ("setup-temp-" and six letters or
// digits) directly inside the folder, both compared as the system resolves them.
bool isSetupTempFolder(const QString& path, const QString& folder);

// A copy started from within a setup program's run may inherit its temporary folder: TMPDIR,
// TEMP and TMP that name such a folder of the Downloads cache are taken away, so that the
// system's own temporary folder serves again. True when one was.
bool resetSetupTemp(const QString& downloads);

} // namespace zorv::ui
