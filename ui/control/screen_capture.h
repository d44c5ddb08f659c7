#pragma once

#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/wall/wall_view.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <cstdint>

namespace zorv::ui {

// Copies the picture of the machine shown large to the clipboard, or saves it as a PNG file
// the user names. It lies over the console's picture and draws nothing; its own visibility
// and its window take part in whether a capture may be asked. The picture is the stream's own
// as the window's video host reads it back, unscaled. Every outcome is told through the
// actions view. GUI thread only.
class ScreenCapture : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::WallView* view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actions WRITE setActions NOTIFY changed)
    Q_PROPERTY(zorv::ui::ControlView* control READ control WRITE setControl NOTIFY changed)
    Q_PROPERTY(bool possible READ possible NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool holdsWindow READ holdsWindow NOTIFY changed)
public:
    explicit ScreenCapture(QQuickItem* parent = nullptr);
    ~ScreenCapture() override;

    WallView* view() const { return wall.data(); }
    void setView(WallView* view);
    ActionsView* actions() const { return actionsView.data(); }
    void setActions(ActionsView* actions);
    ControlView* control() const { return controlView.data(); }
    void setControl(ControlView* control);

    bool possible() const;
    bool busy() const { return capturing; }
    bool holdsWindow() const { return capturing || choosing; }

    Q_INVOKABLE void copy() { request(true); }
    Q_INVOKABLE void save() { request(false); }

    // Milliseconds a capture waits for its picture.
    static constexpr int pictureWait = 5000;

Q_SIGNALS:
    void changed();

private:
    void request(bool toClipboard);
    bool canTake() const;
    std::uint32_t shownStream() const;
    bool stillAsked(std::uint64_t asked) const;
    void deliver(std::uint64_t asked, bool toClipboard, const QImage& picture);
    void finish(const QString& said, bool good);
    void drop();
    void reconsider();
    void followWindow(QQuickWindow* window);
    // Holds another view object in place of `held`, watching it with what `watchMore` connects.
    template <typename Held, typename Watch>
    void hold(QPointer<Held>& held, Held* next, QList<QMetaObject::Connection>& watch, Watch watchMore);

    QPointer<WallView> wall;
    QPointer<ActionsView> actionsView;
    QPointer<ControlView> controlView;
    QList<QMetaObject::Connection> wallWatch, actionsWatch, controlWatch;
    QMetaObject::Connection windowWatch;
    QTimer wait;
    QString machineKey;
    std::uint32_t stream = 0;
    std::uint64_t number = 0;
    bool capturing = false;
    bool choosing = false;
};

} // namespace zorv::ui
