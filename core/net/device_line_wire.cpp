#include "core/net/device_line_wire.h"

#include "base/wipe.h"
#include "core/net/line_threads.h"
#include "core/net/tls_checks.h"
#include "core/net/tls_sessions.h"
#include "core/net/tls_verdicts.h"
#include "core/net/websocket_frames.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace zorv::core {

namespace {

constexpr int wakePasses = 8;
constexpr int drainPiece = 4096;
// The most the socket reads from the system in one go. Larger pieces come in fresh memory
// that the allocator hands back to the system after each use, and touching it anew costs
// more than the reading; the line's own read limit bounds what waits beyond the socket.
constexpr qint64 readPiece = 262144;
// What the socket itself reads of a plain connection at a time; the rest is read straight
// into the pieces handed over.
constexpr qint64 plainStage = 16384;
// A piece holding less than this is never worth copying out of a larger one.
constexpr qint64 smallPiece = 65536;
// Bytes handed over before the line is told, when more keep coming.
constexpr qint64 tellEvery = 262144;
// The most bytes of large frames read into their own pieces in one call of the system.
constexpr qint64 readAtOnce = 524288;
// Frames this large (header included) are read into pieces of their own.
constexpr qint64 largeFrame = 16384;
// The most bytes of short messages gathered into one write.
constexpr qsizetype gatheredAtMost = 65536;

} // namespace

void dropItems(std::deque<LineItem>& items)
{
    for (auto& item : items)
        if (item.wipeMark)
            base::wipe(item.bytes);
    items.clear();
}

qint64 unsentBytes(int descriptor)
{
    int unsent = 0;
    if (descriptor < 0 || ::ioctl(descriptor, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return unsent;
}

DeviceLine::Shared::~Shared()
{
    dropItems(outgoing);
    if (unsentWatch >= 0)
        ::close(unsentWatch);
}

DeviceLine::Wire::Wire(std::shared_ptr<Shared> given, Setup setupGiven)
    : shared(std::move(given)), setup(std::move(setupGiven)), bounds(setup.readLimit)
{
}

DeviceLine::Wire::~Wire()
{
    if (setup.sharedThread)
        endSharedLineWork(this);
    dropItems(queue);
    // The socket goes after this with whatever it still shares of them: nothing sends it now.
    for (const QByteArray& secret : lentSecrets)
        base::wipeHandedOver(secret);
}

// Zeroes the secrets the socket has let go of, in the order they were written.
void DeviceLine::Wire::wipeLetGo()
{
    while (!lentSecrets.empty() && lentSecrets.front().isDetached()) {
        base::wipe(lentSecrets.front());
        lentSecrets.pop_front();
    }
}

template <typename Call> void DeviceLine::Wire::tellLine(Call call)
{
    QMutexLocker lock(&shared->mutex);
    if (DeviceLine* line = shared->line)
        QMetaObject::invokeMethod(line, [line, call] { call(line); }, Qt::QueuedConnection);
}

void DeviceLine::Wire::start()
{
    socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Socket notifications of a worker thread do not pass a native event filter here, so
    // the watch runs from the socket's own signals, its queued calls and the stall timer.
    socket->installEventFilter(this);
    stallTimer = new QTimer(this);
    stallTimer->setSingleShot(true);
    stallTimer->setTimerType(Qt::PreciseTimer);
    connect(stallTimer, &QTimer::timeout, this, [this] {
        if (late())
            stall();
        else
            rearm();
    });
    takenTimer = new QTimer(this);
    takenTimer->setSingleShot(true);
    connect(takenTimer, &QTimer::timeout, this, &Wire::tellTaken);
    socket->setReadBufferSize(stagedAtMost());
    if (setup.tls && (setup.validPin || setup.resumes)) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (setup.validPin)
            configuration = pinnedOnly(configuration);
        if (setup.resumes) {
            // Sessions of this place only: one made where another trust holds is never offered.
            configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
            configuration.setSessionTicket(setup.offer.session);
        }
        socket->setSslConfiguration(configuration);
    }

    connect(socket, &QSslSocket::sslErrors, this, &Wire::tlsErrors);
    connect(socket, &QSslSocket::encrypted, this, &Wire::encrypted);
    if (setup.resumes)
        connect(socket, &QSslSocket::newSessionTicketReceived, this, &Wire::keepSession);
    connect(socket, &QSslSocket::connected, this, &Wire::connected);
    connect(socket, &QSslSocket::readyRead, this, &Wire::readSome);
    connect(socket, &QSslSocket::bytesWritten, this, &Wire::writeOut);
    // The socket tells of encrypted bytes it passed on only outside such a telling: what is
    // written from inside it goes on a call of its own, so that none goes untold.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64 bytes) {
        sealedOut += bytes;
        QMetaObject::invokeMethod(this, [this] { writeOut(); }, Qt::QueuedConnection);
    });
    connect(socket, &QSslSocket::stateChanged, this, [this] {
        watchdog();
        refreshStatistics();
    });
    connect(socket, &QSslSocket::disconnected, this, &Wire::connectionEnded);
    connect(socket, &QSslSocket::errorOccurred, this, &Wire::connectionEnded);

    {
        QMutexLocker lock(&shared->mutex);
        if (shared->cut || !shared->line)
            return;
    }
    if (setup.tls)
        socket->connectToHostEncrypted(setup.host, setup.port, QIODevice::ReadWrite,
                                       QAbstractSocket::AnyIPProtocol);
    else
        socket->connectToHost(setup.host, setup.port, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
}

