// Choosing the H.264 video description of a far end's SDP.
#include "core/rtc/h264_assembler.h"
#include "core/rtc/sdp_lines.h"
#include "core/rtc/sdp_text.h"

#include <QHash>

namespace zorv::core::sdp {

namespace {

constexpr qsizetype mostLineBytes = 4096;
constexpr int mostSections = 8;

bool midFits(QByteArrayView mid)
{
    return !mid.isEmpty() && mid.size() <= 64
        && every(mid, [](char c) { return isLetterOrDigit(c) || c == '-' || c == '_'; });
}

std::optional<int> payloadTypeOf(QByteArrayView digits)
{
    const std::optional<quint64> value = decimal(digits, 3);
    if (!value || *value < 96 || *value > 127)
        return std::nullopt;
    return int(*value);
}

// What the walk over the lines gathers.
struct Walk {
    bool fingerprint = false;
    int videoSections = 0;
    QList<int> offered;
    QByteArray mid;
    QList<int> h264;
    QHash<int, QByteArray> fmtp;
    QList<int> nack;  // types with generic NACK; -1 for "*"
};

// False when the line rules out every choice.
bool takeVideoLine(QByteArrayView line, Walk& walk)
{
    if (++walk.videoSections > 1)
        return false;
    const QList<QByteArrayView> fields = pieces(line, ' ');
    if (fields.size() < 4 || fields[1] == "0" || fields[2] != "UDP/TLS/RTP/SAVPF")
        return false;
    for (qsizetype i = 3; i < fields.size(); ++i) {
        const std::optional<int> type = payloadTypeOf(fields[i]);
        if (!type || walk.offered.contains(*type))
            return false;
        walk.offered.append(*type);
    }
    return true;
}

bool takeVideoAttribute(QByteArrayView line, Walk& walk)
{
    if (line == "a=recvonly" || line == "a=inactive")
        return false;
    if (line.startsWith("a=mid:")) {
        walk.mid = line.sliced(6).toByteArray();
    } else if (line.startsWith("a=rtpmap:")) {
        const QList<QByteArrayView> fields = pieces(line.sliced(9), ' ');
        if (fields.size() == 2 && fields[1].toByteArray().toUpper() == "H264/90000") {
            if (const std::optional<quint64> type = decimal(fields[0], 3))
                walk.h264.append(int(*type));
        }
    } else if (line.startsWith("a=fmtp:")) {
        const qsizetype space = line.indexOf(' ');
        if (space >= 8) {
            if (const std::optional<quint64> type = decimal(line.sliced(7, space - 7), 3))
                walk.fmtp.insert(int(*type), line.sliced(space + 1).toByteArray());
        }
    } else if (line.startsWith("a=rtcp-fb:")) {
        const QList<QByteArrayView> fields = pieces(line.sliced(10), ' ');
        if (fields.size() == 2 && fields[1] == "nack") {
            if (fields[0] == "*")
                walk.nack.append(-1);
            else if (const std::optional<quint64> type = decimal(fields[0], 3))
                walk.nack.append(int(*type));
        }
    }
    return true;
}

std::optional<Walk> walkLines(QByteArrayView text)
{
    Walk walk;
    int sections = 0;
    bool inVideo = false;
    for (QByteArrayView piece : pieces(text)) {
        const QByteArrayView line = piece.trimmed();
        if (line.size() > mostLineBytes)
            return std::nullopt;
        if (line.startsWith("a=fingerprint:sha-256 "))
            walk.fingerprint = true;
        if (line.startsWith("m=")) {
            if (++sections > mostSections)
                return std::nullopt;
            inVideo = line.startsWith("m=video ");
            if (inVideo && !takeVideoLine(line, walk))
                return std::nullopt;
        } else if (inVideo && !takeVideoAttribute(line, walk)) {
            return std::nullopt;
        }
    }
    return walk;
}

// The format parameters as name and value, a later name replacing an earlier one.
QHash<QByteArray, QByteArray> parameters(QByteArrayView text)
{
    QHash<QByteArray, QByteArray> found;
    for (QByteArrayView part : pieces(text, ';')) {
        const qsizetype equals = part.indexOf('=');
        if (equals < 1)
            continue;
        found.insert(part.first(equals).trimmed().toByteArray(), part.sliced(equals + 1).trimmed().toByteArray());
    }
    return found;
}

bool profileFits(const QByteArray& given)
{
    const QByteArray id = given.toLower();
    return id.size() == 6 && every(id, isHexDigit) && (id.startsWith("42") || id.startsWith("4d") || id.startsWith("64"));
}

// The type's parameter sets when it can be chosen (both empty without "sprop-parameter-sets").
std::optional<std::pair<QByteArray, QByteArray>> usable(const QByteArray& fmtp)
{
    const QHash<QByteArray, QByteArray> given = parameters(fmtp);
    if (given.value("packetization-mode") != "1")
        return std::nullopt;
    if (!profileFits(given.value("profile-level-id", "42e01f")))
        return std::nullopt;
    const auto sets = given.constFind("sprop-parameter-sets");
    if (sets == given.constEnd())
        return std::pair<QByteArray, QByteArray>{};
    const QList<QByteArrayView> parts = pieces(*sets, ',');
    if (parts.size() != 2)
        return std::nullopt;
    const auto sps = QByteArray::fromBase64Encoding(parts[0].toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    const auto pps = QByteArray::fromBase64Encoding(parts[1].toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sps || !pps || !PictureAssembler::parameterSetsFit(*sps, *pps))
        return std::nullopt;
    return std::pair{*sps, *pps};
}

} // namespace

std::optional<Video> chooseVideo(QByteArrayView text, const QList<int>& allowed)
{
    if (!sizeFits(text) || !text.startsWith("v=0\r\n") || !midsSound(text))
        return std::nullopt;
    const std::optional<Walk> walk = walkLines(text);
    if (!walk || !walk->fingerprint || walk->videoSections != 1 || !midFits(walk->mid))
        return std::nullopt;

    QList<int> candidates;
    if (allowed.isEmpty()) {
        candidates = walk->h264;
    } else {
        for (int type : walk->offered)
            if (walk->h264.contains(type) && allowed.contains(type))
                candidates.append(type);
    }
    for (int type : candidates) {
        if (!walk->offered.contains(type))
            continue;
        const QByteArray fmtp = walk->fmtp.value(type);
        if (const auto sets = usable(fmtp))
            return Video{type, walk->mid, fmtp, sets->first, sets->second,
                         walk->nack.contains(type) || walk->nack.contains(-1)};
    }
    return std::nullopt;
}

} // namespace zorv::core::sdp
