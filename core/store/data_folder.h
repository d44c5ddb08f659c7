#pragma once

class QString;

namespace zorv::core {

// The start-up check that the profile folder of the settings file and the file itself can
// be read, so that the program stops with a clear message instead of starting empty over
// data the user cannot read. Empty when the start may go on (a missing folder or file is a
// first start); otherwise the message to show. It touches nothing.
QString checkDataFolder(const QString& settingsPath);

} // namespace zorv::core
