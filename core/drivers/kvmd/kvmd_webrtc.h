#pragma once

#include "base/result.h"
#include "core/drivers/kvmd/kvmd_janus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;

namespace zorv::core {

class DeviceLine;
class KvmdDevice;
class WebRtcReceiver;
namespace line {
enum class End;
}

// One run of a PiKVM's native H.264 video: the Janus signalling over the device's video line
// (a session, the streamer plugin, its offer answered by a receive-only WebRtcReceiver) and
// the pictures that follow. A run that fails emits ended once; close() ends it without a
// signal; a run is never started again (the live makes a new one). GUI thread only.
class KvmdWebRtc : public QObject {
    Q_OBJECT

public:
    // Milliseconds.
    struct Paces {
        quint32 firstPictureWithin = 15000;  // from start to the first picture
        quint32 picturesApartAtMost = 10000; // longest gap once pictures flow
        quint32 keepaliveEvery = 20000;      // the session keepalive's period
        quint32 answerWithin = 35000;        // longest silence of the Janus service
    };

    enum class Phase { NotStarted, Opening, Creating, Attaching, Watching, Playing, Closed };

    KvmdWebRtc(KvmdDevice* device, Paces paces, QObject* parent = nullptr);
    ~KvmdWebRtc() override;

    // Begins the run; only the first call acts.
    void start();
    // Ends the run; no signal follows.
    void close();
    void askKeyFrame();
    // Pictures the current receiver has handed on; 0 when there is none.
    qint64 picturesReceived() const;
    // Pictures of the current receiver's video that could not be shown; 0 when there is none.
    quint64 picturesLost() const;
    Phase phase() const { return now; }

Q_SIGNALS:
    void pictureCame(const QByteArray& annexB, bool key, qlonglong arrivedUs);
    void ended(const QString& code, const QString& reason);

private:
    void lineCame(base::Result<std::unique_ptr<DeviceLine>> made);
    void letIn();
    void janusSaid(const QByteArray& text);
    void succeeded(const JanusMessage& message);
    void streamerSaid(const JanusMessage& message);
    void takeOffer(const QByteArray& offer);
    void answerReady(const QByteArray& sdp);
    void receiverPicture(const QByteArray& annexB, bool key, qlonglong arrivedUs);
    void lineEnded(line::End why);
    // The transaction sent, or empty when the run failed meanwhile.
    QString send(QJsonObject message, bool withHandle);
    void fail(const QString& code, const QString& reason);
    void recordRefused() const;

    QPointer<KvmdDevice> device;
    Paces paces;
    std::unique_ptr<DeviceLine> signalling;
    std::unique_ptr<WebRtcReceiver> receiver;
    Phase now = Phase::NotStarted;
    qint64 session = 0;
    qint64 handle = 0;
    QString prefix;
    qint64 counter = 0;
    QString createSent;
    QString attachSent;
    qint64 received = 0;
    QTimer* pictureTimer;
    QTimer* answerTimer;
    QTimer* keepaliveTimer;
};

} // namespace zorv::core
