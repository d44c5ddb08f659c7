#pragma once

#include "core/net/device_line_shared.h"
#include "core/net/frame_bounds.h"
#include "core/net/tls_sessions.h"

#include <QtCore/QObject>

class QSslSocket;
class QSslError;
class QTimer;

namespace zorv::core {

// The half of a line that owns its socket, on the line's own thread: connects, checks the
// certificate against the pin, writes one message at a time, reads with back-pressure,
// watches that what was handed over leaves in time, and ends the connection. Bytes in,
// bytes out: of frames it knows only where they lie, so that a large one is read into a
// piece of its own. Every function runs on the line thread.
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
        bool framed = false; // WebSocket frames over a plain connection
        bool sharedThread = false; // the line thread is the shared one: never quit here
        bool resumes = false;      // TLS sessions are resumed and kept (Road::resumesTlsSession)
        QString sessionPlace;      // with TLS: the place whose session a refusal here forgets
        tls::Offer offer;          // with resumes: what the line took as it was opened
    };

    Wire(std::shared_ptr<Shared> shared, Setup setup);
    ~Wire() override;

    // The calls of the line, each reached by a queued call.
    void start();
    void wake();
    void writeThenDisconnect();
    void resumeReading();
    void abort();
    void cutAtTheEnd();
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
    void keepSession();
    void readSome();
    void readPieces();
    void tellInput(QMutexLocker<QMutex>& locked);
    qint64 readInto(char* to, qint64 most, qintptr descriptor, bool* systemHasMore);
    bool startWholeFrame(qint64 room, qintptr descriptor);
    bool readWholeFrames(qint64 room, qintptr descriptor);
    QByteArray takeSpare(qint64 size, qint64 most = 0);
    // With sparing, a piece that holds little of its room waits in a copy of its own size
    // unless a taker reads it at once.
    void handOverPiece(QByteArray piece, bool sparing = false);
    bool giveTaker(QByteArray& piece);
    void tellTaken();
    void writeOut();
    void wipeLetGo();
    enum class Take { Taken, Idle, Later };
    Take takeHanded(int& takes);
    void noteWritten(const LineItem& item);
    bool late();
    void rearm();
    void stall();
    void forgetWatch();
    void refreshStatistics();
    qint64 noteHeld();
    void connectionEnded();
    void tellEnd();
    qint64 inSocketNow() const;
    qint64 stagedAtMost() const;

    std::shared_ptr<Shared> shared;
    Setup setup;
    QSslSocket* socket = nullptr;
    std::deque<LineItem> queue;
    // What the last write handed the socket: kept for framing into again once the socket
    // lets go of it.
    QByteArray lastWritten;
    // Secrets written on a TLS connection, shared with the socket until it has sealed them.
    std::deque<QByteArray> lentSecrets;
    bool writing = false;
    bool disconnectWhenWritten = false;
    qint64 written = 0;
    qint64 sealedOut = 0; // encrypted bytes the socket passed to the system
    std::deque<WriteMark> writeMarks;
    qint64 lastLookAt = -1; // on the shared clock: this thread's last look at lateness
    QTimer* stallTimer = nullptr;
    QTimer* takenTimer = nullptr; // the next telling of what the taker got
    qint64 lastTakenTold = -1;    // on the shared clock
    // Pieces the taker still holds: kept again for reading into once it lets them go.
    std::deque<QByteArray> lent;
    websocket::FrameBounds bounds;
    QByteArray wholeFrame; // a large frame being read into a piece of its own
    qint64 wholeFilled = 0;
    qint64 untold = 0; // bytes handed over since the line was last told
    bool endSeen = false;
    bool endWaiting = false; // ended, with bytes still in the socket that await room
    bool aborted = false;
    bool certificateTaken = false; // the certificate was judged good: its session may be kept
};

} // namespace zorv::core
