#pragma once

#include "core/drivers/jetkvm/jetkvm_catch_up.h"
#include "core/drivers/jetkvm/jetkvm_line_marks.h"
#include "core/input/keys_down.h"
#include "core/rtc/h264_assembler.h"
#include "core/wall/live.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

namespace zorv::core {

class JetKvmConnection;
class JetKvmViewer;

// The one shared live of a JetKVM: every window that shows its screen gets a handle on it.
// It passes the viewer's pictures on to every handle (each one's first picture a key picture,
// told its size first; one that comes while the stream runs is handed the pictures since the
// last key picture first, at a pace the video engine's queue takes, and handed them again when
// its engine let pictures go), tells each handle in its state words whether it is live,
// catching up or waiting for the JetKVM's next key picture, counts the handles as the viewer's
// watchers, closes them all when the JetKVM's own console takes it or another machine answers,
// and lets one handle at a time hold keyboard and mouse, whose input goes to the connection as
// HID reports. GUI thread only.
class JetKvmLive : public OwnLive {
    Q_OBJECT

public:
    class Handle;

    // Steady microseconds; the catch-up's pace is counted on it.
    using Clock = std::function<qint64()>;

    explicit JetKvmLive(JetKvmViewer* viewer, Clock clock = {});
    ~JetKvmLive() override;

    std::unique_ptr<Live> openHandle(Live::Need need) override;
    void end(const base::Error& error) override;
    bool holdsControl() const override;

private:
    friend class Handle;
    struct Open : LineMarks {
        Handle* handle = nullptr;
        QSize size;  // of the video the handle was told
        int pictures = 0;
        // Pictures still to be handed to it while it catches up; the live pictures that come
        // meanwhile queue behind them.
        CatchUp catchUp;
        int slower = 1;     // the catch-up's pace divided by this
        int restarts = 0;
    };

    void pictureCame(const QByteArray& annexB, bool key, qint64 arrivedUs);
    Open* openOf(const Handle* handle);
    // Gives one picture to one handle; false once the handle is gone.
    bool give(const QPointer<Handle>& handle, const PicturesSinceKey::Kept& kept);
    void queueBehind(Open& open, const PicturesSinceKey::Kept& kept);
    void catchUp();
    // Tells the handles that pictures came broken since the last one they were given.
    void checkBroken();
    void startOverFromKey(Handle* handle);
    // Tells the handle the state of what it is given, when that changed.
    void tell(Handle* handle, const Open& open);
    qint64 nowUs() const;
    void closeAll(const QString& code, const QString& message);
    void detach(Handle* handle);
    void askControl(Handle* handle, bool take);
    void clearControl();
    void takeAway(const QString& code, const QString& message);
    void send(const QList<int>& report, int kind, int x, int y, bool mayMerge, bool releasing);
    void sendKeys(bool releasing);
    void sendButtons(bool releasing);
    void releaseEverything();
    bool holding(const Handle* handle) const;
    void key(int usage, bool down);
    void pointerAt(int x, int y);
    void pointerShifted(int dx, int dy);
    void button(int number, bool down);
    void wheel(int dx, int dy);
    bool listed(const Handle* handle) const;

    QPointer<JetKvmViewer> viewer;
    Clock clock;
    QList<Open> handles;
    QTimer catchUpTimer;
    QTimer brokenTimer;
    quint64 brokenSeen = 0;  // the viewer's broken pictures at the last check
    bool ended = false;
    QString endCode;
    QString endMessage;
    Handle* controller = nullptr;
    bool given = false;
    quint64 controlAsks = 0;
    QPointer<JetKvmConnection> controlConnection;
    quint64 controlSerial = 0;
    quint64 grants = 0;
    quint64 grant = 0;
    KeysDown keys;
    int buttons = 0;
    bool lastAbsolute = false;
    int lastX = 0;
    int lastY = 0;
};

class JetKvmLive::Handle : public Live {
    Q_OBJECT

public:
    explicit Handle(JetKvmLive* live);
    ~Handle() override;

    int pointerMode() const override { return 3; }
    bool isOpen() const override { return !live.isNull(); }
    QString transport() const override;
    bool mayOpenAgain(const QString& code) const override;
    // The pictures the video lost (broken on the way, or let go by its queue) since this
    // handle was given its first one; not those it was not given.
    std::uint64_t droppedPictures() const override;
    Arrivals arrivals() const override;
    void askKeyFrame() override;
    void picturesLetGo() override;
    void askControl(bool take) override;
    bool hasControl() const override;
    void key(std::uint16_t usage, bool down) override;
    void pointerAt(int x, int y) override;
    void pointerShifted(int dx, int dy) override;
    void button(int number, bool down) override;
    void wheel(int dx, int dy) override;
    void releaseAll() override;
    void close() override;

private:
    friend class JetKvmLive;
    // Emits the signal on the next turn unless the handle was closed by then.
    void postClosed(const QString& code, const QString& message);
    void postControl(const QString& code, const QString& message, bool leftHeld);

    QPointer<JetKvmLive> live;
    bool closedByViewer = false;
    bool counting = false;          // the handle was given its first picture
    quint64 lostAtStart = 0;        // the viewer's count of lost pictures then
    quint64 unshown = 0;            // pictures of the stream it could not be given
    // What came from the network since it was opened: the whole pictures, and the viewer's
    // broken ones then.
    Arrivals came;
    BrokenPictures brokenAtStart;
    mutable Arrivals lastArrivals;  // kept once the handle is let go
    QString toldState;              // the state word it was last told
    mutable quint64 lastDropped = 0;  // kept once the handle is let go
};

} // namespace zorv::core
