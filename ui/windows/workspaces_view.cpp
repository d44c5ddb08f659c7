#include "ui/windows/workspaces_view.h"

#include "core/store/settings.h"
#include "ui/actions/action_menu.h"
#include "ui/lock/app_lock.h"

#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace zorv::ui {

namespace {

constexpr int longestName = 80;

QList<core::Workspace>::iterator findId(QList<core::Workspace>& list, const QString& id)
{
    return std::find_if(list.begin(), list.end(), [&](const core::Workspace& w) { return w.id == id; });
}

} // namespace

WorkspacesView::WorkspacesView(core::Settings& settings, QObject* parent)
    : QObject(parent)
    , settings(settings)
{
}

WorkspacesView::~WorkspacesView() = default;

void WorkspacesView::useAppLock(AppLock* appLock)
{
    if (lock)
        disconnect(lock, nullptr, this, nullptr);
    lock = appLock;
    if (lock)
        connect(lock, &AppLock::changed, this, &WorkspacesView::changed);
}

void WorkspacesView::serve(Gather gatherWindows, Open openWindows)
{
    gather = std::move(gatherWindows);
    open = std::move(openWindows);
}

void WorkspacesView::setProblem(const QString& text)
{
    problemText = text;
    Q_EMIT changed();
}

bool WorkspacesView::allowed() const
{
    return !lock || !lock->restricted();
}

QVariantList WorkspacesView::entries() const
{
    QVariantList list;
    if (!allowed())
        return list;
    for (const core::Workspace& workspace : settings.values().workspaces)
        list.append(QVariantMap{{QStringLiteral("value"), workspace.id},
                                {QStringLiteral("label"), workspace.name},
                                {QStringLiteral("windows"), workspace.windows.size()}});
    return list;
}

QString WorkspacesView::problem() const
{
    return allowed() ? problemText : QString();
}

bool WorkspacesView::fail(const QString& text)
{
    problemText = text;
    Q_EMIT changed();
    return false;
}

bool WorkspacesView::nameFits(const QString& name, const QString& id)
{
    if (name.isEmpty() || name.size() > longestName || !isWholeText(name))
        return fail(tr("Use a workspace name with 1 to 80 characters."));
    const QString folded = name.toCaseFolded();
    for (const core::Workspace& workspace : settings.values().workspaces)
        if (workspace.id != id && workspace.name.toCaseFolded() == folded)
            return fail(tr("A workspace already has this name."));
    return true;
}

bool WorkspacesView::commit(const QList<core::Workspace>& workspaces)
{
    core::Settings::Values values = settings.values();
    values.workspaces = workspaces;
    if (!settings.save(std::move(values)).ok())
        return fail(tr("The change is available now, but could not be saved on this PC."));
    problemText.clear();
    Q_EMIT changed();
    return true;
}

bool WorkspacesView::save(const QString& name)
{
    return save(name, QString());
}

bool WorkspacesView::save(const QString& typed, const QString& replace)
{
    if (!allowed() || !gather)
        return false;
    const QString name = typed.simplified();
    if (!nameFits(name, replace))
        return false;
    const QList<core::WallWindow> windows = gather();
    if (windows.isEmpty() || windows.size() > core::wallWindowsHeld)
        return fail(tr("Finish the current operation before saving a workspace."));
    QList<core::Workspace> list = settings.values().workspaces;
    if (replace.isEmpty()) {
        if (list.size() >= core::workspacesHeld)
            return fail(tr("You can save up to 16 workspaces. Remove one before adding another."));
        list.append(core::Workspace{QUuid::createUuid().toString(QUuid::Id128), name, windows});
        return commit(list);
    }
    const auto found = findId(list, replace);
    if (found == list.end())
        return fail(tr("This workspace is no longer saved."));
    found->name = name;
    found->windows = windows;
    return commit(list);
}

bool WorkspacesView::rename(const QString& id, const QString& typed)
{
    if (!allowed())
        return false;
    const QString name = typed.simplified();
    if (!nameFits(name, id))
        return false;
    QList<core::Workspace> list = settings.values().workspaces;
    const auto found = findId(list, id);
    if (found == list.end())
        return fail(tr("This workspace is no longer saved."));
    found->name = name;
    return commit(list);
}

bool WorkspacesView::remove(const QString& id)
{
    if (!allowed())
        return false;
    QList<core::Workspace> list = settings.values().workspaces;
    if (list.removeIf([&](const core::Workspace& w) { return w.id == id; }) == 0)
        return fail(tr("This workspace is no longer saved."));
    return commit(list);
}

bool WorkspacesView::restore(const QString& id)
{
    if (!allowed() || !open)
        return false;
    QList<core::Workspace> list = settings.values().workspaces;
    const auto found = findId(list, id);
    if (found == list.end())
        return fail(tr("This workspace is no longer saved."));
    if (!open(found->windows))
        return fail(tr("The workspace could not be opened. Finish any active control, file or device operation and "
                       "try again."));
    problemText.clear();
    Q_EMIT changed();
    return true;
}

} // namespace zorv::ui