bool DeviceLine::Wire::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == socket && event->type() == QEvent::MetaCall)
        watchdog();
    return false;
}

// A cut line stops touching the network before the socket's next notification is handled;
// a late one stalls.
void DeviceLine::Wire::watchdog()
{
    if (!socket || writing || socket->state() == QAbstractSocket::UnconnectedState)
        return;
    bool cut;
    {
        QMutexLocker lock(&shared->mutex);
        cut = shared->cut;
    }
    if (cut)
        abort();
    else if ((!writeMarks.empty() || !queue.empty()) && late())
        stall();
}

void DeviceLine::Wire::connected()
{
    watchdog();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The system's send buffer keeps its own size, so that a large message leaves in a few
    // writes; what it still holds counts as not gone out (unsentBytes).
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0) {
        const int watch = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
        QMutexLocker lock(&shared->mutex);
        if (shared->unsentWatch >= 0)
            ::close(shared->unsentWatch);
        shared->unsentWatch = watch;
    }
    refreshStatistics();
    if (!setup.tls)
        tellLine([](DeviceLine* line) { line->wireConnected(); });
}

void DeviceLine::Wire::tlsErrors(const QList<QSslError>& errors)
{
    {
        QMutexLocker lock(&shared->mutex);
        if (shared->cut)
            return;
    }
    const Verdict verdict =
        connectionVerdict(socket->sslConfiguration(), errors, setup.pinned, setup.pinnedDigest);
    if (verdict == Verdict::Pinned) {
        socket->ignoreSslErrors(errors);
        return;
    }
    const End reason = verdict == Verdict::Signer     ? End::CertificateOfUnknownSigner
                     : verdict == Verdict::Mismatch ? End::CertificateChanged
                                                    : End::CertificateUntrusted;
    const QSslCertificate shown = socket->peerCertificate();
    const QByteArray digest = shown.isNull() ? QByteArray() : QCryptographicHash::hash(shown.toDer(), QCryptographicHash::Sha256);
    tls::forgetPlace(setup.sessionPlace);
    QMutexLocker lock(&shared->mutex);
    shared->recordedReason = reason;
    shared->refusedDigest = digest;
}

void DeviceLine::Wire::encrypted()
{
    watchdog();
    const QSslCertificate shown = socket->peerCertificate();
    const QByteArray der = shown.isNull() ? QByteArray() : shown.toDer();
    const QByteArray digest =
        der.isEmpty() ? QByteArray() : QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    const bool differs = setup.validPin && digest != setup.pinnedDigest;
    if (differs) {
        tls::forgetPlace(setup.sessionPlace);
        QMutexLocker lock(&shared->mutex);
        shared->refusedDigest = digest;
    } else {
        certificateTaken = true;
        keepSession();
    }
    tellLine([der, differs](DeviceLine* line) { line->wireCertificate(der, differs); });
    refreshStatistics();
}

