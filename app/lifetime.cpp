#include "app/lifetime.h"

namespace zorv::ui {

Q_LOGGING_CATEGORY(startTrail, "zorv.start", QtWarningMsg)

Lifetime::~Lifetime() { end(); }

void Lifetime::end()
{
    while (!objects.empty()) {
        const char* name = objects.back().name;
        objects.back().object.reset();
        objects.pop_back();
        qCDebug(startTrail, "ended %s", name);
    }
}

} // namespace zorv::ui
