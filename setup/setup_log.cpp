#include "setup/setup_log.h"

#include <QDateTime>

#include <cstdio>

namespace zorv::setup {

SetupLog::SetupLog(const QString& path)
{
    if (path.isEmpty())
        return;
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "zorv-setup: the log %s cannot be written\n", qPrintable(path));
}

void SetupLog::say(const QString& line)
{
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + ' ' + line.toUtf8() + '\n';
    if (file.isOpen()) {
        file.write(text);
        file.flush();
    } else {
        std::fputs(text.constData(), stderr);
    }
}

int SetupLog::result(int code, const QString& text)
{
    say(QStringLiteral("Zorv-RESULT: %1 %2").arg(code).arg(text));
    return code;
}

} // namespace zorv::setup
