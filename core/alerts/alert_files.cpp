#include "core/alerts/alert_files.h"

#include "core/store/save_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace zorv::core {

bool writeWholeFile(const QString& path, const QByteArray& bytes, Readers readers)
{
    return saveWhole(path, bytes, readers).ok();
}

QString utcTimeText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime utcTimeFrom(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
    if (!time.isValid() || time.date().year() < 0 || time.date().year() > 9999)
        return {};
    return time;
}

} // namespace zorv::core