// With resumption, keeps the session the device handed out, once the certificate it was made
// with was taken: a session of a refused certificate would let the next line skip the judging.
// One handed out on a connection that offered a session is as old as the whole handshake that
// session goes back to: the connection may have resumed it, showing no certificate.
void DeviceLine::Wire::keepSession()
{
    if (!setup.resumes || !certificateTaken || !socket)
        return;
    const QByteArray session = socket->sslConfiguration().sessionTicket();
    if (!session.isEmpty())
        tls::keepSession(setup.sessionPlace, session, setup.offer);
}

// Reads at most most bytes: first what the socket itself read, then, with a descriptor,
// straight from the system. Tells whether the system may hold more.
qint64 DeviceLine::Wire::readInto(char* to, qint64 most, qintptr descriptor, bool* systemHasMore)
{
    *systemHasMore = false;
    qint64 filled = 0;
    const qint64 available = socket->bytesAvailable();
    if (available > 0 && most > 0)
        filled = std::max<qint64>(socket->read(to, std::min(available, most)), 0);
    if (descriptor >= 0 && filled < most && socket->bytesAvailable() == 0) {
        const ssize_t n = ::recv(int(descriptor), to + filled, size_t(most - filled), MSG_DONTWAIT);
        if (n > 0) {
            *systemHasMore = n == most - filled;
            filled += n;
        }
    }
    if (filled > 0 && setup.framed && !setup.tls)
        bounds.passed(to, filled);
    return filled;
}

// At the start of a large frame that fits in room, makes the piece it is read into whole:
// the line then hands the message on in that memory rather than copying it out.
bool DeviceLine::Wire::startWholeFrame(qint64 room, qintptr descriptor)
{
    if (descriptor < 0 || !bounds.atFrameStart() || !bounds.lastCarried(largeFrame))
        return false;
    unsigned char header[10];
    qint64 have = 0;
    const qint64 inSocket = socket->bytesAvailable();
    if (inSocket > 0)
        have = std::max<qint64>(socket->peek(reinterpret_cast<char*>(header), std::min<qint64>(inSocket, 10)), 0);
    if (have < 10 && have == inSocket) {
        const ssize_t n = ::recv(int(descriptor), header + have, size_t(10 - have), MSG_DONTWAIT | MSG_PEEK);
        if (n > 0)
            have += n;
    }
    const qint64 size = websocket::FrameBounds::frameSize(header, have, setup.readLimit);
    if (size < largeFrame || size > room)
        return false;
    wholeFrame = takeSpare(size);
    wholeFilled = 0;
    return true;
}

