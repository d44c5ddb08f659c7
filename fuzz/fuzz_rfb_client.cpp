// A server's byte stream as the RFB client reads it, greeting to updates in every encoding.
// The first byte picks the client's options (bit 0 the 16-bit format, bit 1 a JPEG decoder,
// bit 2 VNC Authentication taken), the second the size of the pieces the bytes arrive in
// (0: all at once), so that every message is also met cut anywhere.
#include "base/error.h"
#include "base/result.h"
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/rfb_client.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    const std::size_t piece = data[1] ? data[1] : size;
    zorv::rfb::Options options;
    options.encodings = {7, 16, 5, 1, 0, -223, -24};
    options.plainOnly = (choice & 1) ? 1 : 0;
    options.securityTypes = (choice & 4) ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{1};
    if (choice & 2) {
        auto pixels = std::make_shared<zorv::core::JpegPixels>();
        options.jpeg = [pixels](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
            return pixels->decodeInto(bytes, w, h, into, pitch);
        };
    }
    std::int64_t clock = 0;
    options.now = [&clock] { return clock; };
    options.cpu = [&clock] { return clock; };
    zorv::rfb::Client client(std::move(options));
    for (std::size_t at = 2; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        clock += 7;
        if (client.feed(data + at, n, clock))
            break;
        if (auto challenge = client.challenge()) {
            if (client.answerChallenge(challenge->data(), 16, clock))
                break;
        }
        client.takeOutput();
        client.takeChanges();
        client.budgetWait();
    }
    return 0;
}
