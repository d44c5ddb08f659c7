#pragma once

#include "core/net/line_roads.h"
#include "core/net/tls_sessions.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace zorv::core {

namespace websocket {
class FrameReader;
}

// The program's own WebSocket client, and its carrier of plain TCP or TLS byte streams.
// A line lives on the thread that made it and is used only there; its socket lives on a line
// thread of its own inside a Wire, and the two halves meet only in a mutex-guarded Shared
// record and through queued calls. Signals come on the line's own thread. A receiver may
// close or drop the line from inside any signal, but destroys it only later (deleteLater).
class DeviceLine : public QObject {
    Q_OBJECT

public:
    using Road = line::Road;
    using Limits = line::Limits;
    using End = line::End;
    class Wire;
    struct Shared;

    // Copies road and limits, starts the line's clock and asks once whether TLS is there.
    DeviceLine(const Road& road, const Limits& limits, QObject* parent = nullptr);
    ~DeviceLine() override;

    // Choosing the kind; every one does nothing once open was called.
    void asServer();                              // only when no other kind was chosen
    void asSignalling();                          // only when no other kind was chosen
    void asSignalling(const QByteArray& protocol); // whenever the protocol is well-shaped
    void askProtocol(const QByteArray& protocol); // a web console line; not over server or signalling
    void askNoProtocol();                         // a web console line; not over server or signalling
    void plainBytes();                            // only when no other kind was chosen
    void acceptTexts(qint64 most);                // an ordinary line delivers whole one-frame texts
    // The socket runs on the one line thread that lines carrying short requests share
    // (sharedLineThread) rather than on a thread made for this line and ended with it: for
    // connections made often that carry little. Before open only.
    void onSharedThread();

    // Starts the line once; failures found here come through ended on the next turn.
    void open();
    // One message; true when handed over. False when not open, or when it ended the line.
    bool sendText(const QByteArray& text);
    bool sendBytes(const QByteArray& bytes);
    // Bytes that hold a secret, on a line of plain bytes: taken whole (no share is left with
    // the caller) and zeroed once written or dropped. Over TLS, a block of secretSharedFrom
    // bytes or more is lent to the socket whole, which seals it from this very block, and
    // zeroed once the socket lets go; a shorter one, and any over plain TCP, the socket copies
    // into a buffer of its own that it frees unzeroed.
    bool sendSecretBytes(QByteArray bytes);
    static constexpr qsizetype secretSharedFrom = line::secretSharedFrom;
    bool ping();
    // Ends the line in an orderly way, once; true when open and its goodbye is under way. gone follows.
    bool close();
    // Ends the line at once: no goodbye, no signal.
    void drop();
    // From letIn until the line ends or close is called.
    bool isLetIn() const { return isOpen; }
    // Whether bytes came from the device that no receiver was handed yet: read by the line
    // thread and not yet delivered on this one, or held here.
    bool bytesWaiting() const;
    // Whether the device ended the open line with a WebSocket close message of its own.
    bool closeCame() const { return closeFromFarEnd; }
    // While held nothing is delivered; what came meanwhile follows on the next turn after release.
    void holdIncoming(bool hold);
    // Before open, for a line of plain bytes: its thread hands what it reads to taker there and
    // then, without a turn of this thread, while nothing waits on this side, the line is not
    // held and hasRoom() says the taker takes more; else bytesCame as ever. Bytes so taken are
    // told in bytesTaken, at most every takenTellEvery ms and once after the last. Both run on
    // the line thread and may outlive the line: they reach nothing but what they hold.
    void takeOnLineThread(std::function<void(const QByteArray&)> taker, std::function<bool()> hasRoom);
    static constexpr qint64 takenTellEvery = 100;

    // Bytes handed over so far, the upgrade request and frame headers included.
    qint64 handedOver() const { return handed; }
    // Whether at least n handed-over bytes have left the socket's buffers.
    bool wentOut(qint64 n) const;
    // Milliseconds since the oldest bytes still waiting to go out were handed over (0: none).
    qint64 waitingSince() const;
    // Whether the line thread has taken the first n handed-over bytes (or the line is cut): from
    // then on they wait on the device, not on this program's threads getting a turn.
    bool taken(qint64 n) const;
    // The SHA-256 digest of the certificate the line was ended for (not the pinned one, or one
    // the system does not trust); empty otherwise.
    QByteArray refusedDigest() const;
    // Whether the line resumes its place's TLS sessions and a line of that place was refused
    // for its certificate since this one was opened, or the whole handshake its connection is
    // judged by (its session's, else its own) lies the sessions' bound in the past: its
    // connection may have been let in on a session alone, without showing a certificate of its
    // own, so it is to carry nothing more.
    bool trustLapsed() const;
    // Tests: the line thread its socket runs on; null before open or without one.
    QThread* lineThreadForTests() const { return thread; }

Q_SIGNALS:
    void letIn();
    void certificateShown(const QByteArray& der);
    void textCame(const QByteArray& text);
    void bytesCame(const QByteArray& bytes);
    // The line thread gave its taker bytes since the last telling.
    void bytesTaken();
    void heard();
    // A failure, or the device ended the line; never for an end the user asked for.
    void ended(zorv::core::line::End why);
    // After close: the end of the line; arrived tells whether the device answered our close frame.
    void gone(bool arrived);

private:
    class Sink;
    struct SendMark {
        qint64 handed;
        qint64 at;
    };

