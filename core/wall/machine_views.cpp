#include "core/wall/machine_views.h"

#include "core/wall/wall_records.h"

namespace zorv::core {

bool isPictureView(const QString& word)
{
    return word == QLatin1String("health") || word == QLatin1String("stills") || word == QLatin1String("live");
}

QString amtView(const Machine& machine, const Status* status)
{
    if (machine.kind != QLatin1String("amt"))
        return {};
    if (status && status->server && isPictureView(status->server->view))
        return status->server->view;
    if (isPictureView(machine.view))
        return machine.view;
    return {};
}

bool picturesWanted(const Machine& machine, const Status* status)
{
    const bool shows = machine.picture || (status && status->screen);
    return shows && amtView(machine, status) != QLatin1String("health");
}

} // namespace zorv::core
