#include "far_end.h"
#include "tests/build_paths.h"

#include <QJsonDocument>
#include <QtCore/qtestsupport_core.h>

FarEnd::FarEnd(const QString& role, const QString& profile, const QString& keys)
{
    start({QStringLiteral("node"),
           {zorv::test::sourcePath(u"/tests/peers/werift/peer.mjs"), role, profile, keys}});
}

FarEnd::FarEnd(const Program& program)
{
    start(program);
}

void FarEnd::start(const Program& program)
{
    process.setProgram(program.path);
    process.setArguments(program.arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    process.waitForStarted();
}

FarEnd::~FarEnd()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

void FarEnd::tell(const QJsonObject& message)
{
    process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    // Written at once, so a test may wait without the event loop afterwards.
    process.waitForBytesWritten();
}

void FarEnd::readLines()
{
    while (process.canReadLine())
        lines.append(QJsonDocument::fromJson(process.readLine()).object());
}

QJsonObject FarEnd::waitFor(const QString& key, int timeoutMs)
{
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
            readLines();
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].contains(key)) {
                    found = lines.takeAt(i);
                    taken.append(found);
                    return true;
                }
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

int FarEnd::count(const QString& key)
{
    readLines();
    int n = 0;
    for (const auto& l : lines + taken)
        n += l.contains(key);
    return n;
}

void FarEnd::passOver(const QString& key)
{
    readLines();
    for (qsizetype i = lines.size(); i-- > 0;)
        if (lines[i].contains(key))
            taken.append(lines.takeAt(i));
}

QByteArray withoutIceCredentials(const QByteArray& sdp)
{
    QByteArray kept;
    for (const QByteArray& line : sdp.split('\n'))
        if (!line.isEmpty() && !line.startsWith("a=ice-ufrag:") && !line.startsWith("a=ice-pwd:"))
            kept += line + '\n';
    return kept;
}
