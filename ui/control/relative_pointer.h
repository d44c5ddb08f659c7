#pragma once

#include "ui/control/pointer_capture.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>

namespace zorv::ui {

class ControlView;

// Holds this PC's pointer over the enlarged console's picture while the machine's mouse is
// relative: a pointer capture runs exactly while the console holds control in relative mode,
// the window is active, visible and not minimised, and this item is visible and enabled.
// Movements go to the control view as pointerShifted; the capture's start and end as
// captureBegan and captureEnded. GUI thread only.
class RelativePointer : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::ControlView* control READ control WRITE setControl NOTIFY controlChanged)
    Q_PROPERTY(QRectF placed READ placed WRITE setPlaced NOTIFY placedChanged)
public:
    using ToScreen = std::function<QRect(QQuickWindow* window, const QRectF& sceneRect)>;

    explicit RelativePointer(QQuickItem* parent = nullptr);
    // For tests: a capture with these calls, and a way to the screen of their own.
    RelativePointer(PointerCapture::System system, ToScreen toScreen, QQuickItem* parent = nullptr);
    ~RelativePointer() override;

    ControlView* control() const { return controlView; }
    void setControl(ControlView* control);
    QRectF placed() const { return placedRect; }
    void setPlaced(const QRectF& placed);
    bool capturing() const { return holding; }
    QRect captured() const { return capturedRect; }

    // Whole device pixels of the scene rectangle on the screen; empty when unknown.
    static QRect screenRectOf(QQuickWindow* window, const QRectF& sceneRect);

Q_SIGNALS:
    void controlChanged();
    void placedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void look(bool settled = false);
    void endCapture(bool telling);
    void forgetCapture();
    void shift(int dx, int dy);
    void windowStep(QQuickWindow* window);
    QRectF picturePlace() const;

    QPointer<ControlView> controlView;
    std::unique_ptr<PointerCapture> capture;
    ToScreen toScreen;
    QTimer checkTimer;
    QTimer settleTimer;
    QRect capturedRect;
    QRectF placedRect;
    bool holding = false;
    bool busy = false;
    QList<QMetaObject::Connection> windowConnections;
};

void registerRelativePointer();

} // namespace zorv::ui
