// The merged wall's side of each window: its machine actions and live picture, its card
// streams, the widths at which pictures are asked and what its console control may do.
#include "ui/sessions/merged_wall.h"

#include "core/wall/wall_feed.h"
#include "core/wall/wall_source.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "ui/actions/actions_view.h"
#include "ui/control/machine_control.h"
#include "ui/details/details_view.h"
#include "ui/live/live_picture.h"
#include "ui/sessions/source.h"
#include "ui/wall/wall_view.h"

#include <algorithm>

namespace zorv::ui {

namespace {

constexpr int widthStep = 160;
constexpr int widestPicture = 16384;
constexpr int narrowestStill = 480;

} // namespace

int MergedWall::liveWidthFor(const QString& scale, int pixels)
{
    if (scale != QStringLiteral("fit"))
        return widestPicture;
    const qint64 shown = std::max(pixels, 0);
    const qint64 rounded = std::max<qint64>((shown + widthStep - 1) / widthStep * widthStep, widthStep);
    return static_cast<int>(std::min<qint64>(rounded, widestPicture));
}

MergedWall::Window* MergedWall::windowOf(const WallView& view)
{
    for (const auto& window : windows)
        if (window->view == &view)
            return window.get();
    return nullptr;
}

const MergedWall::Window* MergedWall::windowOf(const WallView& view) const
{
    for (const auto& window : windows)
        if (window->view == &view)
            return window.get();
    return nullptr;
}

MachineActions* MergedWall::actionsOf(const WallView& view) const
{
    const Window* window = windowOf(view);
    return window ? window->actions.get() : nullptr;
}

void MergedWall::add(WallView& view, ActionsView& actions, SceneMaker scene)
{
    if (windowOf(view))
        return;
    auto owned = std::make_unique<Window>();
    Window& window = *owned;
    window.view = &view;
    window.scene = scene ? std::move(scene) : SceneMaker([] { return static_cast<engine::Scene*>(nullptr); });
    window.actionsView = &actions;
    window.actions = std::make_unique<MachineActions>(actions, view, *this, *underWayInUse);
    if (urlOpener)
        window.actions->setHook(urlOpener);
    connect(window.actions.get(), &MachineActions::restarted, this, &MergedWall::noteRestart);

    WallView* v = &view;
    auto& links = window.links;
    for (auto signal : {&WallView::cardPixelsChanged, &WallView::inSightChanged, &WallView::enlargedChanged,
                        &WallView::enlargedPixelsChanged, &WallView::enlargedScaleChanged, &WallView::unseenChanged})
        links.append(connect(v, signal, this, &MergedWall::followLives));
    links.append(connect(v, &WallView::orderAsked, this, [this, v](const QStringList& keys) {
        if (Window* w = windowOf(*v); w && w->actionsView)
            arrange(*v, *w->actionsView, keys);
    }));

    LivePicture::Services services;
    services.scene = window.scene;
    services.nextStream = [this] { return nextStream(); };
    services.reach = [this](const QString& key) { return reached(key); };
    if (liveOpener)
        services.open = [this](const Reached& r, core::Live::Need need, LiveAnswer answer) {
            if (liveOpener)
                liveOpener(r, need, std::move(answer));
            else
                answer(base::Error("no_live", "This machine shows no live picture here."));
        };
    else
        services.open = [](const Reached& r, core::Live::Need need, LiveAnswer answer) {
            r.source->openLive(r.id, need, std::move(answer));
        };
    // A clock handed in judges the live's pictures too.
    if (clock)
        services.nowUs = [this] { return now() * 1000; };
    window.live = std::make_unique<LivePicture>(std::move(services), LivePicture::Paces{150, 2000, 30000, 15, 80, 1000});
    LivePicture* live = window.live.get();
    connect(live, &LivePicture::changed, this, &MergedWall::followLives);
    connect(window.actions.get(), &MachineActions::resumed, this, &MergedWall::liveMayOpenAgain);
    connect(this, &MergedWall::liveMayOpenAgain, live, &LivePicture::again);
    // The console and every window's card of its machine say the same of its live stream: the
    // cards are told first, so that they say it by the time the console's view hears it.
    connect(live, &LivePicture::diagnosticsChanged, this, [this, &window] { tellStopped(window); });
    connect(live, &LivePicture::diagnosticsChanged, v, [v, live] { v->setLiveDiagnostics(live->diagnostics()); });

    auto control = [this, v] { tellControl(*v); };
    connect(live, &LivePicture::liveChanged, v, control);
    links.append(connect(&actions, &ActionsView::allowedChanged, v, control));
    links.append(connect(v, &WallView::displayingChanged, this, control));
    links.append(connect(v, &WallView::enlargedChanged, this, control));
    links.append(connect(this, &WallMachines::wallChanged, v, control));
    links.append(connect(this, &WallMachines::statusChanged, v, control));
    links.append(connect(v, &WallView::enlargedChanged, this, [this, v] {
        tellEnlarged(*v);
        markSeen(*v);
    }));
    links.append(connect(v->details(), &DetailsView::changed, this, [this, v] { markSeen(*v); }));
    auto details = [this, v] { tellDetails(*v); };
    for (auto signal : {&WallView::enlargedChanged, &WallView::displayingChanged, &WallView::unseenChanged})
        links.append(connect(v, signal, this, details));
    links.append(connect(this, &WallMachines::wallChanged, v, details));
    links.append(connect(this, &WallMachines::statusChanged, v, details));
    connect(live, &LivePicture::lineEndedBecause, v, [this, v](const QString& message) {
        if (Window* w = windowOf(*v); w && w->control)
            w->control->endWith(message);
    });

    windows.push_back(std::move(owned));
    for (auto it = streams.cbegin(); it != streams.cend(); ++it)
        if (it->number != 0)
            makeStream(window, it.key(), it->number, it->kind);
    tellPaces(view);
    view.setOrderSource(arrangeableKey);
    if (onlyShowsNow) {
        if (!view.displaying())
            heldInDisplay.append(&view);
        view.setDisplaying(true);
    }

    bool anySignedIn = false;
    for (const auto& entry : entries)
        if (entry->account) {
            window.actions->setSourceAllows(entry->key, sourceAllowed(*entry));
            anySignedIn = true;
        }
    if (anySignedIn) {
        for (const auto& entry : entries)
            refreshSource(*entry);
        merge();
        for (const auto& entry : entries)
            if (entry->account)
                entry->source->feed().askPicturesAnew();
    } else {
        view.machines()->setRows(sessionView.machines()->rows());
    }
}

void MergedWall::remove(WallView& view)
{
    view.details()->showFor(nullptr, {}, {}, false, false);
    view.details()->setOpened(false);
    const auto at = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w->view == &view; });
    if (at == windows.end())
        return;
    Window& window = **at;
    if (window.control)
        window.control->follow(nullptr, {});
    dropStreams(window);
    for (const auto& link : window.links)
        disconnect(link);
    std::unique_ptr<Window> gone = std::move(*at);
    windows.erase(at);
    stoppedLives().forget(gone->live.get());
    gone.reset();
    followLives();
}

