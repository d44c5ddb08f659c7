#pragma once

class QString;

namespace zorv::core {

// Removes what saves cut short by a kill left beside the program's own files in the
// settings' folder: the temporary copies a save writes before it replaces a file, named
// "<file>.XXXXXX" (six letters or digits) for settings.json and its ".version", ".sign-ins",
// ".setup-overrides" and ".incidents" files. Only plain files of those names, never a link,
// a folder or another name. Call it while holding the profile lock, before anything saves.
// Answers how many were removed.
int removeSaveLeftovers(const QString& settingsPath);

} // namespace zorv::core
