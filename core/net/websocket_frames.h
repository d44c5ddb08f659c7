#pragma once

#include "core/net/line_roads.h"

#include <QtCore/QByteArrayView>

namespace zorv::core::websocket {

enum Opcode : quint8 { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Header size of a client frame carrying payload bytes: 6, 8 or 14.
qint64 clientHeaderSize(qint64 payload);

// One whole client frame (FIN set, masked with mask, its bytes most significant first).
QByteArray clientFrame(quint8 opcode, QByteArrayView payload, quint32 mask);
// The same with a mask drawn anew from the system's secure generator.
QByteArray clientFrame(quint8 opcode, QByteArrayView payload);
// The same frames written at the end of to, which grows as a QByteArray grows.
void appendClientFrame(QByteArray& to, quint8 opcode, QByteArrayView payload, quint32 mask);
void appendClientFrame(QByteArray& to, quint8 opcode, QByteArrayView payload);

// The status our close frame carries: 1000 for an end we chose, 1007 for a text message that
// is not clean UTF-8.
constexpr quint16 closeNormal = 1000;
constexpr quint16 closeBadText = 1007;
// Our whole close frame with that status and no reason text.
QByteArray closeFrame(quint16 status);

// Checks UTF-8 that comes in pieces (the frames of one message, or a payload read a part at a
// time), carrying a character cut between two pieces over to the next: well-formed (no
// overlong forms, surrogates or values past U+10FFFF) and holding no NUL character.
class TextCheck {
public:
    // False when the piece breaks the rules; the check then starts again before its next use.
    bool add(QByteArrayView piece);
    // Whether the text so far ends with a whole character.
    bool whole() const { return need == 0; }
    void restart() { need = 0; }

private:
    int need = 0; // continuation bytes still to come
    quint32 value = 0;
    quint32 least = 0;
};

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF,
// nothing cut short) holding no NUL character.
bool cleanText(QByteArrayView bytes);

// The per-second counts of incoming frames and bytes; the second is the whole seconds of the
// line's clock, and both counts restart when it changes.
class RateCount {
public:
    RateCount(qint32 messagesPerSecond, qint64 bytesPerSecond)
        : messageLimit(messagesPerSecond), byteLimit(bytesPerSecond) {}
    // Adds to the current second; false when it is now over a limit.
    bool add(qint64 nowMs, qint64 messages, qint64 bytes);

private:
    qint32 messageLimit;
    qint64 byteLimit;
    qint64 second = -1;
    qint64 messages = 0;
    qint64 bytes = 0;
};

// The most room a piece holding a message of size bytes may have for the message to be handed
// on in that piece's memory rather than copied out: a receiver keeping it keeps little else.
inline qsizetype mostRoomShared(qsizetype size) { return size + size / 8; }

// The bytes of whole from from on, in whole's own memory (no copy). They end where whole
// ends, so that they keep its terminating zero.
QByteArray tailOf(const QByteArray& whole, qsizetype from);

// What the frame reader hands back to its line. Each delivery answers false when the line
// ended inside it, and the reader then stops.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool held() const = 0;
    virtual bool text(const QByteArray& text) = 0;
    virtual bool bytes(const QByteArray& bytes) = 0;
    virtual void pong(const QByteArray& payload) = 0;
};

// Reads the device's frames on one line: the rules of its kind, the size and rate limits,
// the assembly of messages split over continuation frames. Pure: bytes in, deliveries out.
class FrameReader {
public:
    struct Rules {
        line::Kind kind = line::Kind::Ordinary;
        qint64 largestMessage = 0;
        qint64 bytesPerSecond = 0;
        qint32 messagesPerSecond = 0;
        qint64 textsUpTo = 0; // an ordinary line delivers whole one-frame texts up to this size; 0: none
    };

    enum class Outcome {
        More,      // everything whole was read; the rest waits for more bytes
        Stopped,   // held, or the line ended inside a delivery
        CloseCame, // the device's close frame was read
        Broke,     // a frame broke a rule or a limit
        BadText,   // a text message is not clean UTF-8 (or holds a NUL): the line says 1007
    };

    explicit FrameReader(const Rules& rules);

    // Reads from data[at..size), moving at past what was consumed. closing: the line ended
    // and only looks for the device's close frame (data is thrown away, except the texts an
    // ordinary line accepts). closeSent: pings go unanswered. owner, when given, holds data:
    // a message whose one frame is all of it is handed on in owner's memory, not copied.
    Outcome read(const char* data, qsizetype size, qsizetype& at, bool closing, bool closeSent,
                 qint64 nowMs, FrameSink& sink, const QByteArray* owner = nullptr);

    RateCount& rate() { return counts; }

private:
    // Takes the next piece of a skipped payload; false when the text skipped so far is not
    // clean (its last piece ending a message cut inside a character included).
    bool skippedTextClean(QByteArrayView piece);

    Rules rules;
    RateCount counts;
    qint64 skipLeft = 0;
    // An ordinary line checks the texts it skips as it skips them; whether the payload being
    // skipped is text, and whether it ends its message.
    TextCheck skippedText;
    bool checkingSkipped = false;
    bool skippedEndsText = false;
    bool underway = false;
    quint8 messageOpcode = 0;
    QByteArray message;
};

} // namespace zorv::core::websocket