// Reads the large frame under way and, where room allows, the frames after it into pieces of
// its size as well, all in one call of the system: a stream of large messages mostly comes
// one whole message per piece and several pieces per call, and few calls mean few
// acknowledgements sent from this thread. A piece whose frame turns out otherwise goes on as
// it came, to be cut by the line. True when the system may hold more.
bool DeviceLine::Wire::readWholeFrames(qint64 room, qintptr descriptor)
{
    constexpr int mostAtOnce = 16;
    const qint64 size = wholeFrame.size();
    if (socket->bytesAvailable() > 0) {
        // What the socket itself read comes first, and alone.
        bool systemHasMore;
        wholeFilled += readInto(wholeFrame.data() + wholeFilled, size - wholeFilled, descriptor, &systemHasMore);
        if (wholeFilled < size)
            return systemHasMore;
        handOverPiece(std::exchange(wholeFrame, QByteArray()));
        return true;
    }
    std::vector<QByteArray> pieces;
    qint64 left = std::min(room, readAtOnce) - (size - wholeFilled);
    pieces.reserve(size_t(std::clamp<qint64>(left / size, 0, mostAtOnce - 1)) + 1);
    pieces.push_back(std::exchange(wholeFrame, QByteArray()));
    for (; left >= size && int(pieces.size()) < mostAtOnce; left -= size)
        pieces.push_back(takeSpare(size));
    iovec parts[mostAtOnce];
    qint64 asked = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const qint64 from = i == 0 ? wholeFilled : 0;
        parts[i] = {pieces[i].data() + from, size_t(size - from)};
        asked += size - from;
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = pieces.size();
    const ssize_t got = ::recvmsg(int(descriptor), &message, MSG_DONTWAIT);
    qint64 spread = std::max<ssize_t>(got, 0);
    bool whole = true; // every piece so far holds one frame of the size
    for (size_t i = 0; i < pieces.size(); ++i) {
        QByteArray& piece = pieces[i];
        const qint64 from = i == 0 ? wholeFilled : 0;
        const qint64 filled = from + std::min(spread, size - from);
        spread -= filled - from;
        bounds.passed(piece.constData() + from, filled - from);
        if (i > 0 && whole) {
            const auto* header = reinterpret_cast<const unsigned char*>(piece.constData());
            whole = websocket::FrameBounds::frameSize(header, std::min<qint64>(filled, 10), setup.readLimit) == size;
        }
        if (whole && filled == size) {
            handOverPiece(std::move(piece));
        } else if (whole && filled > 0) {
            wholeFrame = std::move(piece); // the frame under way, read on next time
            wholeFilled = filled;
        } else if (filled > 0) {
            piece.resize(filled);
            handOverPiece(std::move(piece));
        } else if (i == 0) {
            wholeFrame = std::move(piece); // nothing came yet
        } else {
            QMutexLocker lock(&shared->mutex);
            shared->spare.keep(piece);
        }
    }
    return got == asked;
}

// An empty piece of size bytes, in memory used before where the line gave some back: fresh
// memory costs more to touch than the reading. At most a little larger where the message it
// is to hold may be handed on in it.
QByteArray DeviceLine::Wire::takeSpare(qint64 size, qint64 most)
{
    QByteArray piece;
    {
        QMutexLocker lock(&shared->mutex);
        while (!lent.empty() && lent.front().isDetached()) {
            shared->spare.keep(lent.front());
            lent.pop_front();
        }
        piece = shared->spare.take(size, most > 0 ? most : websocket::mostRoomShared(size));
    }
    // Resizing a piece without memory would make room for growth as well.
    if (piece.capacity() == 0)
        return QByteArray(size, Qt::Uninitialized);
    piece.resize(size);
    return piece;
}

// Hands a piece over; the line hears of it once a batch was read (tellLine), as waking it
// for every piece costs more than the reading.
void DeviceLine::Wire::handOverPiece(QByteArray piece, bool sparing)
{
    // A taker reads a piece before it is given back, whatever room it has.
    if (giveTaker(piece))
        return;
    if (sparing && piece.size() < piece.capacity() / 4 && piece.capacity() > smallPiece) {
        // Little came: it waits in a piece of its own size, the large one kept.
        QByteArray small(piece.constData(), piece.size());
        piece.resize(0);
        QMutexLocker lock(&shared->mutex);
        shared->spare.keep(piece);
        piece = std::move(small);
    }
    QMutexLocker lock(&shared->mutex);
    if (shared->cut || piece.isEmpty())
        return;
    // Handed over as a piece of its own: the line reads it where it lies.
    shared->incomingSize += piece.size();
    untold += piece.size();
    shared->incoming.push_back(std::move(piece));
    if (untold >= tellEvery)
        tellInput(lock);
}

// Gives a piece to the line's taker here and now when nothing read before it still waits on
// the line's side; true when taken. The line hears of it later, together with what follows.
bool DeviceLine::Wire::giveTaker(QByteArray& piece)
{
    {
        QMutexLocker lock(&shared->mutex);
        if (!shared->takerOn || shared->cut || shared->heldByOwner || piece.isEmpty() || !shared->incoming.empty()
            || shared->heldByLine > 0 || !shared->takerRoom())
            return false;
    }
    // Only this thread hands pieces on, so nothing can come in between.
    shared->taker(piece);
    {
        QMutexLocker lock(&shared->mutex);
        shared->takenBytes += piece.size();
        ++shared->takenPieces;
    }
    constexpr std::size_t mostLent = 8;
    if (lent.size() < mostLent)
        lent.push_back(std::move(piece));
    piece = QByteArray();
    tellTaken();
    return true;
}

