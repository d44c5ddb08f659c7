#pragma once

#include "base/result.h"
#include "core/store/wall_window.h"

namespace zorv::core {

class Settings;

// How one wall window reads and keeps its own saved record: entry `slot` of the settings'
// windows. Slots 0 to 7 are kept; a higher slot reads as a default window and keeps nothing.
class WindowSlot {
public:
    WindowSlot(Settings& settings, unsigned slot) : settings(settings), slot(slot) {}

    WallWindow saved() const;
    unsigned index() const { return slot; }
    // The window moved to another place among the open windows.
    void moveTo(unsigned index) { slot = index; }
    // Writes the whole settings file when the record differs from the one kept.
    base::Result<void> keep(const WallWindow& window);

private:
    Settings& settings;
    unsigned slot;
};

} // namespace zorv::core
