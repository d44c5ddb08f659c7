// One picture answer of a Zorv server: its first four lines are the headers Content-Type,
// X-KVM-Signal, X-KVM-Still and X-KVM-Age, the rest is the body. Whatever they hold, a picture
// taken begins with a JPEG or PNG signature and keeps its bytes, and an age comes only with a
// still.
#include "core/server/wall_answers.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    QByteArray rest(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray headers[4];
    for (QByteArray& header : headers) {
        const qsizetype end = rest.indexOf('\n');
        header = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QByteArray() : rest.mid(end + 1);
    }
    using namespace zorv::core;
    zorv::base::Result<Snapshot> snapshot = snapshotOf(rest, headers[0], headers[1]);
    if (!snapshot)
        return 0;
    stillOf(*snapshot, headers[2], headers[3]);
    if (snapshot->picture != rest || !(rest.startsWith("\xff\xd8") || rest.startsWith("\x89PNG\r\n\x1a\n")))
        __builtin_trap();
    if (snapshot->age && (!snapshot->still || *snapshot->age < 0 || *snapshot->age > 999999999))
        __builtin_trap();
    return 0;
}
