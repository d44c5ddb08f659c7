#include "ui/tray/tray_icon.h"

#include <QTimer>

namespace zorv::ui {

TrayIcon::~TrayIcon() = default;

bool operator==(const TrayIcon::Entry& a, const TrayIcon::Entry& b)
{
    return a.id == b.id && a.text == b.text && a.scope == b.scope && a.machine == b.machine && a.enabled == b.enabled
        && a.children == b.children;
}

void TrayIcon::tell(const QString& title, const QString& text, quint8 kind)
{
    notify(title, text, kind, QString(), QString());
}

void TrayIcon::notify(const QString& title, const QString& text, quint8 kind, const QString& scope,
                      const QString& machine)
{
    if (!shown() || queue.size() >= mostWaiting)
        return;
    queue.append({title, text, kind, scope, machine});
    showNext();
}

void TrayIcon::dropWaiting()
{
    queue.clear();
}

void TrayIcon::showNext()
{
    if (showing || queue.isEmpty())
        return;
    if (!shown()) {
        queue.clear();
        return;
    }
    showing = queue.takeFirst();
    showBalloon(showing->title, showing->text, showing->kind);
}

void TrayIcon::balloonEnded(bool clicked)
{
    if (!showing)
        return;
    const Notification ended = *showing;
    showing.reset();
    if (clicked && !ended.scope.isEmpty())
        Q_EMIT notificationOpened(ended.scope, ended.machine);
    QTimer::singleShot(0, this, &TrayIcon::showNext);
}

void TrayIcon::forgetAll()
{
    queue.clear();
    showing.reset();
}

namespace {

const TrayIcon::Entry* findChosen(const QList<TrayIcon::Entry>& menu, int id)
{
    for (const TrayIcon::Entry& entry : menu) {
        if (!entry.enabled)
            continue;
        if (!entry.children.isEmpty()) {
            if (const auto* found = findChosen(entry.children, id))
                return found;
        } else if (entry.id != 0 && entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

void TrayIcon::menuChosen(const QList<Entry>& menu, int id)
{
    const Entry* entry = findChosen(menu, id);
    if (!entry)
        return;
    if (entry->scope.isEmpty())
        Q_EMIT chosen(id);
    else
        Q_EMIT shortcutChosen(entry->scope, entry->machine);
}

} // namespace zorv::ui
