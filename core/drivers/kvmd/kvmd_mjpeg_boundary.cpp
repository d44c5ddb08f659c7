// The boundary of an MJPEG stream's Content-Type value.
#include "core/drivers/kvmd/kvmd_mjpeg.h"

#include <cstring>

namespace zorv::core::kvmd {

namespace {

constexpr qsizetype longestValue = 1024;
constexpr qsizetype longestBoundary = 70;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isTokenByte(char c)
{
    return isLetterOrDigit(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

class Cursor {
public:
    explicit Cursor(const QByteArray& text) : text_(text) {}
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    char take() { return text_[at_++]; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++at_;
    }
    bool takeIgnoringCase(const char* word)
    {
        const qsizetype n = qsizetype(std::strlen(word));
        if (text_.size() - at_ < n || qstrnicmp(text_.constData() + at_, word, n) != 0)
            return false;
        at_ += n;
        return true;
    }

private:
    const QByteArray& text_;
    qsizetype at_ = 0;
};

struct Parameter {
    QByteArray name;
    QByteArray value;
    bool quoted = false;
};

// One "name=value" after its ";" and blanks; nothing when it is malformed.
std::optional<Parameter> takeParameter(Cursor& in)
{
    Parameter p;
    while (!in.atEnd() && isTokenByte(in.peek()))
        p.name += in.take();
    if (p.name.isEmpty() || in.atEnd() || in.take() != '=')
        return std::nullopt;
    if (!in.atEnd() && in.peek() == '"') {
        in.take();
        p.quoted = true;
        for (;;) {
            if (in.atEnd())
                return std::nullopt;
            char c = in.take();
            if (c == '"')
                break;
            if (c == '\\') {
                if (in.atEnd())
                    return std::nullopt;
                c = in.take();
            }
            p.value += c;
        }
    } else {
        while (!in.atEnd() && in.peek() != ';' && !isBlank(in.peek()))
            p.value += in.take();
    }
    return p;
}

} // namespace

bool isBoundary(const QByteArray& bytes, bool quoted)
{
    if (bytes.isEmpty() || bytes.size() > longestBoundary || bytes.back() == ' ')
        return false;
    for (char c : bytes) {
        const bool fine = isLetterOrDigit(c) || (c != 0 && std::strchr("'()+_,-./:=?", c) != nullptr)
                          || (quoted && c == ' ');
        if (!fine)
            return false;
    }
    return true;
}

std::optional<QByteArray> boundaryOf(const QByteArray& contentType)
{
    if (contentType.size() > longestValue)
        return std::nullopt;
    Cursor in(contentType);
    in.skipBlanks();
    if (!in.takeIgnoringCase("multipart/x-mixed-replace"))
        return std::nullopt;
    std::optional<QByteArray> boundary;
    for (;;) {
        in.skipBlanks();
        if (in.atEnd())
            return boundary;
        if (in.take() != ';')
            return std::nullopt;
        in.skipBlanks();
        const auto parameter = takeParameter(in);
        if (!parameter)
            return std::nullopt;
        if (parameter->name.compare("boundary", Qt::CaseInsensitive) != 0)
            continue;
        if (boundary || !isBoundary(parameter->value, parameter->quoted))
            return std::nullopt;
        boundary = parameter->value;
    }
}

} // namespace zorv::core::kvmd
