#include "ui/control/relative_pointer.h"

#include "ui/control/control_view.h"
#include "ui/control/x_pointer_system.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

namespace zorv::ui {

RelativePointer::RelativePointer(QQuickItem* parent)
    : RelativePointer(x11PointerSystem(), &RelativePointer::screenRectOf, parent)
{
}

RelativePointer::RelativePointer(PointerCapture::System system, ToScreen toScreen, QQuickItem* parent)
    : QQuickItem(parent)
    , capture(std::make_unique<PointerCapture>(std::move(system)))
    , toScreen(std::move(toScreen))
{
    checkTimer.setInterval(100);
    settleTimer.setInterval(50);
    settleTimer.setSingleShot(true);
    connect(capture.get(), &PointerCapture::moved, this, &RelativePointer::shift);
    connect(capture.get(), &PointerCapture::lost, this, [this] { endCapture(true); });
    connect(&settleTimer, &QTimer::timeout, this, [this] { look(true); });
    connect(&checkTimer, &QTimer::timeout, this, [this] { look(); });
    connect(this, &QQuickItem::visibleChanged, this, [this] { look(); });
    connect(this, &QQuickItem::enabledChanged, this, [this] { look(); });
    connect(this, &QQuickItem::windowChanged, this, &RelativePointer::windowStep);
}

RelativePointer::~RelativePointer()
{
    // The item's own destructor leaves the window and tells it; nothing here may hear that.
    disconnect(this, nullptr, this, nullptr);
    if (controlView)
        disconnect(controlView, nullptr, this, nullptr);
    endCapture(true);
}

void RelativePointer::setControl(ControlView* next)
{
    if (next == controlView)
        return;
    endCapture(true);
    if (controlView)
        disconnect(controlView, nullptr, this, nullptr);
    controlView = next;
    if (next) {
        connect(next, &ControlView::changed, this, [this] { look(); });
        connect(next, &QObject::destroyed, this, [this] { forgetCapture(); });
    }
    look();
    Q_EMIT controlChanged();
}

void RelativePointer::setPlaced(const QRectF& next)
{
    if (next == placedRect)
        return;
    placedRect = next;
    Q_EMIT placedChanged();
    look();
}

void RelativePointer::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    look();
}

QRectF RelativePointer::picturePlace() const
{
    if (!placedRect.isEmpty())
        return placedRect.intersected(QRectF(0, 0, width(), height()));
    const QSize picture = controlView ? controlView->pictureSize() : QSize();
    if (width() <= 0 || height() <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return {};
    const double scale = std::min(width() / picture.width(), height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(QPointF((width() - size.width()) * 0.5, (height() - size.height()) * 0.5), size);
}

void RelativePointer::look(bool settled)
{
    if (busy)
        return;
    busy = true;
    const auto done = qScopeGuard([this] { busy = false; });
    if (!controlView || !controlView->on() || !controlView->relative() || controlView->localInput()) {
        forgetCapture();
        return;
    }
    if (!holding && !settled) {
        if (!settleTimer.isActive())
            settleTimer.start();
        return;
    }
    QQuickWindow* shown = window();
    const bool windowFit = shown && shown->isActive() && shown->isVisible()
        && shown->visibility() != QWindow::Minimized && shown->visibility() != QWindow::Hidden;
    if (windowFit && isVisible() && isEnabled()) {
        const QRectF place = picturePlace();
        const QRect screen = place.isEmpty() ? QRect() : toScreen(shown, mapRectToScene(place));
        if (holding) {
            if (!capture->capturing() || screen != capturedRect)
                endCapture(true);
            return;
        }
        if (!screen.isEmpty() && capture->start(std::uint64_t(shown->winId()), screen, controlView->releaseUsage())) {
            holding = true;
            capturedRect = screen;
            checkTimer.start();
            Q_EMIT controlView->captureBegan();
            return;
        }
    } else {
        holding = false;
        checkTimer.stop();
        settleTimer.stop();
        capture->stop();
        capturedRect = QRect();
    }
    Q_EMIT controlView->captureEnded();
}

void RelativePointer::endCapture(bool telling)
{
    const bool was = holding;
    holding = false;
    checkTimer.stop();
    settleTimer.stop();
    capture->stop();
    capturedRect = QRect();
    if (telling && was && controlView) {
        const QPointer<ControlView> told = controlView;
        QMetaObject::invokeMethod(
            this,
            [told] {
                if (told && told->pointerCaptured())
                    Q_EMIT told->captureEnded();
            },
            Qt::QueuedConnection);
    }
}

void RelativePointer::forgetCapture()
{
    holding = false;
    checkTimer.stop();
    settleTimer.stop();
    capture->stop();
    capturedRect = QRect();
}

void RelativePointer::shift(int dx, int dy)
{
    if (holding && controlView && controlView->on() && controlView->relative())
        Q_EMIT controlView->pointerShifted(dx, dy);
}

void RelativePointer::windowStep(QQuickWindow* next)
{
    endCapture(true);
    for (const auto& connection : std::as_const(windowConnections))
        disconnect(connection);
    windowConnections.clear();
    if (next) {
        const auto looking = [this] { look(); };
        windowConnections << connect(next, &QWindow::activeChanged, this, looking)
                          << connect(next, &QWindow::visibilityChanged, this, looking)
                          << connect(next, &QWindow::xChanged, this, looking)
                          << connect(next, &QWindow::yChanged, this, looking)
                          << connect(next, &QWindow::widthChanged, this, looking)
                          << connect(next, &QWindow::heightChanged, this, looking)
                          << connect(next, &QWindow::screenChanged, this, looking);
    }
    look();
}

QRect RelativePointer::screenRectOf(QQuickWindow* window, const QRectF& sceneRect)
{
    if (!window || !window->handle())
        return {};
    const double r = window->effectiveDevicePixelRatio();
    const QPointF origin = QPointF(window->mapToGlobal(QPoint(0, 0))) * r;
    const int left = int(std::ceil(sceneRect.x() * r));
    const int top = int(std::ceil(sceneRect.y() * r));
    const int right = int(std::floor((sceneRect.x() + sceneRect.width()) * r));
    const int bottom = int(std::floor((sceneRect.y() + sceneRect.height()) * r));
    return QRect(int(std::lround(origin.x())) + left, int(std::lround(origin.y())) + top, right - left, bottom - top);
}

void registerRelativePointer()
{
    qmlRegisterType<RelativePointer>("Zorv", 1, 0, "RelativePointer");
}

} // namespace zorv::ui
