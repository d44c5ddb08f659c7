#include "ui/wall/window_keeper.h"

#include "core/store/window_slot.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace zorv::ui {

namespace {

constexpr int stripHeight = 24;
constexpr int leastStripWidth = 120;
constexpr int inset = 24;
constexpr QSize largestDefault(1280, 800);

} // namespace

WindowKeeper::WindowKeeper(QWindow* window, core::WindowSlot& slot, Screens screens, int delayMs, QObject* parent)
    : QObject(parent), window(window), slot(slot), screens(std::move(screens))
{
    const core::WallWindow saved = slot.saved();
    if (saved.place && fits(*saved.place, usable()))
        hold(*saved.place);
    timer.setSingleShot(true);
    timer.setInterval(delayMs);
    connect(&timer, &QTimer::timeout, this, &WindowKeeper::remember);
    for (auto moved : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, moved, this, [this] { timer.start(); });
    connect(window, &QWindow::visibilityChanged, this, &WindowKeeper::stateChanged);
    window->installEventFilter(this);
}

WindowKeeper::~WindowKeeper()
{
    if (window)
        window->removeEventFilter(this);
}

QList<QRect> WindowKeeper::usable() const
{
    if (screens)
        return screens();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

bool WindowKeeper::fits(const core::WallWindow::Place& where, const QList<QRect>& screens)
{
    const QRect strip(where.x, where.y, where.width, stripHeight);
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect& screen) {
        const QRect met = strip.intersected(screen);
        return met.width() >= leastStripWidth && met.height() >= stripHeight;
    });
}

void WindowKeeper::hold(const core::WallWindow::Place& where)
{
    held = where;
    holding = true;
    window->setGeometry(where.x, where.y, where.width, where.height);
}

void WindowKeeper::stateChanged()
{
    switch (window->visibility()) {
    case QWindow::Windowed:
        held.maximized = false;
        held.full_screen = false;
        break;
    case QWindow::Maximized:
        held.maximized = true;
        held.full_screen = false;
        break;
    case QWindow::FullScreen:
        held.full_screen = true;
        break;
    default:
        return; // hidden, minimized: nothing to keep
    }
    timer.start();
}

bool WindowKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::Close) {
        timer.stop();
        remember();
    }
    return QObject::eventFilter(watched, event);
}

void WindowKeeper::remember()
{
    if (window->visibility() == QWindow::Windowed) {
        const QRect now = window->geometry();
        held.x = now.x();
        held.y = now.y();
        held.width = now.width();
        held.height = now.height();
        holding = true;
    }
    if (!holding)
        return;
    core::WallWindow record = slot.saved();
    record.place = held;
    (void)slot.keep(record); // a failed write is tried again with the next change
}

void WindowKeeper::showKept()
{
    if (holding && held.full_screen) {
        window->setProperty("wasMaximized", held.maximized);
        window->showFullScreen();
    } else if (holding && held.maximized) {
        window->showMaximized();
    } else {
        window->show();
    }
}

void WindowKeeper::show()
{
    showKept();
}

void WindowKeeper::place(const std::optional<core::WallWindow::Place>& where)
{
    timer.stop();
    window->showNormal();
    const QList<QRect> areas = usable();
    if (where && fits(*where, areas)) {
        hold(*where);
    } else {
        const QRect first = areas.isEmpty() ? QRect(QPoint(0, 0), largestDefault) : areas.first();
        core::WallWindow::Place fallback;
        fallback.x = first.x() + inset;
        fallback.y = first.y() + inset;
        fallback.width = std::min(first.width() - 2 * inset, largestDefault.width());
        fallback.height = std::min(first.height() - 2 * inset, largestDefault.height());
        hold(fallback);
    }
    showKept();
    remember();
}

void WindowKeeper::bringToFront(QWindow* window)
{
    window->setVisible(true);
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}

} // namespace zorv::ui
