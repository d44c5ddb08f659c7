// Taking the candidates out of an SDP, its shape checks and the data-channel section's mid.
#include "core/rtc/sdp_lines.h"
#include "core/rtc/sdp_text.h"

namespace zorv::core::sdp {

namespace {

constexpr qsizetype mostSdpBytes = 65536;

bool isMidLine(QByteArrayView piece)
{
    return piece.startsWith("a=mid:") || piece.startsWith("a=mid ") || piece.startsWith("a=mid\t")
        || piece.trimmed() == "a=mid";
}

} // namespace

QList<QByteArrayView> pieces(QByteArrayView text, char separator)
{
    QList<QByteArrayView> cut;
    qsizetype from = 0;
    while (true) {
        const qsizetype end = text.indexOf(separator, from);
        if (end < 0) {
            cut.append(text.sliced(from));
            return cut;
        }
        cut.append(text.sliced(from, end - from));
        from = end + 1;
    }
}

std::optional<quint64> decimal(QByteArrayView digits, int mostDigits)
{
    if (digits.isEmpty() || digits.size() > mostDigits)
        return std::nullopt;
    quint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

Split split(QByteArrayView text)
{
    Split out;
    for (QByteArrayView piece : pieces(text)) {
        const QByteArrayView trimmed = piece.trimmed();
        if (trimmed.startsWith("a=candidate:"))
            out.candidates.append(trimmed.sliced(2).toByteArray());
        else if (trimmed == "a=end-of-candidates" || piece.isEmpty())
            continue;
        else
            out.text.append(piece).append('\n');
    }
    return out;
}

bool sizeFits(QByteArrayView text)
{
    return !text.isEmpty() && text.size() <= mostSdpBytes && !text.contains('\0');
}

bool midsSound(QByteArrayView text)
{
    int midsInSection = 0;
    for (QByteArrayView piece : pieces(text)) {
        if (piece.isEmpty())
            continue;
        const char first = piece[0];
        if (first == '\t' || first == '\v' || first == '\f' || first == '\r' || first == ' ')
            return false;
        if (piece.startsWith("m="))
            midsInSection = 0;
        else if (isMidLine(piece) && ++midsInSection > 1)
            return false;
    }
    return true;
}

bool oneApplicationSection(QByteArrayView text)
{
    if (!sizeFits(text))
        return false;
    int found = 0;
    bool sound = false;
    for (QByteArrayView piece : pieces(text)) {
        const QByteArrayView line = piece.trimmed();
        if (!line.startsWith("m=application "))
            continue;
        ++found;
        const QList<QByteArrayView> fields = pieces(line, ' ');
        sound = fields.size() >= 3 && fields[1] != "0";
    }
    return found == 1 && sound;
}

std::optional<QByteArray> applicationMid(QByteArrayView text)
{
    if (!oneApplicationSection(text) || !midsSound(text))
        return std::nullopt;
    bool inside = false;
    for (QByteArrayView piece : pieces(text)) {
        const QByteArrayView line = piece.trimmed();
        if (line.startsWith("m="))
            inside = line.startsWith("m=application ");
        else if (inside && line.startsWith("a=mid:"))
            return line.sliced(6).toByteArray();
    }
    return std::nullopt;
}

} // namespace zorv::core::sdp
