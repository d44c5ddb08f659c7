// The device's answer to the upgrade request: finding the head and checking it, for every
// kind of line, with and without an asked subprotocol. The first byte picks the kind.
#include "core/net/websocket_handshake.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    using zorv::core::line::Kind;
    const Kind kinds[] = {Kind::Ordinary, Kind::Server, Kind::Signalling, Kind::WebConsole};
    zorv::core::websocket::Asking asking;
    asking.kind = kinds[data[0] % 4];
    asking.key = "dGhlIHNhbXBsZSBub25jZQ==";
    if (data[0] & 0x10)
        asking.protocol = "janus-protocol";
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const auto search = zorv::core::websocket::findHead(bytes, qsizetype(size - 1));
    if (search.end > 0 && search.end <= qsizetype(size - 1))
        (void)zorv::core::websocket::checkAnswer(QByteArray(bytes, search.end), asking);
    // The checker also meets heads however they end.
    (void)zorv::core::websocket::checkAnswer(QByteArray(bytes, qsizetype(size - 1)), asking);
    return 0;
}
