#include "ui/ownwall/whole_files.h"

#include "base/error.h"
#include "base/wipe.h"
#include "core/store/save_file.h"

#include <QCoreApplication>
#include <QFile>

namespace zorv::ui {

base::Result<QByteArray> readWholeFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return base::Error(QStringLiteral("unreadable"),
                           QCoreApplication::translate("Files", "The file could not be read: %1").arg(file.errorString()));
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        base::wipe(bytes);
        return base::Error(QStringLiteral("too_large"),
                           QCoreApplication::translate("Files", "The file is larger than anything Zorv writes."));
    }
    return bytes;
}

base::Result<void> writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const auto saved = core::saveWhole(path, bytes);
    if (!saved)
        return base::Error(QStringLiteral("unwritten"), QCoreApplication::translate("Files", "The file could not be written: %1")
                                                            .arg(saved.error().messageText()));
    return {};
}

} // namespace zorv::ui
