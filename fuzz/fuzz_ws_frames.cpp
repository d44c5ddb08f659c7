// The device's frames as a line reads them: the first byte picks the kind of line, whether it
// is closing and whether texts are accepted; the second how the bytes arrive (in pieces of
// that size, 0 meaning all at once), so that frames cut anywhere are met. Bytes read at once
// lie in a buffer of their own size, whose one frame is handed on in its memory; the last
// message is read again once the buffer is gone.
#include "core/net/websocket_frames.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

struct Quiet : zorv::core::websocket::FrameSink {
    qint64 delivered = 0;
    QByteArray last;
    bool held() const override { return false; }
    bool text(const QByteArray& t) override { return keep(t); }
    bool bytes(const QByteArray& b) override { return keep(b); }
    bool keep(const QByteArray& m)
    {
        last = m;
        return (delivered += m.size()) >= 0;
    }
    void pong(const QByteArray& p) override { delivered += p.size(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    using namespace zorv::core;
    const line::Kind kinds[] = {line::Kind::Ordinary, line::Kind::Server, line::Kind::Signalling,
                                line::Kind::WebConsole};
    websocket::FrameReader reader({kinds[data[0] % 4], 70000, 1 << 20, 2000, (data[0] & 0x20) ? 100 : 0});
    const bool closing = data[0] & 0x10;
    const qsizetype piece = data[1] == 0 ? qsizetype(size) : data[1];
    Quiet sink;
    QByteArray buffer;
    qsizetype at = 0;
    for (size_t from = 2; from < size; from += piece) {
        const auto* bytes = reinterpret_cast<const char*>(data + from);
        const qsizetype count = std::min<qsizetype>(piece, size - from);
        if (buffer.isEmpty())
            buffer = QByteArray(bytes, count);
        else
            buffer.append(bytes, count);
        const auto outcome =
            reader.read(buffer.constData(), buffer.size(), at, closing, closing, qint64(from), sink, &buffer);
        if (outcome != websocket::FrameReader::Outcome::More)
            break;
        if (at > buffer.size())
            __builtin_trap();
    }
    buffer = QByteArray();
    volatile qint64 sum = 0;
    for (const char c : sink.last)
        sum = sum + c;
    return 0;
}
