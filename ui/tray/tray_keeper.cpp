#include "ui/tray/tray_keeper.h"

#include "core/store/settings.h"
#include "ui/settings/quick_access.h"
#include "ui/wall/wall_view.h"
#include "ui/wall/window_keeper.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>

namespace zorv::ui {

namespace {

QString trayText(const char* text)
{
    return QCoreApplication::translate("Tray", text);
}

QString cut(const QString& text)
{
    return text.simplified().left(60);
}

// The clear entry is offered only while the list keeps something to clear: machines not offered
// now (their source is not followed) stay saved, and a clear takes them away too.
TrayIcon::Entry submenu(int& next, const QString& title, const QList<QuickRow>& rows, const QString& placeholder,
                        int clearId, const QString& clearText, bool somethingToClear)
{
    TrayIcon::Entry sub{next++, title, {}, {}, {}, true};
    for (const QuickRow& row : rows)
        sub.children.append({next++, cut(row.name) + QStringLiteral(" - ") + cut(row.sourceTitle), row.scope,
                             row.machine, {}, true});
    if (rows.isEmpty())
        sub.children.append({next++, placeholder, {}, {}, {}, false});
    sub.children.append(TrayIcon::Entry{});
    sub.children.append({clearId, clearText, {}, {}, {}, somethingToClear || !rows.isEmpty()});
    return sub;
}

} // namespace

TrayKeeper::TrayKeeper(TrayIcon& icon, QObject& session, WallView& wall, core::Settings& settings, QObject* parent)
    : QObject(parent), icon(icon), ownSession(session), ownWall(wall), settings(settings)
{
    connect(&session, SIGNAL(changed()), this, SLOT(refresh()));
    connect(wall.machines(), &WallModel::countsChanged, this, &TrayKeeper::refresh);
    connect(&icon, &TrayIcon::opened, this, &TrayKeeper::showWindows);
    connect(&icon, &TrayIcon::chosen, this, &TrayKeeper::command);
    refresh();
}

QObject* TrayKeeper::session() const
{
    return followedSession ? followedSession.data() : &ownSession;
}

WallView* TrayKeeper::wall() const
{
    return followedSession && followedWall ? followedWall.data() : &ownWall;
}

void TrayKeeper::setQuickAccess(QuickAccess* given)
{
    quick = given;
    if (given)
        connect(given, &QuickAccess::changed, this, &TrayKeeper::refresh);
    refresh();
}

void TrayKeeper::followWindow(QObject* session, WallView* wall)
{
    if (followedSession && followedWall && followedSession == session && followedWall == wall)
        return;
    for (const auto& connection : std::as_const(followed))
        disconnect(connection);
    followed.clear();
    followedSession = session;
    followedWall = wall;
    if (session && wall) {
        followed.append(connect(session, SIGNAL(changed()), this, SLOT(refresh())));
        followed.append(connect(wall->machines(), &WallModel::countsChanged, this, &TrayKeeper::refresh));
        followed.append(connect(session, &QObject::destroyed, this, [this] {
            followedSession.clear();
            followedWall.clear();
            refresh();
        }));
    }
    refresh();
}

QList<TrayIcon::Entry> TrayKeeper::menu() const
{
    QList<TrayIcon::Entry> entries;
    entries.append({OpenZorv, trayText("Open Zorv"), {}, {}, {}, true});
    const QObject* shown = session();
    if (shown->property("stage").toString() == QLatin1String("wall") && !shown->property("ownWall").toBool())
        entries.append({OpenPage, trayText("Open the Zorv page"), {}, {}, {}, true});
    if (quick && quick->allowed()) {
        entries.append(TrayIcon::Entry{});
        int next = 100;
        const core::SettingsValues& saved = settings.values();
        entries.append(submenu(next, trayText("Favorites"), quick->favorites(), trayText("No available favorites"), ClearFavorites,
                               trayText("Clear favorites"), !saved.favorites.isEmpty()));
        entries.append(submenu(next, trayText("Recent machines"), quick->recentMachines(), trayText("No recent machines"),
                               ClearRecent, trayText("Clear recent machines"), !saved.recent_machines.isEmpty()));
    }
    entries.append(TrayIcon::Entry{});
    entries.append({Quit, trayText("Quit"), {}, {}, {}, true});
    return entries;
}

void TrayKeeper::refresh()
{
    QList<TrayIcon::Entry> entries = menu();
    if (entries != lastMenu) {
        lastMenu = entries;
        icon.setMenu(entries);
    }

    const QObject* shown = session();
    const WallModel* model = wall()->machines();
    int state = 0;
    QString line;
    if (shown->property("stage").toString() != QLatin1String("wall")) {
        line = trayText("Not signed in");
    } else if (shown->property("inContact").toBool()) {
        line = trayText("KVMs: %1 · Online: %2 · No signal: %3 · Attention: %4")
                   .arg(model->all())
                   .arg(model->online())
                   .arg(model->noSignal())
                   .arg(model->attention());
        state = model->attention() >= 1 ? 2 : model->noSignal() > 0 ? 1 : 0;
    } else {
        line = trayText("Lost contact with Zorv");
        state = 2;
    }
    const QString tooltip = QStringLiteral("Zorv\n") + line;
    if (!lastStatus || lastStatus->first != state || lastStatus->second != tooltip) {
        lastStatus = std::pair(state, tooltip);
        icon.setStatus(state, tooltip);
    }
}

void TrayKeeper::command(int id)
{
    switch (id) {
    case OpenZorv:
        showWindows();
        break;
    case OpenPage:
        QMetaObject::invokeMethod(session(), "openPage");
        break;
    case Quit:
        quit();
        break;
    case ClearRecent:
        if (quick)
            quick->clearRecentMachines();
        break;
    case ClearFavorites:
        if (quick)
            quick->clearFavorites();
        break;
    default:
        break;
    }
}

void TrayKeeper::watch(QWindow* window)
{
    if (!window || windows.contains(window))
        return;
    windows.append(window);
    window->installEventFilter(this);
}

void TrayKeeper::forget(QWindow* window)
{
    windows.removeAll(window);
}

void TrayKeeper::quit()
{
    quitting = true;
    Q_EMIT quitAsked();
}

void TrayKeeper::showWindows()
{
    for (qsizetype i = windows.size() - 1; i >= 0; --i)
        WindowKeeper::bringToFront(windows[i]);
}

bool TrayKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && !quitting && windows.size() == 1 && windows.constFirst() == watched
        && icon.shown() && settings.values().stay_in_tray) {
        event->ignore();
        windows.constFirst()->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zorv::ui
