#include "core/net/frame_bounds.h"

#include "core/net/websocket_handshake.h"

#include <algorithm>
#include <cstring>

namespace zorv::core::websocket {

namespace {

constexpr qsizetype headMost = 16384;
constexpr qint64 headerMost = 10; // a server's frames are not masked

} // namespace

qint64 FrameBounds::frameSize(const unsigned char* header, qint64 have, qint64 largestFrame)
{
    if (have < 2)
        return 0;
    if (header[1] & 0x80)
        return -1;
    const quint8 code = header[1] & 0x7F;
    const qint64 headerSize = code == 127 ? 10 : code == 126 ? 4 : 2;
    if (have < headerSize)
        return 0;
    quint64 payload = code;
    if (code == 126) {
        payload = (quint64(header[2]) << 8) | header[3];
    } else if (code == 127) {
        payload = 0;
        for (int i = 0; i < 8; ++i)
            payload = (payload << 8) | header[2 + i];
    }
    if (payload > quint64(largestFrame))
        return -1;
    return headerSize + qint64(payload);
}

void FrameBounds::passed(const char* data, qint64 size)
{
    if (isLost || size <= 0)
        return;
    const qint64 start = total;
    total += size;
    if (frames < 0) {
        const qsizetype before = head.size();
        head.append(data, std::min<qint64>(size, headMost - before));
        const HeadSearch search = findHead(head.constData(), head.size());
        if (search.end < 0) {
            isLost = search.tooLong || head.size() >= headMost;
            return;
        }
        frames = start - before + search.end;
        next = frames;
        head = QByteArray();
    }
    while (next + cut.size() < total) {
        unsigned char header[headerMost];
        qint64 have = cut.size();
        std::memcpy(header, cut.constData(), size_t(have));
        const qint64 from = next + have - start; // where the header goes on in data
        const qint64 take = std::min(headerMost - have, total - (next + have));
        std::memcpy(header + have, data + from, size_t(take));
        have += take;
        const qint64 whole = frameSize(header, have, largest);
        if (whole < 0) {
            isLost = true;
            return;
        }
        if (whole == 0) {
            cut = QByteArray(reinterpret_cast<const char*>(header), have);
            return;
        }
        cut.clear();
        const quint8 code = header[1] & 0x7F;
        lastPayload = whole - (code == 127 ? 10 : code == 126 ? 4 : 2);
        next += whole;
    }
}

} // namespace zorv::core::websocket
