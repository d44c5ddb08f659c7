#pragma once

#include <QByteArray>

#include <optional>

namespace zorv::core::kvmd {

// The boundary of a "multipart/x-mixed-replace" Content-Type value, or nothing when the
// value is not that media type with exactly one valid boundary parameter.
std::optional<QByteArray> boundaryOf(const QByteArray& contentType);

// The multipart boundary rule: 1 to 70 bytes, the last not a space, each a letter, a digit,
// one of "'()+_,-./:=?", or a space when the value was quoted.
bool isBoundary(const QByteArray& bytes, bool quoted);

// Cuts one MJPEG stream (one endless multipart answer) into its JPEG pictures without
// decoding them. Strict: the first break of the framing, or a part larger than a KVM has
// reason to send, ends the reading with a problem. One reader per answer; never reset.
// Keeps no state outside itself; use it from one thread at a time.
class PictureParts {
public:
    // Why reading ended; plain integers 0 to 8 in this order.
    enum class Problem : int {
        none = 0,    // the stream is in order so far
        ended,       // the closing delimiter came: the sender ended the stream
        notBegun,    // too much came before the first part, or the boundary is not valid
        notApart,    // a delimiter is missing where one must stand, or is followed by junk
        badLine,     // a line ends in a bare LF, or a CR is not followed by LF
        headTooLong, // a part's headers exceed the head limit
        noLength,    // a part's headers end without a Content-Length
        badLength,   // the Content-Length is empty, not decimal digits, zero, or given twice
        tooLarge,    // the Content-Length exceeds the picture limit
    };

    static constexpr qint64 largestHeadLimit = 4096;
    static constexpr qint64 largestPictureLimit = 33554432;

    explicit PictureParts(const QByteArray& boundary, qint64 headLimit = largestHeadLimit,
                          qint64 pictureLimit = largestPictureLimit);

    // Reads from the front of the bytes; answers how many it used. Stops at the end, at a
    // problem, or as soon as a finished picture waits: take it, check the problem, and feed
    // the bytes not used again.
    qsizetype feed(const char* data, qsizetype size);
    qsizetype feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }

    // The finished picture (its exact Content-Length bytes), moved out; nothing when none waits.
    std::optional<QByteArray> takePicture();

    Problem problem() const { return problem_; }

private:
    enum class State { seekDelimiter, skipLine, afterDelimiter, head, body, afterBody };

    void step(unsigned char byte);
    void seekDelimiter(unsigned char byte);
    void skipLine(unsigned char byte);
    void afterDelimiter(unsigned char byte);
    void head(unsigned char byte);
    void endHeaderLine();
    void afterBody(unsigned char byte);
    void passOver(qint64 bytes);
    qsizetype takeBody(const char* data, qsizetype size);
    void fail(Problem problem);

    QByteArray delimiter_;
    qint64 headLimit_;
    qint64 pictureLimit_;
    Problem problem_ = Problem::none;
    State state_ = State::seekDelimiter;
    bool beforeFirst_ = true;
    qint64 skipped_ = 0;
    quint64 matched_ = 0;
    int afterDelimiter_ = 0; // 0 nothing yet, 1 a CR, 2 a "-"
    bool sawCr_ = false;
    qint64 headBytes_ = 0;
    QByteArray line_;
    qint64 length_ = -1;
    qint64 remaining_ = 0;
    QByteArray body_;
    std::optional<QByteArray> picture_;
};

} // namespace zorv::core::kvmd