void MergedWall::useControl(WallView& view, MachineControl* control)
{
    Window* window = windowOf(view);
    if (!window)
        return;
    window->control = control;
    window->actions->useControl(control, control);
    tellControl(view);
}

void MergedWall::useUrlOpener(MachineActions::Opener opener)
{
    urlOpener = std::move(opener);
    for (const auto& window : windows)
        window->actions->setHook(urlOpener);
}

void MergedWall::openPage(const QUrl& page)
{
    if (!windows.empty())
        windows.front()->actions->openServerPage(page);
}

void MergedWall::followLives()
{
    if (merging) {
        followAfterMerge = true;
        return;
    }
    streamsMade = false;
    followAfterMerge = false;
    for (const auto& entry : entries) {
        entry->shown.clear();
        entry->close.clear();
    }
    for (const auto& window : windows) {
        WallView* view = window->view.data();
        if (!view)
            continue;
        LivePicture& live = *window->live;
        const QString key = view->enlarged();
        const Reached r = reached(key);
        SourceEntry* entry = r.isEmpty() ? nullptr : entryByKey(r.sourceKey);
        const bool allowed = entry && entry->source->feed().live() == 2 && entry->source->inContact() &&
                             !view->unseen() && window->actions->allows(key, QStringLiteral("live"));
        live.liveRequested(streams.contains(key) ? key : QString(),
                           liveWidthFor(view->enlargedScale(), view->enlargedPixels()), allowed);
        view->setLiveStream(static_cast<uint>(std::max(live.streamToDraw(), 0)));
        view->setLive(live.shown());
        if (view->unseen())
            continue;
        if (key.isEmpty()) {
            const int width = std::max(2 * view->cardPixels(), narrowestStill);
            for (const QString& inSight : view->keysInSight()) {
                const Reached seen = reached(inSight);
                if (seen.isEmpty() || !streams.contains(inSight))
                    continue;
                if (SourceEntry* of = entryByKey(seen.sourceKey))
                    of->shown[seen.id] = std::max(of->shown.value(seen.id), width);
            }
        } else if (!live.shown() && entry && streams.contains(key)) {
            const int width = view->enlargedScale() == QStringLiteral("fit")
                                  ? std::max(2 * view->enlargedPixels(), narrowestStill)
                                  : widestPicture;
            entry->shown[r.id] = std::max(entry->shown.value(r.id), width);
            entry->close.insert(r.id);
        }
    }
    for (const auto& entry : entries) {
        entry->source->feed().setShown(entry->shown);
        entry->source->feed().setClose(entry->close);
    }
}

