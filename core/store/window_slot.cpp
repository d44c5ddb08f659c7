#include "core/store/window_slot.h"

#include "core/store/settings.h"

namespace zorv::core {

WallWindow WindowSlot::saved() const
{
    const QList<WallWindow>& windows = settings.values().windows;
    return slot < unsigned(windows.size()) ? windows[slot] : WallWindow();
}

base::Result<void> WindowSlot::keep(const WallWindow& window)
{
    if (slot >= unsigned(wallWindowsHeld) || saved() == window)
        return {};
    Settings::Values values = settings.values();
    while (unsigned(values.windows.size()) <= slot)
        values.windows.append(WallWindow());
    values.windows[slot] = window;
    return settings.save(std::move(values));
}

} // namespace zorv::core
