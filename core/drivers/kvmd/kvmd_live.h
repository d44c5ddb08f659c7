#pragma once

#include "core/wall/live.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zorv::base {
template <typename T>
class Result;
}

namespace zorv::core {

class KvmdConsoleLine;
class KvmdDevice;
class KvmdStream;
class KvmdWebRtc;
struct Snapshot;

// A PiKVM's one live picture, shared by all its viewers: native H.264 through the device's
// Janus service whenever it gives pictures, the MJPEG stream while it gives none, and single
// pictures while the stream is held back or has not yet given its first. Native video is
// always tried, and tried again with a doubling wait after it ends. Each viewer holds a
// Handle; at most one of them holds keyboard and mouse control. GUI thread only.
class KvmdLive : public OwnLive {
    Q_OBJECT

public:
    // Milliseconds, but for the first.
    struct Paces {
        quint32 snapshotsPerSecond = 20;       // most snapshot requests started per second
        quint32 noStreamRetry = 333;           // next snapshot after a "no_stream" answer
        quint32 snapshotRetry = 1000;          // next snapshot after any other failure
        quint32 streamRetryFirst = 1000;       // first wait before the stream opens again
        quint32 streamRetryMost = 30000;       // longest such wait; a run this long starts it over
        quint32 streamHold = 60000;            // the stream held back after the device said it has none
        quint32 nativeRetryFirst = 1000;       // first wait before native video is tried again
        quint32 nativeRetryMost = 30000;       // longest such wait; a run this long starts it over
        quint32 nativeUnsupportedWait = 60000; // after native video was unsupported or undecodable
    };

    class Handle;

    KvmdLive(KvmdDevice* device, Paces paces, QObject* parent = nullptr);
    ~KvmdLive() override;

    std::unique_ptr<Live> openHandle(Live::Need need) override;
    void end(const base::Error& error) override;
    bool holdsControl() const override;

    // Control asked (take) or given back by one of the viewers. A take asked while the line
    // given back last is still closing waits until it is gone, and goes then.
    void askControl(Handle* handle, bool take);
    // Gives control back; true when keys or buttons may still be down on the machine. The
    // completion, when there is one, runs when the console line is gone.
    bool giveBack(std::function<void()> completion);

private:
    friend class Handle;

    struct Viewer {
        QPointer<Handle> handle;
        Live::Need need;
        int pictures = 0;
        std::optional<Live::Video> video;
    };

    qint64 now() const { return clock.elapsed(); }
    bool deviceThere() const { return !device.isNull(); }
    Viewer* viewerOf(const Handle* handle);
    QList<QPointer<Handle>> viewerHandles() const;
    qint64 nativeCount() const;
    // Pictures of the native video that could not be shown, over every run; never decreases.
    quint64 nativeLost() const;

    // The device (kvmd_live.cpp).
    void deviceChanged();
    void signedInAnew();
    int devicePointerMode() const;
    void setTransport(const QString& word, bool evenUnchanged = false);
    void leave(Handle* handle, bool byClose);
    void stopAll();
    void endAll(const QString& code, const QString& message);

    // Native video (kvmd_live_native.cpp).
    void openNative();
    void nativePicture(const QByteArray& annexB, bool key, qint64 arrivedUs);
    void nativeEnded(const QString& code, const QString& reason);
    void retireNative();
    void handNative(const QByteArray& annexB, bool key, qint64 arrivedUs);
    void decodeFailed();
    void askNativeKeyFrame();
    // Hands one picture to each viewer in turn; false when the live went meanwhile.
    bool walk(const Live::Video& video, Live::Picture picture, const std::function<bool(const Viewer&)>& wants);

    // The JPEG paths (kvmd_live_jpeg.cpp).
    void openAlternate();
    void openStream();
    void dropStream();
    void streamPicture(const QByteArray& jpeg);
    void streamSilent();
    void streamEnded(const QString& code, const QString& message);
    void streamTimerFired();
    void holdStream();
    void ask();
    void snapshotCame(base::Result<Snapshot> answer);
    void askLater();
    bool handStill(const QByteArray& bytes, bool fromSnapshot);

    // Control (kvmd_live_control.cpp).
    void openConsole();
    // A line given back is gone: a take that waited for it goes now.
    void lineLetGo();
    void consoleCame(base::Result<std::unique_ptr<KvmdConsoleLine>> made);
    void consoleOpened(KvmdConsoleLine* line);
    void consoleClosed(KvmdConsoleLine* line, const QString& code, const QString& message, bool leftDown);
    static void tellControl(Handle* handle, const QString& code, const QString& message, bool leftDown);
    KvmdConsoleLine* consoleFor(const Handle* handle) const;
    bool controlled(const Handle* handle) const;

    QPointer<KvmdDevice> device;
    Paces paces;
    QElapsedTimer clock;
    std::vector<Viewer> viewers;

    KvmdWebRtc* native = nullptr;
    bool nativeFlows = false;
    qint64 nativeFirstAt = 0;
    qint64 nativeWait = 0;
    qint64 nativeEndedCount = 0;
    quint64 nativeEndedLost = 0;
    // The number of the last picture handed to any viewer: pictures are numbered per shared
    // live, so that every viewer sees one picture under one number.
    std::int32_t lastNumber = 0;
    QTimer* nativeTimer;

    KvmdStream* stream = nullptr;
    bool delivered = false;
    qint64 streamFirstAt = 0;
    qint64 streamLastAt = 0;
    qint64 streamWait = 0;
    QTimer* streamTimer;
    QTimer* silenceTimer;
    bool held = false;
    qint64 heldUntil = 0;
    bool noStream = false;
    bool retried = false;

    bool snapshotsOn = false;
    bool asking = false;
    qint64 askStartedAt = 0;
    QTimer* askTimer;
    bool scheduled = false;
    int failures = 0;
    std::optional<std::pair<size_t, qsizetype>> lastSnapshot; // hash and size

    QString word;
    QString reason;
    QString state;
    QString errorCode;
    QString errorMessage;
    int pointerMode = 0;

    Handle* holder = nullptr;
    KvmdConsoleLine* console = nullptr;
    qint64 requestNumber = 0;
    bool granted = false;
    // Lines given back that are still releasing and closing, and whether the holder's take
    // waits for them to be gone.
    int linesLettingGo = 0;
    bool takeWaits = false;

    bool ended = false;
    QString endCode;
    QString endMessage;
};

} // namespace zorv::core
