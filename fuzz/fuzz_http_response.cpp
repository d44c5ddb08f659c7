// A device's answer to a streamed request: the status line, headers and body by length, by
// chunks or to the end of the connection. The first byte picks the body limit and how the
// rest is cut into pieces, as a connection hands them over. A whole answer is then read as
// the post line's callers read it: its type, reason, wanted headers and cookies.
#include "core/net/http_post_reply.h"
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
        const auto reply = zorv::core::http::postLineReplyOf(response, {"ETag", "Location", "Retry-After"});
        if (reply.status != response.status || reply.body != response.body || reply.reason.size() > 1024
            || reply.type.contains(';') || reply.type != reply.type.toLower() || reply.asSent.size() > 3)
            __builtin_trap();
        if (response.http10 && !response.header("Connection").toLower().contains("keep-alive") && !reply.closes)
            __builtin_trap();
    }
    return 0;
}
