// The window's media box as the machine actions open it and follow the wall while it is open.
#include "ui/actions/machine_actions.h"

#include "core/wall/media_place.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/media/media_view.h"
#include "ui/wall/wall_machines.h"

namespace zorv::ui {

namespace {

// The media changes under way, by a machine's shared name; one table for every window, so
// that one change at a time goes to a machine whichever window asked.
MediaView::UnderWay& mediaUnderWay()
{
    static MediaView::UnderWay table;
    return table;
}

QString addressOf(const core::Machine& machine)
{
    return machine.host + u'\n' + machine.open_url.toString();
}

} // namespace

core::MediaPlace* MachineActions::mediaPlaceOf(const QString& key) const
{
    // Each wall source with virtual media is also its media place.
    return dynamic_cast<core::MediaPlace*>(machines.reached(key).source);
}

void MachineActions::openMedia(const core::Machine& machine)
{
    const Reached route = machines.reached(machine.id);
    core::MediaPlace* place = mediaPlaceOf(machine.id);
    if (!place)
        return;
    closeMenu();
    mediaOpened = MediaOpened{machine.id, addressOf(machine), route.sourceKey, place};
    view.media()->open(*place, route.id, machine.name, machine.id, &mediaUnderWay(), machines.nameFor(machine.id));
}

void MachineActions::followMedia()
{
    MediaView* box = view.media();
    if (!mediaOpened || !box->opened())
        return;
    const core::Machine* machine = onWall(mediaOpened->key);
    if (!machine) {
        box->close();
        return;
    }
    if (addressOf(*machine) != mediaOpened->address) {
        box->closeIfMoved();
        return;
    }
    box->retitle(machine->name);
    if (machines.reached(machine->id).sourceKey != mediaOpened->sourceKey
        || mediaPlaceOf(machine->id) != mediaOpened->place)
        leaveMedia(std::nullopt);
}

void MachineActions::leaveMedia(const std::optional<QString>& sourceKey)
{
    if (!mediaOpened || (sourceKey && mediaOpened->sourceKey != *sourceKey))
        return;
    mediaOpened.reset();
    view.media()->leave();
}

} // namespace zorv::ui
