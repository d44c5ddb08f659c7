#include "byte_pattern.h"

namespace zorv::test {

QByteArray patternOf(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qint64 at = 0; at < size; ++at) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[at] = char(x);
    }
    return bytes;
}

} // namespace zorv::test
