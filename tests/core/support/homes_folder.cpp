#include "homes_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace zorv::test {

namespace {

constexpr char runMark[] = "ZORV_TEST_USERS_RUN";
const QStringList homeFolders{QStringLiteral("tmp"), QStringLiteral("config"), QStringLiteral("data"),
                              QStringLiteral("cache"), QStringLiteral("state"), QStringLiteral("run")};

bool give(const QString& path, uid_t owner, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), owner, owner) == 0 && ::chmod(native.constData(), mode) == 0;
}

} // namespace

bool HomesFolder::inTheUsersRun() { return ::geteuid() == user && qEnvironmentVariableIsSet(runMark); }

HomesFolder::HomesFolder()
{
    if (::geteuid() != 0 || !homes.isValid() || !give(homes.path(), 0, 0711) || !QDir().mkpath(home())
        || !give(home(), user, 0700))
        return;
    for (const QString& name : homeFolders)
        if (!QDir(home()).mkpath(name) || !give(home() + u'/' + name, user, 0700))
            return;
    laid = true;
}

bool HomesFolder::Run::passed() const
{
    const QString function = row.section(u':', 0, 0);
    const QString tag = row.section(u':', 1);
    const QByteArray passing = ("::" + function + u'(' + tag + u')').toLocal8Bit();
    if (code != 0 || output.contains("SKIP   : "))
        return false;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("PASS   : ") && line.endsWith(passing))
            return true;
    return false;
}

HomesFolder::Run HomesFolder::runTheRowAsTheUser(bool withoutProc, bool noexecRuntime) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(runMark), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("TMPDIR"), home() + QStringLiteral("/tmp"));
    for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                       std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"},
                                       std::pair{"XDG_RUNTIME_DIR", "run"}})
        environment.insert(QLatin1String(name), home() + u'/' + QLatin1String(folder));
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        row += u':' + QString::fromLocal8Bit(tag);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(home());
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList asTheUser{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user),
                                QStringLiteral("--regid=%1").arg(user), QStringLiteral("--clear-groups"),
                                QCoreApplication::applicationFilePath(), row};
    QStringList mounts;
    if (withoutProc)
        mounts.append(QStringLiteral("mount -t tmpfs -o ro none /proc"));
    if (noexecRuntime)
        mounts.append(QStringLiteral("mount -t tmpfs -o noexec,nosuid,nodev,mode=0700,uid=%1,gid=%1 none '%2/run'")
                          .arg(user)
                          .arg(home()));
    if (!mounts.isEmpty())
        child.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                           QStringLiteral("private"), QStringLiteral("sh"),
                                                           QStringLiteral("-c"),
                                                           mounts.join(u" && "_qs) + QStringLiteral(" && exec \"$@\""),
                                                           QStringLiteral("sh")}
                                                   + asTheUser);
    else
        child.start(asTheUser.first(), asTheUser.mid(1));
    Run run;
    run.row = row;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    } else if (child.exitStatus() == QProcess::NormalExit) {
        run.code = child.exitCode();
    }
    run.output = child.readAll();
    return run;
}

void HomesFolder::runTheRowThere(bool withoutProc, bool noexecRuntime)
{
    const HomesFolder homes;
    if (!homes.made())
        QSKIP("a folder of homes and another user's home in it can only be made by a test that runs as root");
    const Run run = homes.runTheRowAsTheUser(withoutProc, noexecRuntime);
    QVERIFY2(run.passed(), run.output.constData());
}

} // namespace zorv::test
