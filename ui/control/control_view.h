#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantList>

#include <cstdint>

namespace zorv::ui {

// The face of console control that a window's QML sees as "control": values that the
// window's MachineControl fills (through setFace), invokables that only turn the interface's
// requests into signals, the release key, and where a pointer falls in the machine's picture.
// GUI thread only.
class ControlView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool possible READ possible NOTIFY changed)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool localInput READ localInput NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool watched READ watched NOTIFY changed)
    Q_PROPERTY(bool relative READ relative NOTIFY changed)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY changed)
    Q_PROPERTY(bool mouseSelectable READ mouseSelectable NOTIFY changed)
    Q_PROPERTY(bool textAllowed READ textAllowed NOTIFY changed)
    Q_PROPERTY(bool pointerCaptured READ pointerCaptured NOTIFY changed)
    Q_PROPERTY(QString ownerName READ ownerName NOTIFY changed)
    Q_PROPERTY(bool ownerInAnotherWindow READ ownerInAnotherWindow NOTIFY changed)
    Q_PROPERTY(bool takeoverPossible READ takeoverPossible NOTIFY changed)
    Q_PROPERTY(bool takeoverPending READ takeoverPending NOTIFY changed)
    Q_PROPERTY(QString takeoverOwner READ takeoverOwner NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString leaveKeyName READ leaveKeyName NOTIFY releaseKeyChanged)
    Q_PROPERTY(QString releaseKey READ releaseKey WRITE setReleaseKey NOTIFY releaseKeyChanged)
public:
    struct Face {
        bool possible = false;
        bool on = false;
        bool localInput = false;
        bool asking = false;
        bool busy = false;
        bool watched = true;
        QString problem;
        QString note;
        QSize pictureSize;
        bool relative = false;
        bool mouseSelectable = true;
        bool textAllowed = true;
        bool pointerCaptured = false;
        QString ownerName;
        bool ownerInAnotherWindow = false;
        bool takeoverPossible = false;
        bool takeoverPending = false;
        QString takeoverOwner;

        friend bool operator==(const Face&, const Face&) = default;
    };

    explicit ControlView(QObject* parent = nullptr);

    const Face& face() const { return shown; }
    // The one way the shown values change: changed is emitted once when any differs.
    void setFace(const Face& face);

    bool possible() const { return shown.possible; }
    bool on() const { return shown.on; }
    bool localInput() const { return shown.localInput; }
    bool asking() const { return shown.asking; }
    bool busy() const { return shown.busy; }
    bool watched() const { return shown.watched; }
    bool relative() const { return shown.relative; }
    QSize pictureSize() const { return shown.pictureSize; }
    bool mouseSelectable() const { return shown.mouseSelectable; }
    bool textAllowed() const { return shown.textAllowed; }
    bool pointerCaptured() const { return shown.pointerCaptured; }
    QString ownerName() const { return shown.ownerName; }
    bool ownerInAnotherWindow() const { return shown.ownerInAnotherWindow; }
    bool takeoverPossible() const { return shown.takeoverPossible; }
    bool takeoverPending() const { return shown.takeoverPending; }
    QString takeoverOwner() const { return shown.takeoverOwner; }
    QString problem() const { return shown.problem; }
    QString note() const { return shown.note; }
    QString leaveKeyName() const;
    QString releaseKey() const { return release; }
    // Only "right-ctrl", "scroll-lock" and "f12" are taken; control is given back first.
    void setReleaseKey(const QString& key);
    // The release key as a HID usage: 228, 71 or 69.
    std::uint16_t releaseUsage() const;

    Q_INVOKABLE QString inASentence(const QString& name) const;
    Q_INVOKABLE void take();
    Q_INVOKABLE void answerTakeover(bool yes);
    Q_INVOKABLE void giveBack();
    Q_INVOKABLE void ctrlAltDel();
    Q_INVOKABLE void setLocalInput(bool local);
    Q_INVOKABLE void tapKeys(const QVariantList& usages);
    Q_INVOKABLE void wentOn(bool byAKey = false);
    Q_INVOKABLE void pointerAt(double x, double y, double width, double height);
    Q_INVOKABLE void pointerOver(double x, double y, double left, double top, double width, double height);
    Q_INVOKABLE void button(int button, bool down);
    Q_INVOKABLE void wheel(int angleX, int angleY);
    Q_INVOKABLE void setRelative(bool relative);

Q_SIGNALS:
    void changed();
    void releaseKeyChanged();
    void takeAsked();
    void takeoverAsked();
    void takeoverAnswered(bool yes);
    void giveBackAsked();
    void ctrlAltDelAsked();
    void localInputAsked(bool local);
    void keysTapped(QList<int> usages);
    void inputReset();
    void wentOnSaid(bool byAKey);
    void pointerMoved(double x, double y);
    void buttonChanged(int number, bool down);
    void wheelTurned(int angleX, int angleY);
    void relativeAsked(bool relative);
    void pointerShifted(int dx, int dy);
    void captureBegan();
    void captureEnded();

private:
    Face shown;
    QString release = QStringLiteral("right-ctrl");
};

void registerControlView();

} // namespace zorv::ui
