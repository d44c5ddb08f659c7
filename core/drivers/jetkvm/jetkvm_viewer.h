#pragma once

#include "base/result.h"
#include "core/drivers/jetkvm/jetkvm_since_key.h"
#include "core/rtc/h264_assembler.h"
#include "core/json/json_value.h"
#include "core/wall/driver_paces.h"
#include "core/wall/wall_records.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class JetKvmConnection;
class JetKvmDevice;
struct JetKvmKept;

// The one owner of a JetKVM device's WebRTC connection. It makes the connection when somebody
// needs it, again after it ended, hands it to whoever waits once it is open (and its key
// channel is ready, for keys), lets it go when nobody needed it for a while, reads the device's
// status over it, keeps the newest key frame for snapshots and the pictures since it for a
// viewer that comes late, and passes pictures on while a live view watches. A JetKVM serves one viewer at a time: no second connection is made while an
// earlier one of the same KVM still exists, and once the JetKVM's own console took it no new
// one is made until resume; nor after a session the JetKVM took on and ended before it told it
// anything unasked, for a taking of that one would have gone untold (the card says only that its
// video does not come through). GUI thread only.
class JetKvmViewer : public QObject {
    Q_OBJECT

public:
    using Connected = std::function<void(base::Result<QPointer<JetKvmConnection>>)>;
    using StatusAnswer = std::function<void(std::optional<Status>, std::optional<base::Result<json::Value>>)>;

    JetKvmViewer(JetKvmDevice* device, std::shared_ptr<JetKvmKept> kept, const JetKvmPace& paces);
    ~JetKvmViewer() override;

    // Asks the status over a ready connection; false (and never calls back) without one.
    bool askStatus(StatusAnswer answer);
    void withConnection(bool needKeys, Connected answer);
    void resume(std::function<void(base::Result<Done>)> answer);
    base::Result<Snapshot> snapshot();
    void watch();
    // The JetKVM went away (restarted or cut off): its own console holds it no more, and a
    // watched viewer connects again once it answers.
    void deviceWentAway();
    void unwatch();
    void askKeyFrame();
    void noteAsked();
    // Pictures of the video that could not be shown, over every connection this viewer made;
    // never decreases.
    quint64 picturesLost() const;
    // What came of the pictures that could not be shown, over every connection; never less.
    BrokenPictures brokenPictures() const;
    // The pictures of the running stream since its last key picture, for a viewer that comes
    // in between; empty while none is kept.
    const QList<PicturesSinceKey::Kept>& sinceKey() const { return since.run(); }

    std::optional<bool> videoIsReady() const { return videoReady; }
    void forgetVideoReady() { videoReady.reset(); }
    const std::shared_ptr<JetKvmKept>& keptRecord() const { return kept; }

Q_SIGNALS:
    void pictureCame(const QByteArray& annexB, bool key, qint64 arrivedUs);
    void steppedAside();
    void anotherAnswers(const QString& message);
    void connectionOver(quint64 serial);

private:
    struct Waiter {
        bool needKeys = false;
        Connected answer;
    };
    struct Asking;

    qint64 now() const { return paces.clock ? paces.clock() : clock.elapsed(); }
    bool ready() const;
    void connectWhenDue();
    void makeConnection();
    void opened();
    void taken(quint64 serial);
    void ended(quint64 serial, const QString& code, const QString& message);
    void letGoOfConnection();
    void settle(const std::optional<base::Error>& error, bool all);
    void settleResume(const base::Result<Done>& result);
    void deliver(const Waiter& waiter, const std::optional<base::Error>& error);
    void statusAnswered(const std::shared_ptr<Asking>& asking);
    std::optional<Status> built(const Asking& asking, const std::optional<base::Result<json::Value>>& atx);

    QPointer<JetKvmDevice> device;
    std::shared_ptr<JetKvmKept> kept;
    JetKvmPace paces;
    std::unique_ptr<JetKvmConnection> connection;
    bool hasOpened = false;
    int watchers = 0;
    quint64 lostBefore = 0;  // pictures lost on the connections let go
    BrokenPictures brokenBefore;
    QElapsedTimer clock;
    qint64 lastAsked = 0;
    QByteArray keyFrame;
    PicturesSinceKey since;  // of the present connection's stream, let go with it
    qint64 keyFrameArrivedUs = 0;
    qint64 lastPictureUs = 0;  // steady clock of the newest picture that came whole
    std::optional<base::Error> lastError;
    qint64 notBefore = 0;
    QTimer idleTimer;
    QTimer retryTimer;
    QTimer oldGoneTimer;
    QMetaObject::Connection oldGoneWatch;
    std::optional<bool> videoReady;
    QList<std::function<void(base::Result<Done>)>> resumeWaiters;
    bool savedInUse = false;
    bool savedNotThrough = false;
    QList<Waiter> waiters;
    QTimer connectTimer;
    bool dying = false;
};

} // namespace zorv::core