    bool choosable() const { return !opened; }
    void handOver(QByteArray bytes, bool wipeMark);
    void handOverFrame(quint8 opcode, const QByteArray& payload, qint64 now);
    void handOverJoined();
    void wakeWire();
    void noteHanded(qint64 size, bool counted, qint64 now);
    bool send(quint8 opcode, const QByteArray& payload);
    bool admits(qint64 size);
    // What the Wire reports of sending, read in one go.
    struct Progress {
        bool stalled = false;
        qint64 gone = 0; // bytes that have left the socket's buffers
    };
    Progress progress() const;
    bool sendingLate() { return sendingLate(progress()); }
    bool sendingLate(const Progress& now);
    qint64 goneOut() const { return progress().gone; }
    qint64 waitingBytes() const { return handed - goneOut(); }
    // Ends the line with why, once. telling: an open line first tells the device a close
    // status (a text that is not UTF-8) and awaits its answer before the connection goes.
    void endWith(End why, std::optional<quint16> telling = std::nullopt);
    void sendClose(quint16 status);
    void failSoon(End why);
    void cut();
    void stopTaking();
    void emitGoneOnce();
    void writeRequest();

    // Calls of the Wire, made by queued calls on this thread.
    void wireCertificate(const QByteArray& der, bool differs);
    void wireConnected();
    void wireInput();
    void wireTaken();
    void wireStalled();
    void wireEnded();

    // Handling what came in (device_line_input.cpp).
    void handleInput();
    bool handleSome();
    bool feedInput();
    bool readHead();
    void readOpen(const QByteArray& bytes);
    void readClosing(const QByteArray& bytes);
    void readChunks(const QByteArray& bytes);
    void afterHandling();

    Road road;
    Limits limits;
    line::Kind kind = line::Kind::Ordinary;
    bool kindChosen = false;
    QByteArray protocol;
    qint64 textsUpTo = 0;
    bool tls = false;
    bool sharedThread = false;
    QString sessionPlace;     // with TLS sessions resumed: the place they are kept for
    tls::Offer sessionTaken;  // what the line took of its place's sessions as it was opened

    bool opened = false;
    bool requestWritten = false;
    bool isOpen = false;
    bool hasEnded = false;
    bool closeCalled = false;
    bool closing = false;       // the goodbye of close is under way
    bool endedByLine = false;   // the line ended itself (a failure or the device's end), not close
    bool closeSent = false;
    bool awaitingAnswer = false;
    bool closeArrived = false;
    bool closeFromFarEnd = false;
    bool goneEmitted = false;
    bool held = false;
    bool cutDone = false;
    bool throwingAway = false;

    QByteArray input;
    qsizetype readAt = 0;
    std::deque<QByteArray> arrived; // pieces the Wire read, not yet (wholly) in input
    qsizetype arrivedAt = 0;        // bytes of the first piece already appended to input
    qint64 arrivedBytes = 0;        // bytes of arrived not yet in input
    std::vector<QByteArray> emptied; // pieces read through, handed back to the Wire
    void giveBack(QByteArray& piece);
    std::unique_ptr<websocket::FrameReader> reader;
    std::function<void(const QByteArray&)> taker;
    std::function<bool()> takerRoom;
    // Short frames framed while the Wire was busy, handed over together at the end of this
    // turn or once they fill a write.
    QByteArray joined;
    qint64 joinedAt = 0;    // on the shared clock: when the first of them was handed
    qint64 joinedSince = 0; // the same on this line's clock
    bool joinedCounted = false;
    bool joinedSoon = false; // a hand-over at the end of this turn is on its way
    qint64 handed = 0;
    mutable qint64 knownGone = 0; // the most bytes found gone out so far
    std::deque<SendMark> marks;
    QElapsedTimer clock;
    QByteArray key;
    std::shared_ptr<Shared> shared;
    Wire* wire = nullptr;
    QThread* thread = nullptr;
};

} // namespace zorv::core
