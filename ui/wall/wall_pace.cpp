#include "ui/wall/wall_pace.h"

#include "core/store/settings.h"
#include "ui/wall/wall_view.h"

#include <utility>

namespace zorv::ui {

WallPace::WallPace(core::Settings& settings, QObject* parent)
    : QObject(parent), settings(settings)
{
}

void WallPace::follow(WallView* view)
{
    if (!view || views.contains(view))
        return;
    // Not connected yet: what the view tells of taking the pace reaches no one.
    if (!views.isEmpty())
        view->followPace(*views.first());
    else
        view->setChosenPace(settings.values().picture_every_ms);
    views.append(view);
    connect(view, &WallView::paceChanged, this, [this, view] { spread(view); });
    connect(view, &WallView::chosenPaceChanged, this, [this, view] { spread(view); });
    connect(view, &QObject::destroyed, this, [this, view] { views.removeAll(view); });
}

base::Result<void> WallPace::spread(WallView* changed)
{
    // The other views' own change signals come back here while they take the pace.
    if (spreading || !changed)
        return {};
    spreading = true;
    for (WallView* view : std::as_const(views))
        if (view != changed)
            view->followPace(*changed);
    spreading = false;

    core::Settings::Values values = settings.values();
    if (values.picture_every_ms == changed->chosenPace())
        return {};
    values.picture_every_ms = changed->chosenPace();
    return settings.save(std::move(values));
}

void WallPace::takeSaved()
{
    spreading = true;
    const int saved = settings.values().picture_every_ms;
    for (WallView* view : std::as_const(views))
        view->setChosenPace(saved);
    spreading = false;
}

} // namespace zorv::ui
