#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

class QNetworkReply;

namespace zorv::base {
struct Error;
}

namespace zorv::core {

class KvmdDevice;

namespace kvmd {
class PictureParts;
}

// A PiKVM's live picture as a stream of JPEGs ("/streamer/stream", one endless
// multipart/x-mixed-replace answer): each picture is handed on whole, as it came, never
// decoded. One stream per device at a time; it opens itself on the next turn of the event
// loop and ends for good on the first failure (telling `ended` once), unless its owner
// stopped it. Made by KvmdDevice::openStream; GUI thread only.
class KvmdStream : public QObject {
    Q_OBJECT

public:
    // Milliseconds of a steady clock (tests hand in their own): pictures are counted per
    // whole second of it.
    using Clock = std::function<qint64()>;

    explicit KvmdStream(KvmdDevice* device);
    ~KvmdStream() override;

    // Ends the stream quietly: no `ended` follows.
    void stop();
    void useClock(Clock clock);

Q_SIGNALS:
    void pictureCame(const QByteArray& jpeg);
    void ended(const QString& code, const QString& message);

private:
    friend class KvmdDevice;

    void open();
    void afterToken(const QByteArray& sessionToken);
    void headCame();
    void readPictures();
    // Reads what the reply has (at most one chunk at a time) through the picture reader.
    void readStreaming();
    bool takePicture(QByteArray picture);
    void readerFailed();
    void finished();
    void quietFired();
    void pictureLate();
    void giveUp();
    // The end of a 502, 503 or 504 by whether its body is one of kvmd's answers.
    void judgeGateway(bool kvmdAnswer);
    void end(const base::Error& error);
    void tearDown();
    // The device object is being destroyed.
    void deviceGone();
    qint64 clockNow() const;

    KvmdDevice* device = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray token;
    bool retried = false;
    bool streaming = false;
    int gatewayStatus = 0;
    bool hasEnded = false;
    bool quiet = false;
    bool reading = false;
    std::unique_ptr<kvmd::PictureParts> reader;
    QTimer quietTimer;
    QTimer pictureTimer;
    bool pictureUnderWay = false;
    QElapsedTimer streamClock;
    Clock clock;
    qint64 countedSecond = -1;
    int picturesThisSecond = 0;
};

} // namespace zorv::core
