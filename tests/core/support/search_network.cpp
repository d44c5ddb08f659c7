#include "search_network.h"

#include <QList>
#include <QProcess>

namespace zorv::test {

QString ipFailure(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ip ") + arguments.join(u' ') + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

QString ipStepsFailure(const QList<QStringList>& steps)
{
    for (const QStringList& step : steps) {
        const QString failed = ipFailure(step);
        if (!failed.isEmpty())
            return failed;
    }
    return {};
}

QString buildSearchNetwork()
{
    const QList<QStringList> steps{
        {"link", "set", "lo", "up"},
        {"link", "add", "zv0", "type", "veth", "peer", "name", "zv1"},
        {"addr", "add", "10.77.0.1/24", "dev", "zv0"},
        {"addr", "add", "10.77.0.10/32", "dev", "zv1"},
        {"addr", "add", "10.77.0.11/32", "dev", "zv1"},
        {"addr", "add", "10.77.0.12/32", "dev", "zv1"},
        {"link", "set", "zv0", "up"},
        {"link", "set", "zv1", "up"},
    };
    return ipStepsFailure(steps);
}

} // namespace zorv::test
