#include "support/update_releases.h"

#include "tests/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace update_releases {

namespace {

int run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace

QString tarball(const QString& work, const QString& releases, const QString& version)
{
    const QString files = QDir(work).filePath(QStringLiteral("files-") + version);
    QDir().mkpath(files);
    QFile::copy(releases + u'/' + version + QStringLiteral("/zorv"), files + QStringLiteral("/zorv"));
    // As a release ships it: without its line tables.
    if (run(QStringLiteral("strip"), {QStringLiteral("--strip-debug"), QStringLiteral("-o"), files + QStringLiteral("/zorv-setup"),
                                      zorv::test::setupProgramPath()})
        != 0)
        return {};
    QFile::copy(zorv::test::sourcePath(u"/qml/brand/mark.svg"), files + QStringLiteral("/zorv.svg"));
    QFile marker(files + QStringLiteral("/zorv-devozid.installed"));
    if (!marker.open(QIODevice::WriteOnly) || marker.write("setup\n") != 6)
        return {};
    marker.close();
    const QString made = QDir(work).filePath(QStringLiteral("zorv-") + version + QStringLiteral("-linux-x64-setup.tar.gz"));
    return run(QStringLiteral("tar"), {QStringLiteral("-I"), QStringLiteral("gzip -1"), QStringLiteral("-cf"), made,
                                       QStringLiteral("-C"), files, QStringLiteral(".")})
            == 0
        ? made
        : QString();
}

QString servedPath(const QString& tarball) { return QStringLiteral("/files/") + QFileInfo(tarball).fileName(); }

QByteArray feed(int port, const QString& releases, const QString& version, const QString& tarball)
{
    QByteArray document;
    const int signedIt = run(zorv::test::sourcePath(u"/tools/sign-feed"),
                             {QStringLiteral("--key"), releases + QStringLiteral("/feed.pem"), QStringLiteral("--version"), version,
                              QStringLiteral("--platform"), QStringLiteral("linux-x64-setup"), QStringLiteral("--file"), tarball,
                              QStringLiteral("--package"), QStringLiteral("https://localhost:%1").arg(port) + servedPath(tarball),
                              QStringLiteral("--notes"), QStringLiteral("Faster walls.")},
                             &document);
    return signedIt == 0 ? document.trimmed() : QByteArray();
}

} // namespace update_releases
