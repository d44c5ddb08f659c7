// A server's byte stream as the RFB client reads it, greeting to updates in every encoding.
// The first byte picks the client's options (bit 0 the 16-bit format, bit 1 a JPEG decoder,
// bit 2 VNC Authentication taken), the second the size of the pieces the bytes arrive in
// (0: all at once), so that every message is also met cut anywhere.
#include "base/error.h"
#include "base/result.h"
#include "core/rfb/rfb_client.h"

#include "fuzz_rfb_options.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    const std::size_t piece = data[1] ? data[1] : size;
    zorv::rfb::Options options = zorv::fuzz::rfbOptions(choice);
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