// Tells the line of what its taker got, at most every takenTellEvery ms: the first bytes
// after a quiet spell at once, the rest once the time since the last telling is over.
void DeviceLine::Wire::tellTaken()
{
    QMutexLocker lock(&shared->mutex);
    if (shared->takenBytes == 0 || !shared->line || shared->cut)
        return;
    const qint64 at = shared->clock.elapsed();
    const qint64 since = lastTakenTold < 0 ? takenTellEvery : at - lastTakenTold;
    if (shared->takenTold || since < takenTellEvery) {
        // Looked at again later: what came while a telling is on its way is told after it.
        if (!takenTimer->isActive())
            takenTimer->start(int(shared->takenTold ? takenTellEvery : std::max<qint64>(1, takenTellEvery - since)));
        return;
    }
    takenTimer->stop();
    shared->takenTold = true;
    lastTakenTold = at;
    DeviceLine* line = shared->line;
    QMetaObject::invokeMethod(line, [line] { line->wireTaken(); }, Qt::QueuedConnection);
}

void DeviceLine::Wire::tellInput(QMutexLocker<QMutex>& locked)
{
    Q_UNUSED(locked);
    untold = 0;
    if (!shared->deliveryPending && shared->line && !shared->incoming.empty()) {
        shared->deliveryPending = true;
        DeviceLine* line = shared->line;
        QMetaObject::invokeMethod(line, [line] { line->wireInput(); }, Qt::QueuedConnection);
    }
}

void DeviceLine::Wire::readSome()
{
    if (!socket)
        return;
    watchdog();
    // An answer means its request was sealed: its block is zeroed before the line hears it.
    wipeLetGo();
    readPieces();
    {
        QMutexLocker lock(&shared->mutex);
        if (!shared->cut)
            tellInput(lock);
    }
    if (endWaiting && socket && socket->bytesAvailable() == 0) {
        endWaiting = false;
        tellEnd();
    }
}

void DeviceLine::Wire::readPieces()
{
    if (!socket)
        return;
    // A plain connection is read from the system straight into the pieces handed over, once
    // what the socket itself read (at most a small stage) is taken: one copy fewer for every
    // byte. Its end and its errors are left for the socket to find.
    const qintptr descriptor = setup.tls || socket->state() != QAbstractSocket::ConnectedState
                                   ? -1
                                   : socket->socketDescriptor();
    for (;;) {
        qint64 room;
        {
            QMutexLocker lock(&shared->mutex);
            if (shared->cut)
                return;
            room = shared->readLimit - shared->incomingSize - shared->heldByLine;
        }
        // A large frame's header not yet whole at its start leaves it to an ordinary read.
        if (wholeFrame.isEmpty())
            startWholeFrame(room, descriptor);
        if (!wholeFrame.isEmpty()) {
            if (descriptor < 0) {
                // The connection ended inside the frame: what came goes on as it is.
                bool systemHasMore;
                wholeFilled += readInto(wholeFrame.data() + wholeFilled, wholeFrame.size() - wholeFilled,
                                        descriptor, &systemHasMore);
                wholeFrame.resize(wholeFilled);
                handOverPiece(std::exchange(wholeFrame, QByteArray()));
                break;
            }
            if (!readWholeFrames(room, descriptor))
                break;
            continue;
        }
        const qint64 available = socket->bytesAvailable();
        qint64 want = std::max<qint64>(std::min(descriptor >= 0 ? readPiece : available, room), 0);
        // Inside a large frame, only up to its end: the next one is then read whole.
        if (descriptor >= 0 && bounds.lastCarried(largeFrame) && bounds.leftOfFrame() > 0)
            want = std::min(want, bounds.leftOfFrame());
        QByteArray got = want > 0 ? takeSpare(want, std::numeric_limits<qsizetype>::max()) : QByteArray();
        bool systemHasMore = false;
        const qint64 filled = readInto(got.data(), want, descriptor, &systemHasMore);
        got.resize(filled);
        const bool more = socket->bytesAvailable() > 0 || systemHasMore;
        const qint64 roomLeft = room - got.size();
        handOverPiece(std::move(got), true);
        bool again;
        {
            QMutexLocker lock(&shared->mutex);
            if (shared->cut)
                return;
            if (more && roomLeft <= 0) {
                shared->readingPaused = true;
                again = false;
            } else {
                shared->readingPaused = false;
                again = more && roomLeft > 0;
            }
        }
        if (!again)
            break;
    }
    // Encrypted bytes the TLS layer holds but has not decrypted: resizing the read buffer
    // has it decrypt them and signal again.
    if (socket->bytesAvailable() == 0 && socket->encryptedBytesAvailable() > 0) {
        socket->setReadBufferSize(stagedAtMost() + 1);
        socket->setReadBufferSize(stagedAtMost());
    }
}

