#pragma once

#include <QString>

namespace zorv::core {
class Settings;
class SetupOverrides;
} // namespace zorv::core

namespace zorv::ui {

class ActionsView;

// The notices of the start, told in the first wall window (and written to the message log):
// what became of settings that could not be read, the profile's sentence, then the setup
// overrides' warnings once the window is seen.
void tellStartNotices(ActionsView& first, core::Settings& settings, const QString& profileSentence,
                      const core::SetupOverrides& overrides);

} // namespace zorv::ui
