#include "core/net/http_response_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zorv::core::http {

namespace {

constexpr qsizetype longestChunkLine = 4096;
constexpr int mostInterims = 8;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character of a header name (a token of RFC 9110).
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c))
        return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Visible characters, spaces, tabs and bytes above 127; no other control byte.
bool isFieldText(const QByteArray& text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u == 127)
            return false;
    }
    return true;
}

QByteArray trimmedSpaces(const QByteArray& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

// The comma-separated items of a header's values, trimmed and lower-cased, empty ones left out.
QList<QByteArray> itemsOf(const QByteArray& joined)
{
    QList<QByteArray> items;
    for (const QByteArray& item : joined.split(',')) {
        const QByteArray trimmed = trimmedSpaces(item).toLower();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

} // namespace

QByteArray Response::header(const QByteArray& name) const
{
    QByteArray joined;
    bool any = false;
    for (const auto& [given, value] : headers) {
        if (given.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (any)
            joined += ", ";
        joined += value;
        any = true;
    }
    return joined;
}

ResponseReader::ResponseReader(qint64 bodyLimit) : limit(bodyLimit < 0 ? 0 : bodyLimit) {}

ResponseReader::Outcome ResponseReader::breaks(Failure failure, const char* detail)
{
    why = failure;
    told = detail;
    now = Outcome::Broken;
    line.clear();
    return now;
}

bool ResponseReader::lineFrom(const char* data, qsizetype size, qsizetype& at, qsizetype most)
{
    const char* start = data + at;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', size_t(size - at)));
    const qsizetype piece = end ? end - start : size - at;
    if (line.size() + piece > most) {
        breaks(Failure::Malformed, step == Step::ChunkSize || step == Step::ChunkEnd ? "a chunk's line is too long"
                                                                                      : "the head is too long");
        return false;
    }
    line.append(start, piece);
    at += end ? piece + 1 : piece;
    if (!end)
        return false;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\r')) {
        breaks(Failure::Malformed, "a line holds a lone carriage return");
        return false;
    }
    return true;
}

ResponseReader::Outcome ResponseReader::take(const char* data, qsizetype size)
{
    if (now != Outcome::More || size <= 0) {
        overran = overran || (now == Outcome::Whole && size > 0);
        return now;
    }
    started = true;
    qsizetype at = 0;
    while (at < size && now == Outcome::More) {
        switch (step) {
        case Step::StatusLine:
        case Step::Headers:
        case Step::Trailers: {
            // The line's bytes count once, with its line feed, when the line is whole: what
            // earlier reads gave of it is in `line` and not yet in headBytes.
            const qsizetype before = at;
            const qsizetype taken = line.size();
            const bool whole = lineFrom(data, size, at, largestHead - headBytes - 1);
            if (!whole)
                break;
            headBytes += taken + (at - before);
            const bool good = step == Step::StatusLine ? readStatus() : readHeader(step == Step::Trailers);
            line.clear();
            if (!good)
                return now;
            break;
        }
        case Step::Body:
        case Step::ChunkData: {
            const qsizetype piece = qsizetype(std::min<qint64>(left, size - at));
            if (!addBody(data + at, piece))
                return now;
            at += piece;
            left -= piece;
            if (left == 0)
                step = step == Step::Body ? Step::Done : Step::ChunkEnd;
            break;
        }
        case Step::BodyToEnd:
            if (!addBody(data + at, size - at))
                return now;
            at = size;
            break;
        case Step::ChunkSize:
        case Step::ChunkEnd: {
            if (!lineFrom(data, size, at, longestChunkLine))
                break;
            const QByteArray taken = std::exchange(line, QByteArray());
            if (step == Step::ChunkEnd) {
                if (!taken.isEmpty())
                    return breaks(Failure::Malformed, "a chunk is longer than it said");
                step = Step::ChunkSize;
                break;
            }
            qint64 chunk = 0;
            qsizetype digits = 0;
            for (; digits < taken.size() && hexValue(taken[digits]) >= 0; ++digits) {
                chunk = chunk * 16 + hexValue(taken[digits]);
                if (chunk > limit + 1) // the body would outgrow the limit whatever follows
                    return breaks(Failure::TooLarge);
            }
            const QByteArray rest = trimmedSpaces(taken.mid(digits));
            if (digits == 0 || (!rest.isEmpty() && !rest.startsWith(';')) || !isFieldText(rest))
                return breaks(Failure::Malformed, "a chunk's size is not a number");
            if (answer.body.size() + chunk > limit) // refused before its bytes come
                return breaks(Failure::TooLarge);
            if (chunk == 0) {
                step = Step::Trailers;
            } else {
                left = chunk;
                step = Step::ChunkData;
            }
            break;
        }
        case Step::Done:
            at = size;
            break;
        }
        if (step == Step::Done && now == Outcome::More)
            now = Outcome::Whole;
    }
    overran = now == Outcome::Whole && at < size;
    return now;
}

ResponseReader::Outcome ResponseReader::ended()
{
    if (now != Outcome::More)
        return now;
    if (step == Step::BodyToEnd || step == Step::Done) {
        now = Outcome::Whole;
        return now;
    }
    return breaks(Failure::Cut, started ? "the answer ended before it was whole" : "no answer came");
}

bool ResponseReader::readStatus()
{
    // "HTTP/1.x 200 Reason"; the reason may be empty, and so may the space before it.
    const QByteArray& l = line;
    const bool shaped = l.size() >= 12 && l.startsWith("HTTP/1.") && isDigit(l[7]) && l[8] == ' '
        && isDigit(l[9]) && isDigit(l[10]) && isDigit(l[11]) && (l.size() == 12 || l[12] == ' ');
    if (!shaped) {
        breaks(Failure::Malformed, "the status line is not HTTP/1.x");
        return false;
    }
    const int status = (l[9] - '0') * 100 + (l[10] - '0') * 10 + (l[11] - '0');
    if (status < 100 || status > 599) {
        breaks(Failure::Malformed, "the status is out of range");
        return false;
    }
    const QByteArray reason = l.size() > 13 ? l.mid(13) : QByteArray();
    if (!isFieldText(reason)) {
        breaks(Failure::Malformed, "the reason holds control bytes");
        return false;
    }
    answer.status = status;
    answer.http10 = l[7] == '0';
    answer.reason = reason;
    answer.headers.clear();
    step = Step::Headers;
    return true;
}

bool ResponseReader::readHeader(bool trailer)
{
    if (line.isEmpty())
        return trailer ? (step = Step::Done, true) : headDone();
    if (line[0] == ' ' || line[0] == '\t') {
        breaks(Failure::Malformed, "a header is folded onto a second line");
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        breaks(Failure::Malformed, "a header line has no name");
        return false;
    }
    const QByteArray name = line.left(colon);
    for (const char c : name) {
        if (!isTokenChar(c)) {
            breaks(Failure::Malformed, "a header's name is not a token");
            return false;
        }
    }
    const QByteArray value = trimmedSpaces(line.mid(colon + 1));
    if (!isFieldText(value)) {
        breaks(Failure::Malformed, "a header's value holds control bytes");
        return false;
    }
    if (!trailer)
        answer.headers.append({name, value});
    return true;
}

// The head is whole: an interim answer starts over, a final one says how its body comes.
bool ResponseReader::headDone()
{
    if (answer.status < 200) {
        if (answer.status == 101) {
            breaks(Failure::Malformed, "the answer switches protocols");
            return false;
        }
        if (++interims > mostInterims) {
            breaks(Failure::Malformed, "too many interim answers");
            return false;
        }
        step = Step::StatusLine;
        return true;
    }
    for (const QByteArray& coding : itemsOf(answer.header("Content-Encoding"))) {
        if (coding != "identity") {
            breaks(Failure::Packed);
            return false;
        }
    }
    const QList<QByteArray> transfer = itemsOf(answer.header("Transfer-Encoding"));
    bool hasLength = false;
    for (const auto& [name, value] : answer.headers)
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    if (!transfer.isEmpty()) {
        if (hasLength) {
            breaks(Failure::Malformed, "the answer gives both a length and chunks");
            return false;
        }
        if (transfer != QList<QByteArray>{"chunked"}) {
            breaks(Failure::Packed);
            return false;
        }
    }
    if (answer.status == 204 || answer.status == 304) {
        step = Step::Done;
        return true;
    }
    if (!transfer.isEmpty()) {
        step = Step::ChunkSize;
        return true;
    }
    if (!hasLength) {
        step = Step::BodyToEnd;
        return true;
    }
    // Every length given, alone or repeated, must be the same number.
    std::optional<qint64> length;
    for (const QByteArray& item : answer.header("Content-Length").split(',')) {
        const QByteArray digits = trimmedSpaces(item);
        bool good = !digits.isEmpty() && digits.size() <= 18;
        for (const char c : digits)
            good = good && isDigit(c);
        const qint64 value = good ? digits.toLongLong() : -1;
        if (!good || (length && *length != value)) {
            breaks(Failure::Malformed, "the answer's length is not one number");
            return false;
        }
        length = value;
    }
    if (*length > limit) {
        breaks(Failure::TooLarge);
        return false;
    }
    left = *length;
    step = left == 0 ? Step::Done : Step::Body;
    return true;
}

bool ResponseReader::addBody(const char* data, qsizetype size)
{
    if (answer.body.size() + size > limit) {
        breaks(Failure::TooLarge);
        return false;
    }
    answer.body.append(data, size);
    return true;
}

QString notHttpAsRead(const QByteArray& detail)
{
    return QStringLiteral("The device's answer is not HTTP as this program reads it (") + QString::fromLatin1(detail)
        + u')';
}

} // namespace zorv::core::http