void DeviceLine::Wire::resumeReading()
{
    {
        QMutexLocker lock(&shared->mutex);
        shared->readingPaused = false;
    }
    readSome();
}

void DeviceLine::Wire::wake()
{
    bool cut;
    {
        QMutexLocker lock(&shared->mutex);
        cut = shared->cut;
    }
    if (cut) {
        abort();
        return;
    }
    writeOut();
}

// Under the shared mutex, with the queue empty: moves in what the line handed over since.
// When there is nothing, the Wire is idle and the line wakes it for what comes next. After
// a number of takes in one go the rest waits for a queued call, so that reading goes on
// while the line keeps handing over.
DeviceLine::Wire::Take DeviceLine::Wire::takeHanded(int& takes)
{
    if (!socket || shared->stalled || shared->outgoing.empty()) {
        shared->wakePending = false;
        return Take::Idle;
    }
    if (takes == wakePasses)
        return Take::Later;
    ++takes;
    // What is taken is watched from now: the time it waited for this thread to get a turn is
    // the machine's, not the device's.
    const qint64 now = shared->clock.elapsed();
    for (auto& item : shared->outgoing) {
        item.at = std::max(item.at, now);
        shared->taken += item.bytes.size();
        queue.push_back(std::move(item));
    }
    shared->outgoing.clear();
    return Take::Taken;
}

qint64 DeviceLine::Wire::stagedAtMost() const
{
    return std::min(setup.readLimit, setup.tls ? readPiece : plainStage);
}

qint64 DeviceLine::Wire::inSocketNow() const
{
    return socket->bytesToWrite() + socket->encryptedBytesToWrite();
}

