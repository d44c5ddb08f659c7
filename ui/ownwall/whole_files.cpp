#include "ui/ownwall/whole_files.h"

#include "base/error.h"
#include "base/wipe.h"
#include "core/store/save_file.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace zorv::ui {

base::Result<QByteArray> readWholeFile(const QString& path, qint64 limit)
{
    QFile file(path);
    // Unbuffered: the file may hold passwords as they are, and a buffer of the device's own
    // would keep a copy that nobody zeroes.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return base::Error(QStringLiteral("unreadable"),
                           QCoreApplication::translate("Files", "The file could not be read: %1").arg(file.errorString()));
    // A block of the file's size rather than of the largest file's each time; read again whole
    // when the file grew meanwhile.
    const qint64 expected = std::min(std::max<qint64>(file.size(), 0), limit);
    QByteArray bytes = file.read(expected + 1);
    if (bytes.size() > expected && bytes.size() <= limit) {
        base::wipe(bytes);
        bytes = QByteArray();
        if (!file.seek(0))
            return base::Error(QStringLiteral("unreadable"),
                               QCoreApplication::translate("Files", "The file could not be read: %1").arg(file.errorString()));
        bytes = file.read(limit + 1);
    }
    if (bytes.size() > limit) {
        base::wipe(bytes);
        return base::Error(QStringLiteral("too_large"),
                           QCoreApplication::translate("Files", "The file is larger than anything Zorv writes."));
    }
    return bytes;
}

base::Result<void> writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const auto saved = core::saveWhole(path, bytes, core::Readers::asTheFileHad);
    if (!saved)
        return base::Error(QStringLiteral("unwritten"), QCoreApplication::translate("Files", "The file could not be written: %1")
                                                            .arg(saved.error().messageText()));
    return {};
}

} // namespace zorv::ui
