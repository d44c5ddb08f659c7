#include "core/net/websocket_frames.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>

#include <cstring>

namespace zorv::core::websocket {

using line::Kind;

qint64 clientHeaderSize(qint64 payload)
{
    return payload < 126 ? 6 : payload < 65536 ? 8 : 14;
}

void appendClientFrame(QByteArray& to, quint8 opcode, QByteArrayView payload, quint32 mask)
{
    const qint64 size = payload.size();
    const qint64 header = clientHeaderSize(size);
    const qsizetype start = to.size();
    to.resize(start + header + size);
    auto* out = reinterpret_cast<unsigned char*>(to.data()) + start;
    out[0] = 0x80 | (opcode & 0x0F);
    int at = 2;
    if (size < 126) {
        out[1] = 0x80 | quint8(size);
    } else if (size < 65536) {
        out[1] = 0x80 | 126;
        out[2] = quint8(size >> 8);
        out[3] = quint8(size);
        at = 4;
    } else {
        out[1] = 0x80 | 127;
        for (int i = 0; i < 8; ++i)
            out[2 + i] = quint8(quint64(size) >> (56 - 8 * i));
        at = 10;
    }
    // The key's four bytes, in the order they go on the wire, as one word in memory.
    const quint32 keyWord = qToBigEndian(mask);
    std::memcpy(out + at, &keyWord, 4);
    unsigned char key[4];
    std::memcpy(key, &keyWord, 4);
    unsigned char* body = out + header;
    const auto* in = reinterpret_cast<const unsigned char*>(payload.data());
    // Eight bytes at a time; the mask repeats every four, so an eight-byte mask lines up.
    const quint64 wideMask = (quint64(keyWord) << 32) | keyWord;
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, in + i, 8);
        chunk ^= wideMask;
        std::memcpy(body + i, &chunk, 8);
    }
    for (; i < size; ++i)
        body[i] = in[i] ^ key[i % 4];
}

QByteArray clientFrame(quint8 opcode, QByteArrayView payload, quint32 mask)
{
    QByteArray frame;
    frame.reserve(clientHeaderSize(payload.size()) + payload.size());
    appendClientFrame(frame, opcode, payload, mask);
    return frame;
}

// Masks come from the system's secure generator, drawn 256 at a time per thread: one call
// of the system per message would cost more than the rest of framing a small one.
quint32 nextMask()
{
    thread_local quint32 masks[256];
    thread_local int left = 0;
    if (left == 0) {
        QRandomGenerator::system()->fillRange(masks);
        left = 256;
    }
    return masks[--left];
}

QByteArray clientFrame(quint8 opcode, QByteArrayView payload)
{
    return clientFrame(opcode, payload, nextMask());
}

void appendClientFrame(QByteArray& to, quint8 opcode, QByteArrayView payload)
{
    appendClientFrame(to, opcode, payload, nextMask());
}

QByteArray closeFrame(quint16 status)
{
    const char payload[2] = {char(status >> 8), char(status & 0xff)};
    return clientFrame(Close, QByteArrayView(payload, 2));
}

