#include "own_namespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace zorv::test {

QString runInANamespace(const char* insideWord, const QString& function)
{
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideWord), QStringLiteral("1"));
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
        {"--user", "--map-root-user", "--net", "--", QCoreApplication::applicationFilePath(), function});
    if (!inside.waitForStarted(10000))
        return QStringLiteral("skip: the unshare command is missing");
    if (!inside.waitForFinished(120000))
        return QStringLiteral("the copy inside the namespaces did not end");
    const QString said = QString::fromLocal8Bit(inside.readAll());
    if (inside.exitCode() != 0 && said.startsWith(u"unshare:"))
        return QStringLiteral("skip: this machine refuses user and network namespaces (") + said.trimmed() + u')';
    if (inside.exitStatus() != QProcess::NormalExit || inside.exitCode() != 0)
        return said.isEmpty() ? QStringLiteral("the copy inside the namespaces failed") : said;
    return {};
}

} // namespace zorv::test
