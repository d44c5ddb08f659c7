#include "support/setup_packages.h"

#include "tests/build_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace setup_packages {

QMap<QString, QByteArray> files(const QByteArray& version, const QStringList& extra)
{
    QMap<QString, QByteArray> content{
        {QStringLiteral("zorv"),
         "#!/bin/sh\n# " + version + "\necho " + version + "\necho \"$@\" > \"$(dirname \"$0\")/started\"\n"},
        {QStringLiteral("zorv-devozid.installed"), "setup\n"},
        {QStringLiteral("zorv.svg"), "<svg><!-- " + version + " --></svg>"},
    };
    for (const QString& name : extra)
        content.insert(name, "more of " + version);
    return content;
}

void write(const QString& path, const QByteArray& bytes, bool runnable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(bytes);
    file.close();
    if (runnable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString tarball(const QString& work, const QByteArray& version, const QStringList& extra)
{
    const QString content = QDir(work).filePath(QStringLiteral("content-") + QString::fromLatin1(version));
    QDir(content).removeRecursively();
    const auto all = files(version, extra);
    for (auto file = all.begin(); file != all.end(); ++file)
        write(content + u'/' + file.key(), file.value(), file.key() == u"zorv");
    const QString made = QDir(work).filePath(QStringLiteral("zorv-") + QString::fromLatin1(version) + QStringLiteral("-setup.tar.gz"));
    QFile::remove(made);
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), made, QStringLiteral("-C"), content, QStringLiteral(".")});
    return tar.waitForFinished(20000) && tar.exitCode() == 0 ? made : QString();
}

Run runSetup(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(zorv::test::setupProgramPath(), arguments);
    Run run;
    if (!process.waitForFinished(40000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.code = process.exitCode();
    run.errors = process.readAllStandardError();
    return run;
}

QMap<QString, QByteArray> contentOf(const QString& folder)
{
    QMap<QString, QByteArray> content;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (name != u"zorv-devozid.setup-hold")
            content.insert(name, read(path));
    }
    return content;
}

} // namespace setup_packages
