// The MJPEG multipart reader: framing bytes go through a byte-wise state machine, picture
// bytes are copied in bulk into a buffer reserved when the part begins.
#include "core/drivers/kvmd/kvmd_mjpeg.h"

#include <algorithm>

namespace zorv::core::kvmd {

namespace {

constexpr unsigned char cr = '\r';
constexpr unsigned char lf = '\n';
constexpr qint64 firstReserve = 262144;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimmedBlanks(QByteArrayView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from).toByteArray();
}

} // namespace

PictureParts::PictureParts(const QByteArray& boundary, qint64 headLimit, qint64 pictureLimit)
    : delimiter_("--" + boundary),
      headLimit_(std::clamp<qint64>(headLimit, 0, largestHeadLimit)),
      pictureLimit_(std::clamp<qint64>(pictureLimit, 0, largestPictureLimit))
{
    if (!isBoundary(boundary, true))
        problem_ = Problem::notBegun;
}

std::optional<QByteArray> PictureParts::takePicture()
{
    std::optional<QByteArray> taken = std::move(picture_);
    picture_.reset();
    return taken;
}

qsizetype PictureParts::feed(const char* data, qsizetype size)
{
    qsizetype at = 0;
    while (at < size && problem_ == Problem::none && !picture_) {
        if (state_ == State::body)
            at += takeBody(data + at, size - at);
        else
            step(static_cast<unsigned char>(data[at++]));
    }
    return at;
}

qsizetype PictureParts::takeBody(const char* data, qsizetype size)
{
    const qsizetype take = qsizetype(std::min<qint64>(remaining_, size));
    const qsizetype needed = body_.size() + take;
    if (body_.capacity() < needed)
        body_.reserve(qsizetype(std::min<qint64>(std::max<qint64>(needed, 2 * qint64(body_.capacity())), length_)));
    body_.append(data, take);
    remaining_ -= take;
    if (remaining_ == 0) {
        picture_ = std::move(body_);
        body_ = QByteArray();
        matched_ = 0;
        state_ = State::afterBody;
    }
    return take;
}

void PictureParts::fail(Problem problem)
{
    problem_ = problem;
    line_ = QByteArray();
    body_ = QByteArray();
}

void PictureParts::passOver(qint64 bytes)
{
    skipped_ += bytes;
    if (skipped_ > headLimit_)
        fail(Problem::notBegun);
}

void PictureParts::step(unsigned char byte)
{
    switch (state_) {
    case State::seekDelimiter: return seekDelimiter(byte);
    case State::skipLine: return skipLine(byte);
    case State::afterDelimiter: return afterDelimiter(byte);
    case State::head: return head(byte);
    case State::afterBody: return afterBody(byte);
    case State::body: return; // read in bulk by feed
    }
}

void PictureParts::seekDelimiter(unsigned char byte)
{
    if (byte == static_cast<unsigned char>(delimiter_[qsizetype(matched_)])) {
        if (++matched_ == quint64(delimiter_.size())) {
            state_ = State::afterDelimiter;
            afterDelimiter_ = 0;
        }
        return;
    }
    state_ = State::skipLine;
    sawCr_ = byte == cr;
    passOver(qint64(matched_) + 1);
}

void PictureParts::skipLine(unsigned char byte)
{
    if (byte == lf && sawCr_) {
        state_ = State::seekDelimiter;
        matched_ = 0;
    }
    sawCr_ = byte == cr;
    passOver(1);
}

void PictureParts::afterDelimiter(unsigned char byte)
{
    if (afterDelimiter_ == 0 && (byte == cr || byte == '-')) {
        afterDelimiter_ = byte == cr ? 1 : 2;
        return;
    }
    if (afterDelimiter_ == 1) {
        if (byte != lf)
            return fail(Problem::badLine);
        beforeFirst_ = false;
        sawCr_ = false;
        headBytes_ = 0;
        length_ = -1;
        line_.clear();
        state_ = State::head;
        return;
    }
    if (afterDelimiter_ == 2 && byte == '-')
        return fail(Problem::ended);
    // Something else.
    if (byte == lf)
        return fail(Problem::badLine);
    if (!beforeFirst_)
        return fail(Problem::notApart);
    state_ = State::skipLine;
    sawCr_ = byte == cr;
    passOver(delimiter_.size() + (afterDelimiter_ == 2 ? 1 : 0) + 1);
}

void PictureParts::head(unsigned char byte)
{
    if (++headBytes_ > headLimit_)
        return fail(Problem::headTooLong);
    if (sawCr_) {
        if (byte != lf)
            return fail(Problem::badLine);
        sawCr_ = false;
        return endHeaderLine();
    }
    if (byte == cr)
        sawCr_ = true;
    else if (byte == lf)
        fail(Problem::badLine);
    else
        line_ += char(byte);
}

void PictureParts::endHeaderLine()
{
    if (line_.isEmpty()) {
        if (length_ < 0)
            return fail(Problem::noLength);
        remaining_ = length_;
        state_ = State::body;
        body_.reserve(qsizetype(std::min(length_, firstReserve)));
        return;
    }
    const qsizetype colon = line_.indexOf(':');
    if (colon >= 0 && QByteArrayView(line_).first(colon).compare("content-length", Qt::CaseInsensitive) == 0) {
        const QByteArray value = trimmedBlanks(QByteArrayView(line_).sliced(colon + 1));
        const bool digits = !value.isEmpty()
                            && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (length_ >= 0 || !digits)
            return fail(Problem::badLength);
        qint64 n = 0;
        for (char c : value)
            n = std::min(n * 10 + (c - '0'), pictureLimit_ + 1);
        if (n == 0)
            return fail(Problem::badLength);
        if (n > pictureLimit_)
            return fail(Problem::tooLarge);
        length_ = n;
    }
    line_.clear();
}

void PictureParts::afterBody(unsigned char byte)
{
    const unsigned char expected = matched_ == 0   ? cr
                                   : matched_ == 1 ? lf
                                                   : static_cast<unsigned char>(delimiter_[qsizetype(matched_ - 2)]);
    if (byte == expected) {
        if (++matched_ == quint64(delimiter_.size()) + 2) {
            state_ = State::afterDelimiter;
            afterDelimiter_ = 0;
        }
        return;
    }
    fail(matched_ == 1 || (matched_ == 0 && byte == lf) ? Problem::badLine : Problem::notApart);
}

} // namespace zorv::core::kvmd
