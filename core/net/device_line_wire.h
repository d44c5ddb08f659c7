#pragma once

#include "core/net/device_line_shared.h"

#include <QtCore/QObject>

class QSslSocket;
class QSslError;
class QTimer;

namespace zorv::core {

// The half of a line that owns its socket, on the line's own thread: connects, checks the
// certificate against the pin, writes one message at a time, reads with back-pressure,
// watches that what was handed over leaves in time, and ends the connection. Bytes in,
// bytes out: it knows nothing of frames. Every function runs on the line thread.
class DeviceLine::Wire : public QObject {
public:
    struct Setup {
        QString host;
        quint16 port = 0;
        bool tls = false;
        bool validPin = false; // pinned, a 32-byte digest, and TLS
        bool pinned = false;
        QByteArray pinnedDigest;
        qint64 readLimit = 0;
        qint64 drainLimit = 0;
        qint32 sendTimeoutMs = 0;
    };

    Wire(std::shared_ptr<Shared> shared, Setup setup);
    ~Wire() override;

    // The calls of the line, each reached by a queued call.
    void start();
    void wake();
    void writeThenDisconnect();
    void resumeReading();
    void abort();
    void finish(bool graceful);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WriteMark {
        qint64 written;
        qint64 at;
    };

    template <typename Call> void tellLine(Call call);
    void watchdog();
    void connected();
    void tlsErrors(const QList<QSslError>& errors);
    void encrypted();
    void readSome();
    void writeOut();
    void noteWritten(const LineItem& item);
    bool late();
    void rearm();
    void stall();
    void forgetWatch();
    void refreshStatistics();
    void connectionEnded();
    qint64 inSocketNow() const;
    qint64 stagedAtMost() const;

    std::shared_ptr<Shared> shared;
    Setup setup;
    QSslSocket* socket = nullptr;
    std::deque<LineItem> queue;
    bool writing = false;
    bool disconnectWhenWritten = false;
    qint64 written = 0;
    std::deque<WriteMark> writeMarks;
    QTimer* stallTimer = nullptr;
    bool endSeen = false;
    bool aborted = false;
};

} // namespace zorv::core