void MergedWall::tellControl(WallView& view)
{
    Window* window = windowOf(view);
    if (!window || !window->control)
        return;
    MachineControl& control = *window->control;
    const QString key = view.enlarged();
    const bool mayActNow = key.isEmpty() ? (window->actionsView && window->actionsView->allowed())
                                         : window->actions->mayActOn(key);
    control.setPossible(mayActNow && !view.displaying() && window->actions->allows(key, QStringLiteral("control")));
    control.setTextAllowed(window->actions->allows(key, QStringLiteral("text")));
    const Reached r = reached(key);
    const SourceEntry* entry = r.isEmpty() ? nullptr : entryByKey(r.sourceKey);
    control.setTakeoverAllowed(entry && entry->account && entry->account->role == QStringLiteral("admin") &&
                               !entry->account->token && !entry->account->mustEnroll && !onlyShowsNow);
    control.follow(window->live->currentLive(), key);
}

void MergedWall::tellDetails(WallView& view)
{
    DetailsView& details = *view.details();
    const Reached r = reached(view.enlarged());
    const SourceEntry* entry = r.isEmpty() ? nullptr : entryByKey(r.sourceKey);
    const core::Account* account = entry && entry->account ? &*entry->account : nullptr;
    if (!account || !entry->wallArrived || onlyShowsNow || view.displaying() || view.unseen() ||
        account->mustEnroll || account->token || !entry->source->inContact()) {
        details.showFor(nullptr, {}, {}, false, false);
        return;
    }
    Source& source = *entry->source;
    if (!source.server() && source.screenWatch()) {
        // A Redfish server's and a Proxmox guest's screens are not watched: their Edit boxes
        // have no watches. The entry's machines carry their merged keys.
        const QString key = view.enlarged();
        const auto machine = std::find_if(entry->machines.cbegin(), entry->machines.cend(),
                                          [&key](const core::Machine& m) { return m.id == key; });
        const bool watchable = machine == entry->machines.cend()
            || (machine->kind != u"redfish" && machine->kind != u"proxmox");
        details.useScreenWatch(source.screenWatch(), r.id, watchable);
        return;
    }
    const QString scope = QString::number(entry->arrival) + u':' + QString::number(source.generation()) + u':' +
                          account->id;
    details.showFor(source.server(), r.id, scope, account->role == QStringLiteral("admin"), true);
}

void MergedWall::tellEveryDetails()
{
    for (const auto& window : windows)
        if (window->view)
            tellDetails(*window->view);
}

void MergedWall::markSeen(WallView& view)
{
    Window* window = windowOf(view);
    if (!window)
        return;
    const QString key = view.enlarged();
    if (!view.details()->opened() || key.isEmpty()) {
        window->detailsSeen.clear();
        return;
    }
    if (key == window->detailsSeen)
        return;
    const Reached r = reached(key);
    const SourceEntry* entry = r.isEmpty() ? nullptr : entryByKey(r.sourceKey);
    if (entry && entry->account && !onlyShowsNow && !view.displaying() && !view.unseen()) {
        window->detailsSeen = key;
        r.source->forgetMark(r.id);
    }
}

void MergedWall::tellEnlarged(WallView& view)
{
    Window* window = windowOf(view);
    if (!window)
        return;
    const QString key = view.enlarged();
    for (auto it = window->streams.cbegin(); it != window->streams.cend(); ++it)
        it.value()->setTakingTurns(it.key() != key);
}

void MergedWall::makeStream(Window& window, const QString& key, std::uint32_t number, std::int32_t kind)
{
    engine::Scene* scene = window.scene();
    if (!scene)
        return;
    engine::Stream* stream = scene->makeStream(number, kind);
    if (!stream)
        return;
    stream->setPriority({}, 0);
    stream->setTakingTurns(!window.view || window.view->enlarged() != key);
    window.streams.insert(key, stream);
}

void MergedWall::dropStreams(Window& window)
{
    if (engine::Scene* scene = window.scene())
        for (auto it = window.streams.cbegin(); it != window.streams.cend(); ++it)
            if (const auto entry = streams.constFind(it.key()); entry != streams.cend())
                scene->dropStream(entry->number);
    window.streams.clear();
}

} // namespace zorv::ui