void DeviceLine::Wire::writeOut()
{
    if (writing)
        return;
    if (!socket) {
        QMutexLocker lock(&shared->mutex);
        shared->wakePending = false;
        return;
    }
    writing = true;
    int takes = 0;
    for (;;) {
        bool cut;
        Take take = Take::Taken;
        {
            QMutexLocker lock(&shared->mutex);
            cut = shared->cut;
            shared->sent.keep(lastWritten);
            if (!cut && queue.empty())
                take = takeHanded(takes);
        }
        if (cut) {
            writing = false;
            abort();
            return;
        }
        if (take == Take::Later)
            QMetaObject::invokeMethod(this, [this] { writeOut(); }, Qt::QueuedConnection);
        if (take != Take::Taken)
            break;
        const auto state = socket->state();
        if (endSeen
            || (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ClosingState)) {
            dropItems(queue);
            continue;
        }
        if (late()) {
            writing = false;
            stall();
            return;
        }
        if (inSocketNow() != 0)
            break; // the next bytes-written signal goes on
        LineItem item = std::move(queue.front());
        queue.pop_front();
        if (item.wipeMark) {
            noteWritten(item);
            if (setup.tls && item.bytes.size() >= secretSharedFrom) {
                // Handed over whole, the TLS socket holds a share of this very block until it
                // has sealed it, and copies nothing of it: the block is zeroed once it lets go.
                socket->write(item.bytes);
                lentSecrets.push_back(std::move(item.bytes));
            } else {
                // A shorter block the socket copies into a buffer of its own, which no code
                // of ours reaches: the zeroing below reaches only this one.
                socket->write(item.bytes.constData(), item.bytes.size());
                base::wipe(item.bytes);
            }
        } else if (queue.empty() || queue.front().wipeMark
                   || item.bytes.size() + queue.front().bytes.size() > gatheredAtMost) {
            socket->write(item.bytes);
            noteWritten(item);
            lastWritten = std::move(item.bytes);
        } else {
            // Short messages waiting together go out in one write of the system, as one
            // call each would cost far more than the messages themselves.
            QByteArray gathered;
            {
                QMutexLocker lock(&shared->mutex);
                gathered = shared->sent.take(gatheredAtMost, 4 * gatheredAtMost);
            }
            if (gathered.capacity() == 0)
                gathered.reserve(gatheredAtMost);
            gathered.append(item.bytes);
            noteWritten(item);
            while (!queue.empty() && !queue.front().wipeMark
                   && gathered.size() + queue.front().bytes.size() <= gatheredAtMost) {
                LineItem next = std::move(queue.front());
                queue.pop_front();
                gathered.append(next.bytes);
                noteWritten(next);
            }
            socket->write(gathered);
            lastWritten = std::move(gathered);
        }
        socket->flush();
        // Noted just after the write as late() noted just before it, so that what it sealed
        // over TLS counts as one piece.
        if (setup.tls)
            noteHeld();
    }
    lastWritten = QByteArray();
    noteHeld();
    wipeLetGo();
    if (disconnectWhenWritten && queue.empty() && socket->state() == QAbstractSocket::ConnectedState) {
        bool cut;
        {
            QMutexLocker lock(&shared->mutex);
            cut = shared->cut;
        }
        if (!cut) {
            disconnectWhenWritten = false;
            socket->disconnectFromHost();
        }
    }
    writing = false;
    refreshStatistics();
    rearm();
}

// Counts an item as written and, when its lateness is watched, marks when it was handed over.
void DeviceLine::Wire::noteWritten(const LineItem& item)
{
    written += item.bytes.size();
    if (!item.counted)
        return;
    if (!writeMarks.empty() && writeMarks.back().at == item.at)
        writeMarks.back().written = written;
    else
        writeMarks.push_back({written, item.at});
}

void DeviceLine::Wire::writeThenDisconnect()
{
    disconnectWhenWritten = true;
    wake();
}

bool DeviceLine::Wire::late()
{
    if (!socket)
        return false;
    // The shared clock was started before this Wire was made and is only read since.
    const qint64 now = shared->clock.elapsed();
    const qint64 gone = noteHeld();
    const qint64 limit = setup.sendTimeoutMs;
    // Judged at this thread's turns: bytes found gone were taken by the device, however long
    // this thread went without a turn before it looked; and after a turn that came a whole limit
    // later than the stall timer's (which is due a limit after the last look), what still waits
    // is watched afresh from this turn.
    while (!writeMarks.empty() && writeMarks.front().written <= gone)
        writeMarks.pop_front();
    const bool wasAway = lastLookAt >= 0 && now - lastLookAt > 2 * limit + 1;
    lastLookAt = now;
    if (wasAway) {
        for (auto& mark : writeMarks)
            mark.at = std::max(mark.at, now);
        for (auto& item : queue)
            item.at = std::max(item.at, now);
        return false;
    }
    if (!writeMarks.empty() && now - writeMarks.front().at > limit)
        return true;
    for (const auto& item : queue)
        if (item.counted)
            return now - item.at > limit;
    return false;
}

void DeviceLine::Wire::rearm()
{
    if (!stallTimer)
        return;
    if (late()) {
        stall();
        return;
    }
    std::optional<qint64> oldest;
    if (!writeMarks.empty()) {
        oldest = writeMarks.front().at;
    } else {
        for (const auto& item : queue)
            if (item.counted) {
                oldest = item.at;
                break;
            }
    }
    if (!oldest) {
        stallTimer->stop();
        return;
    }
    const qint64 now = shared->clock.elapsed();
    stallTimer->start(int(std::max<qint64>(1, *oldest + setup.sendTimeoutMs - now + 1)));
}

