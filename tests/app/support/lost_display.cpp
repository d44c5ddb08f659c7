#include "support/lost_display.h"

#include <QDir>
#include <QFile>

std::optional<QString> startOwnDisplay(QProcess& server)
{
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QByteArray said;
    while (!said.contains('\n') && server.waitForReadyRead(20000))
        said += server.readAllStandardOutput();
    if (!said.contains('\n'))
        return std::nullopt;
    return u':' + QString::fromLatin1(said.trimmed());
}

QStringList crashOutcomesIn(const QString& folder)
{
    QStringList outcomes;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.crash.txt")}, QDir::Files)) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("outcome="))
                outcomes.append(QString::fromLatin1(line.mid(8)));
    }
    return outcomes;
}
