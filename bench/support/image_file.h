// An image file for the upload benchmarks: bytes that change all along (nothing a line or a
// disk could shorten), written once and flushed to the disk.
#pragma once

#include <QFile>
#include <QString>

#include <unistd.h>

namespace zorv::bench {

// Writes `size` bytes (a multiple of 4 MiB) of a xorshift sequence to `path`; false when the
// file could not be written whole.
inline bool writeImageFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4194304, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (char& byte : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = char(x);
        }
        if (file.write(block) != block.size())
            return false;
    }
    // On the disk before the first upload, so that the system writing it back does not fall
    // on some uploads and not on others.
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace zorv::bench