bool TextCheck::add(QByteArrayView piece)
{
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (need > 0) {
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
            if (--need == 0 && (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
                return false;
            continue;
        }
        if (c >= 0x01 && c < 0x80)
            continue;
        if ((c & 0xE0) == 0xC0) {
            need = 1, value = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2, value = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3, value = c & 0x07, least = 0x10000;
        } else {
            return false; // NUL, a continuation byte with no lead, or a lead of five bytes or more
        }
    }
    return true;
}

bool cleanText(QByteArrayView bytes)
{
    TextCheck check;
    return check.add(bytes) && check.whole();
}

bool RateCount::add(qint64 nowMs, qint64 newMessages, qint64 newBytes)
{
    const qint64 now = nowMs / 1000;
    if (now != second) {
        second = now;
        messages = 0;
        bytes = 0;
    }
    messages += newMessages;
    bytes += newBytes;
    return messages <= messageLimit && bytes <= byteLimit;
}

FrameReader::FrameReader(const Rules& given)
    : rules(given), counts(given.messagesPerSecond, given.bytesPerSecond)
{
}

QByteArray tailOf(const QByteArray& whole, qsizetype from)
{
    QByteArray shared = whole;
    if (from <= 0 || from >= whole.size() || !shared.data_ptr().d_ptr())
        return from <= 0 ? shared : QByteArray(whole.constData() + from, whole.size() - from);
    QByteArray::DataPointer& d = shared.data_ptr();
    d.ptr += from;
    d.size -= from;
    return shared;
}

bool FrameReader::skippedTextClean(QByteArrayView piece)
{
    if (!checkingSkipped)
        return true;
    if (skippedText.add(piece) && (skipLeft > 0 || !skippedEndsText || skippedText.whole()))
        return true;
    checkingSkipped = false;
    return false;
}

FrameReader::Outcome FrameReader::read(const char* data, qsizetype size, qsizetype& at, bool closing,
                                       bool closeSent, qint64 nowMs, FrameSink& sink,
                                       const QByteArray* owner)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (at < size) {
        if (!closing && sink.held())
            return Outcome::Stopped;
        const qint64 available = size - at;
        if (skipLeft > 0) {
            const qint64 skipped = std::min(skipLeft, available);
            const QByteArrayView piece(data + at, skipped);
            at += skipped;
            skipLeft -= skipped;
            if (!counts.add(nowMs, 0, skipped))
                return Outcome::Broke;
            if (!skippedTextClean(piece))
                return Outcome::BadText;
            continue;
        }
        if (available < 2)
            return Outcome::More;
        const unsigned char* head = bytes + at;
        if ((head[0] & 0x70) || (head[1] & 0x80))
            return Outcome::Broke;
        const quint8 opcode = head[0] & 0x0F;
        const bool fin = head[0] & 0x80;
        if (opcode > Binary && opcode != Close && opcode != Ping && opcode != Pong)
            return Outcome::Broke;
        qint64 headerSize = 2;
        quint64 length = head[1] & 0x7F;
        if (length == 126) {
            headerSize = 4;
            if (available < 4)
                return Outcome::More;
            length = (quint64(head[2]) << 8) | head[3];
        } else if (length == 127) {
            headerSize = 10;
            if (available < 10)
                return Outcome::More;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | head[2 + i];
            if (length >> 63)
                return Outcome::Broke;
        }
        const qint64 payload = qint64(length);
        if (payload > rules.largestMessage)
            return Outcome::Broke;
        const qint64 frameSize = headerSize + payload;
        const char* body = data + at + headerSize;

        if (opcode >= Close) {
            if (payload > 125 || !fin)
                return Outcome::Broke;
            if (available < frameSize)
                return Outcome::More;
            at += frameSize;
            if (opcode == Close)
                return Outcome::CloseCame;
            if (!counts.add(nowMs, 1, frameSize))
                return Outcome::Broke;
            if (opcode == Ping && !closeSent)
                sink.pong(QByteArray(body, payload));
            continue;
        }

        if (rules.kind == Kind::Ordinary || closing) {
            // Even a skipped message must be framed soundly: a continuation belongs to a
            // message under way and a new message waits for the last one to end; otherwise
            // pieces of two messages could be taken for one.
            if (rules.kind == Kind::Ordinary) {
                if ((opcode == Continuation) != underway)
                    return Outcome::Broke;
                underway = !fin;
                if (opcode != Continuation)
                    messageOpcode = opcode;
            }
            if (rules.textsUpTo > 0 && fin && opcode == Text && payload <= rules.textsUpTo) {
                if (available < frameSize)
                    return Outcome::More;
                at += frameSize;
                if (!counts.add(nowMs, 1, frameSize))
                    return Outcome::Broke;
                // What textCame hands on is checked text on every kind of line.
                if (!cleanText(QByteArrayView(body, payload)))
                    return Outcome::BadText;
                if (!sink.text(QByteArray(body, payload)))
                    return Outcome::Stopped;
                continue;
            }
            at += headerSize;
            if (!counts.add(nowMs, 1, headerSize))
                return Outcome::Broke;
            skipLeft = payload;
            // A text the line does not hand on is still held to UTF-8, split over frames or not.
            checkingSkipped = rules.kind == Kind::Ordinary && messageOpcode == Text;
            if (checkingSkipped && opcode == Text)
                skippedText.restart();
            skippedEndsText = fin;
            if (payload == 0 && !skippedTextClean({}))
                return Outcome::BadText;
            continue;
        }

        if (opcode == Continuation) {
            if (!underway)
                return Outcome::Broke;
        } else {
            const bool allowed = rules.kind == Kind::Server
                || (rules.kind == Kind::Signalling && opcode == Text)
                || (rules.kind == Kind::WebConsole && opcode == Binary);
            if (!allowed || underway)
                return Outcome::Broke;
        }
        const quint8 kindOfMessage = opcode == Continuation ? messageOpcode : opcode;
        const qint64 cap = (rules.kind == Kind::Server && kindOfMessage == Text) ? 65536
                                                                                 : rules.largestMessage;
        if (message.size() + payload > cap)
            return Outcome::Broke;
        if (available < frameSize)
            return Outcome::More;
        at += frameSize;
        QByteArray whole;
        if (!underway && fin) {
            // A frame that is all of owner (a large one the line read into memory of its own)
            // is handed on there; the memory is only shared where it holds little else.
            const bool ownsAll = owner && owner->constData() == data && at == frameSize
                && size == frameSize && owner->capacity() <= mostRoomShared(size);
            whole = ownsAll ? tailOf(*owner, headerSize) : QByteArray(body, payload);
        } else {
            message.append(body, payload);
            underway = true;
            messageOpcode = kindOfMessage;
        }
        if (!counts.add(nowMs, 1, frameSize))
            return Outcome::Broke;
        if (!fin)
            continue;
        if (underway) {
            whole = std::exchange(message, QByteArray());
            underway = false;
        }
        if (kindOfMessage == Text) {
            if (!cleanText(whole))
                return Outcome::BadText;
            if (!sink.text(whole))
                return Outcome::Stopped;
        } else if (!sink.bytes(whole)) {
            return Outcome::Stopped;
        }
    }
    return Outcome::More;
}

} // namespace zorv::core::websocket
