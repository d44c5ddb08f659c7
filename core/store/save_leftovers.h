#pragma once

class QString;

namespace zorv::core {

// Removes what saves cut short by a kill left in the settings' folder, and nothing the
// program keeps there (the marker, kept copies, the pacing file and every other sibling):
// - the names saveWhole writes under, a dot and a kept file's name before ".saving-" and six
//   letters or digits, which no kept file can have;
// - the temporary names of saves before saveWhole, "<file>.XXXXXX" beside settings.json and
//   its ".version", ".sign-ins", ".setup-overrides" and ".incidents" files, only when the
//   six letters or digits hold a capital or a digit: every name the program gives a file
//   beside its settings is lower case ("settings.json.locked" among them), and an old
//   leftover of six small letters is left rather than risk a kept file.
// - in the folders "updates" and "alert-pictures" beside the settings (never through a link),
//   a save's name of any file, and the temporary names of the hand-over record's saves,
//   "setup-handover.json.XXXXXX" under the same rule.
// Only plain files, never a link or a folder. Call it while holding the profile lock, before
// anything saves. Answers how many were removed.
int removeSaveLeftovers(const QString& settingsPath);

} // namespace zorv::core
