#include "ui/wall/wall_choices.h"

#include "core/store/window_slot.h"
#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_view.h"

namespace zorv::ui {

WallChoices::WallChoices(WallView& view, core::WindowSlot& slot, QObject* parent)
    : QObject(parent), view(view), slot(slot)
{
    const core::WallWindow saved = slot.saved();
    WallFilter& filter = *view.shown();
    view.setRotating(saved.rotate);
    filter.setGroup(saved.group);
    chosenGroup = saved.group;
    filter.setOrder(saved.order);
    view.setColumns(saved.columns);

    connect(&filter, &WallFilter::groupChanged, this, &WallChoices::groupChosen);
    connect(&view, &WallView::rotatingChanged, this, [this] { save(); });
    connect(&filter, &WallFilter::orderChanged, this, [this] { save(); });
    connect(&view, &WallView::columnsChanged, this, [this] { save(); });
}

void WallChoices::groupChosen()
{
    if (view.turning())
        return;
    chosenGroup = view.shown()->group();
    save();
}

base::Result<void> WallChoices::save()
{
    if (applying)
        return {};
    core::WallWindow record = slot.saved();
    record.group = chosenGroup;
    record.rotate = view.rotating();
    record.order = view.shown()->order();
    record.columns = view.columns();
    return slot.keep(record);
}

base::Result<void> WallChoices::apply(const core::WallWindow& window)
{
    WallFilter& filter = *view.shown();
    applying = true;
    view.stopArranging();
    view.closeEnlarged();
    view.setSelecting(false);
    view.setDisplaying(false);
    filter.setFind(QString());
    // "all" is the filter's word for no narrowing by state.
    filter.setShow(QStringLiteral("all"));
    chosenGroup = window.group;
    filter.setGroup(window.group);
    filter.setOrder(window.order);
    view.setColumns(window.columns);
    view.setRotating(window.rotate);
    applying = false;
    return save();
}

} // namespace zorv::ui
