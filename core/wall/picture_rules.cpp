#include "core/wall/picture_rules.h"

#include "core/wall/wall_records.h"

namespace zorv::core {

bool isPictureView(const QString& view)
{
    return view == u"health" || view == u"stills" || view == u"live";
}

QString amtView(const Machine& machine, const Status* status)
{
    if (machine.kind != u"amt")
        return {};
    if (status && status->server && isPictureView(status->server->view))
        return status->server->view;
    if (isPictureView(machine.view))
        return machine.view;
    return {};
}

bool picturesWanted(const Machine& machine, const Status* status)
{
    const bool flagged = machine.picture || (status && status->screen);
    return flagged && amtView(machine, status) != u"health";
}

} // namespace zorv::core
