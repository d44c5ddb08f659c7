#include "ui/windows/awake_in_full_screen.h"

#include <algorithm>

namespace zorv::ui {

AwakeInFullScreen::AwakeInFullScreen(std::function<void(bool)> stayAwake, QObject* parent)
    : QObject(parent), stayAwake(std::move(stayAwake))
{
}

AwakeInFullScreen::~AwakeInFullScreen()
{
    if (awake)
        stayAwake(false);
}

void AwakeInFullScreen::watch(QWindow* window)
{
    windows.append(window);
    connect(window, &QWindow::visibilityChanged, this, &AwakeInFullScreen::lookAgain);
    // A window destroyed without being forgotten no longer counts.
    connect(window, &QObject::destroyed, this, &AwakeInFullScreen::lookAgain, Qt::QueuedConnection);
    lookAgain();
}

void AwakeInFullScreen::forget(QWindow* window)
{
    windows.removeAll(window);
    disconnect(window, nullptr, this, nullptr);
    lookAgain();
}

void AwakeInFullScreen::lookAgain()
{
    windows.removeAll(nullptr);
    const bool wanted = std::any_of(windows.cbegin(), windows.cend(),
        [](const QPointer<QWindow>& window) { return window->visibility() == QWindow::FullScreen; });
    if (wanted == awake)
        return;
    awake = wanted;
    stayAwake(wanted);
}

} // namespace zorv::ui
