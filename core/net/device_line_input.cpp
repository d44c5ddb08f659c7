// What a device line does with the bytes its Wire read: the answer head, frames or chunks.
#include "core/net/device_line.h"

#include "core/net/device_line_wire.h"
#include "core/net/websocket_frames.h"
#include "core/net/websocket_handshake.h"

namespace zorv::core {

using line::Kind;
using Outcome = websocket::FrameReader::Outcome;

// Hands the reader's deliveries to the line's signals; each answers whether the line still
// takes more.
class DeviceLine::Sink : public websocket::FrameSink {
public:
    Sink(DeviceLine* owner, bool closingRead) : line(owner), closingRead(closingRead) {}
    bool held() const override { return line->held; }
    bool text(const QByteArray& text) override
    {
        if (delivers())
            Q_EMIT line->textCame(text);
        return stillTaking();
    }
    bool bytes(const QByteArray& bytes) override
    {
        if (delivers())
            Q_EMIT line->bytesCame(bytes);
        return stillTaking();
    }
    void pong(const QByteArray& payload) override
    {
        line->handOver(websocket::clientFrame(websocket::Pong, payload), false);
    }

private:
    // An open line stops at its end; a closing one goes on looking for the close frame.
    bool stillTaking() const { return closingRead ? !line->cutDone : !line->hasEnded; }
    // What comes while the goodbye of close is under way is still delivered; after the line
    // ended itself (a message it refused, say), nothing more is.
    bool delivers() const { return !(closingRead && line->endedByLine); }

