#include "ui/ownwall/handed_over_secrets.h"

#include "base/wipe.h"

namespace zorv::ui {

HandedOverSecrets::~HandedOverSecrets()
{
    wipe();
}

void HandedOverSecrets::keep(const QString& secret)
{
    if (secret.isEmpty() || secret.isDetached())
        return;
    for (const QString& one : std::as_const(kept)) {
        if (one.constData() == secret.constData())
            return;
    }
    kept.append(secret);
}

void HandedOverSecrets::wipe()
{
    for (const QString& one : std::as_const(kept))
        base::wipeHandedOver(one);
    kept.clear();
}

} // namespace zorv::ui