void DeviceLine::Wire::stall()
{
    {
        QMutexLocker lock(&shared->mutex);
        if (!shared->cut) {
            if (shared->stalled)
                return;
            shared->stalled = true;
            dropItems(shared->outgoing);
        }
    }
    // A cut line aborts without the stall report.
    bool cut;
    {
        QMutexLocker lock(&shared->mutex);
        cut = shared->cut;
    }
    writeMarks.clear();
    if (stallTimer)
        stallTimer->stop();
    abort();
    if (!cut)
        tellLine([](DeviceLine* line) { line->wireStalled(); });
}

// The program ends with the line still here: nothing of it starts or runs on after this.
void DeviceLine::Wire::cutAtTheEnd()
{
    {
        QMutexLocker lock(&shared->mutex);
        shared->cut = true;
    }
    abort();
}

void DeviceLine::Wire::abort()
{
    dropItems(queue);
    writeMarks.clear();
    if (stallTimer)
        stallTimer->stop();
    if (!socket)
        return;
    forgetWatch();
    // A hard close: the device learns at once that the line is gone.
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0) {
        const linger hard{1, 0};
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    aborted = true;
    socket->abort();
    wipeLetGo();
    refreshStatistics();
}

// Closes the line's second descriptor of the socket, which would otherwise keep the
// connection open after the socket closed its own.
void DeviceLine::Wire::forgetWatch()
{
    QMutexLocker lock(&shared->mutex);
    if (shared->unsentWatch >= 0)
        ::close(shared->unsentWatch);
    shared->unsentWatch = -1;
}

void DeviceLine::Wire::refreshStatistics()
{
    if (!socket)
        return;
    if (socket->state() == QAbstractSocket::UnconnectedState)
        forgetWatch();
    noteHeld();
    QMutexLocker lock(&shared->mutex);
    shared->socketState = int(socket->state());
    shared->socketError = int(socket->error());
}

// Takes what the socket and the system hold together, at one moment of this thread, for
// the line to count from; the shared mutex is held only for the copy. Answers the bytes gone.
qint64 DeviceLine::Wire::noteHeld()
{
    line::GoneCount::Held held;
    if (socket)
        held = {written, socket->bytesToWrite(), socket->encryptedBytesToWrite(), sealedOut,
                unsentBytes(int(socket->socketDescriptor()))};
    QMutexLocker lock(&shared->mutex);
    if (socket && !shared->cut && !shared->stalled)
        shared->count.note(held);
    return shared->count.gone();
}

void DeviceLine::Wire::connectionEnded()
{
    wipeLetGo();
    forgetWatch();
    readSome();
    refreshStatistics();
    if (endSeen || endWaiting)
        return;
    // What the far end sent before it went is still the line's: the end is told once the
    // line has had room for the last of it.
    if (socket && socket->bytesAvailable() > 0) {
        endWaiting = true;
        return;
    }
    tellEnd();
}

void DeviceLine::Wire::tellEnd()
{
    if (endSeen)
        return;
    endSeen = true;
    tellLine([](DeviceLine* line) { line->wireEnded(); });
}

void DeviceLine::Wire::finish(bool graceful)
{
    bool cut;
    {
        QMutexLocker lock(&shared->mutex);
        cut = shared->cut;
    }
    if (socket) {
        const qintptr descriptor = socket->socketDescriptor();
        if (graceful && !cut && descriptor >= 0) {
            // Throw away what already came, so that closing sends an orderly end and not a reset.
            char piece[drainPiece];
            qint64 drained = 0;
            while (drained < setup.drainLimit) {
                const ssize_t got = ::recv(int(descriptor), piece, sizeof piece, MSG_DONTWAIT);
                if (got <= 0)
                    break;
                drained += got;
            }
        }
        aborted = true;
        forgetWatch();
        socket->disconnect(this);
        socket->removeEventFilter(this);
        delete socket;
        socket = nullptr;
    }
    dropItems(queue);
    delete stallTimer;
    stallTimer = nullptr;
    deleteLater();
    if (!setup.sharedThread)
        thread()->quit();
}

} // namespace zorv::core