    DeviceLine* line;
    bool closingRead;
};

void DeviceLine::wireInput()
{
    std::deque<QByteArray> pieces;
    {
        QMutexLocker lock(&shared->mutex);
        shared->deliveryPending = false;
        if (shared->cut) {
            shared->incoming.clear();
            shared->incomingSize = 0;
            return;
        }
        pieces.swap(shared->incoming);
        arrivedBytes += std::exchange(shared->incomingSize, 0);
        shared->heldByLine = input.size() - readAt + arrivedBytes;
    }
    for (QByteArray& piece : pieces)
        arrived.push_back(std::move(piece));
    handleInput();
}

// The line thread gave its taker bytes: they count as read here, as if they had come through
// this thread.
void DeviceLine::wireTaken()
{
    qint64 bytes, pieces;
    {
        QMutexLocker lock(&shared->mutex);
        shared->takenTold = false;
        bytes = std::exchange(shared->takenBytes, 0);
        pieces = std::exchange(shared->takenPieces, 0);
    }
    if (cutDone || hasEnded || bytes == 0)
        return;
    if (!reader->rate().add(clock.elapsed(), pieces, bytes)) {
        endWith(End::Misbehaved);
        return;
    }
    Q_EMIT bytesTaken();
    if (hasEnded)
        return;
    if (handed - knownGone > limits.outgoingRoom && waitingBytes() > limits.outgoingRoom) {
        endWith(End::TakesNothing);
        return;
    }
    Q_EMIT heard();
}

// Moves the next arrived bytes into input; false when none wait. A piece is read where it
// lies once nothing read before it is left over; otherwise only a step of it is appended to
// the leftover (a frame cut by the piece's start), so that only about that frame is copied
// rather than the whole piece.
bool DeviceLine::feedInput()
{
    constexpr qsizetype feedStep = 16384;
    if (arrived.empty())
        return false;
    QByteArray& front = arrived.front();
    const qsizetype unread = input.size() - readAt;
    if (unread <= arrivedAt) {
        // What is left of input is the end of the part of this piece appended before.
        arrivedBytes -= front.size() - arrivedAt;
        readAt = arrivedAt - unread;
        giveBack(input);
        input = std::move(front);
        arrived.pop_front();
        arrivedAt = 0;
        return true;
    }
    if (readAt > 0) {
        input.remove(0, readAt);
        readAt = 0;
    }
    // As much as the leftover again (at least a step): a long message is gathered in few
    // passes, and a short one cut by the piece's start costs little more than itself.
    const qsizetype step = std::min<qsizetype>(front.size() - arrivedAt, std::max(feedStep, input.size()));
    input.append(front.constData() + arrivedAt, step);
    arrivedAt += step;
    arrivedBytes -= step;
    if (arrivedAt == front.size()) {
        giveBack(front);
        arrived.pop_front();
        arrivedAt = 0;
    }
    return true;
}

// Keeps a piece the line no longer reads, so that the Wire reads into its memory again; the
// spare pieces take only what no receiver still holds.
void DeviceLine::giveBack(QByteArray& piece)
{
    constexpr size_t mostEmptied = 16;
    if (piece.capacity() > 0 && emptied.size() < mostEmptied)
        emptied.push_back(std::move(piece));
    piece = QByteArray();
}

void DeviceLine::handleInput()
{
    if (cutDone || !shared)
        return;
    do {
        if (!handleSome())
            return;
    } while ((!held || hasEnded) && feedInput());
    afterHandling();
}

// One pass over what input holds; false when the line ended inside it and nothing more is
// to be done.
bool DeviceLine::handleSome()
{
    // Holds the bytes alive while receivers run: one of them may cut the line.
    const QByteArray bytes = input;
    const qsizetype before = readAt;
    if (!hasEnded && !isOpen && kind != Kind::PlainBytes) {
        if (!readHead())
            return !cutDone;
    }
    if (isOpen && !hasEnded) {
        const QByteArray after = input; // readHead may have consumed the head
        if (kind == Kind::PlainBytes)
            readChunks(after);
        else
            readOpen(after);
        if (hasEnded)
            return false;
        // What surely went out already (knownGone) spares asking the system in most passes.
        if (handed - knownGone > limits.outgoingRoom && waitingBytes() > limits.outgoingRoom) {
            endWith(End::TakesNothing);
            return !cutDone;
        }
        if (readAt > before)
            Q_EMIT heard();
    } else if (hasEnded && !cutDone) {
        readClosing(bytes);
    }
    return !cutDone;
}

// False while the head is incomplete or when it ended the line.
bool DeviceLine::readHead()
{
    if (!requestWritten)
        return false;
    const websocket::HeadSearch search = websocket::findHead(input.constData() + readAt, input.size() - readAt);
    if (search.end < 0) {
        if (search.tooLong)
            endWith(End::NotLetIn);
        return false;
    }
    const QByteArray head = input.mid(readAt, search.end);
    readAt += search.end;
    if (const auto refusal = websocket::checkAnswer(head, {kind, key, protocol})) {
        endWith(*refusal);
        return false;
    }
    isOpen = true;
    Q_EMIT letIn();
    return !hasEnded;
}

void DeviceLine::readOpen(const QByteArray& bytes)
{
    Sink sink(this, false);
    qsizetype at = readAt;
    const Outcome outcome =
        reader->read(bytes.constData(), bytes.size(), at, false, closeSent, clock.elapsed(), sink, &bytes);
    if (cutDone)
        return;
    readAt = at;
    if (outcome == Outcome::Broke) {
        endWith(End::Misbehaved);
    } else if (outcome == Outcome::BadText) {
        endWith(End::Misbehaved, websocket::closeBadText);
    } else if (outcome == Outcome::CloseCame) {
        closeFromFarEnd = true;
        endWith(End::Fell); // not an answer: no close frame of ours went out
    }
}

void DeviceLine::readClosing(const QByteArray& bytes)
{
    if (!awaitingAnswer || throwingAway || kind == Kind::PlainBytes) {
        readAt = input.size();
        return;
    }
    Sink sink(this, true);
    qsizetype at = readAt;
    const Outcome outcome = reader->read(bytes.constData(), bytes.size(), at, true, true, clock.elapsed(), sink);
    if (cutDone)
        return;
    readAt = at;
    if (outcome == Outcome::CloseCame) {
        closeArrived = true;
        awaitingAnswer = false;
    }
    if (outcome == Outcome::CloseCame || outcome == Outcome::Broke || outcome == Outcome::BadText) {
        throwingAway = true;
        readAt = input.size();
    }
}

void DeviceLine::readChunks(const QByteArray& bytes)
{
    while (!held && readAt < bytes.size()) {
        const qint64 size = std::min<qint64>(limits.largestMessage, bytes.size() - readAt);
        const QByteArray chunk = bytes.mid(readAt, size);
        readAt += size;
        if (!reader->rate().add(clock.elapsed(), 1, size)) {
            endWith(End::Misbehaved);
            return;
        }
        Q_EMIT bytesCame(chunk);
        if (hasEnded)
            return;
    }
}

void DeviceLine::afterHandling()
{
    if (cutDone)
        return;
    bool resume = false;
    {
        QMutexLocker lock(&shared->mutex);
        const qint64 unread = input.size() - readAt + arrivedBytes;
        shared->heldByLine = unread;
        for (QByteArray& piece : emptied)
            shared->spare.keep(piece);
        emptied.clear();
        if (shared->readingPaused && shared->incomingSize + unread < shared->readLimit) {
            shared->readingPaused = false;
            resume = true;
        }
    }
    if (resume) {
        Wire* const w = wire;
        QMetaObject::invokeMethod(w, [w] { w->resumeReading(); }, Qt::QueuedConnection);
    }
}

} // namespace zorv::core
