// A device's answer to a streamed request: the status line, headers and body by length, by
// chunks or to the end of the connection. The first byte picks the body limit and how the
// rest is cut into pieces, as a connection hands them over.
#include "core/net/http_response_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qint64 limits[] = {0, 16, 4096, 2097152};
    zorv::core::http::ResponseReader reader(limits[data[0] & 3]);
    const qsizetype step = qsizetype(data[0] >> 2) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    using Outcome = zorv::core::http::ResponseReader::Outcome;
    for (qsizetype at = 0; at < length && reader.outcome() == Outcome::More; at += step)
        reader.take(bytes + at, std::min(step, length - at));
    if (reader.outcome() == Outcome::More)
        reader.ended();
    if (reader.outcome() == Outcome::Whole) {
        const auto& response = reader.response();
        (void)response.header("Content-Type");
        if (response.status < 200 || response.status > 599 || response.body.size() > limits[data[0] & 3])
            __builtin_trap();
    }
    return 0;
}
