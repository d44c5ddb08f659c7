#include "ui/control/keys_kept.h"

namespace zorv::ui {

KeysKept::KeysKept(int intervalMs, QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, [this] {
        if (usages.empty())
            return;
        usages.clear();
        Q_EMIT changed();
    });
}

void KeysKept::keep(std::uint16_t usage)
{
    if (usage == 0 || !usages.insert(usage).second)
        return;
    if (pauses == 0 && !timer.isActive())
        timer.start();
    Q_EMIT changed();
}

void KeysKept::release(std::uint16_t usage)
{
    if (usages.erase(usage) == 0)
        return;
    if (usages.empty())
        timer.stop();
    Q_EMIT changed();
}

void KeysKept::pause()
{
    ++pauses;
    timer.stop();
}

void KeysKept::resume()
{
    if (pauses > 0 && --pauses == 0 && !usages.empty() && !timer.isActive())
        timer.start();
}

} // namespace zorv::ui
