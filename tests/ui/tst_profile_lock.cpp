#include "ui/profile_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using zorv::ui::ProfileLock;

class ProfileLockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondHolderIsToldTheProgramRunsElsewhere()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deep/er/settings.json.running"));
        {
            ProfileLock first(path);
            QVERIFY(first.held());
            QVERIFY(first.problem().isEmpty());
            QVERIFY(QFile::exists(path));

            ProfileLock second(path);
            QVERIFY(!second.held());
            QVERIFY(second.heldElsewhere());
            QVERIFY(second.problem().startsWith(QStringLiteral("Zorv is already running for this account")));
        }
        ProfileLock again(path);
        QVERIFY(again.held());
        QVERIFY(QFile::exists(path));
    }

    void aReadOnlyLockFileStillLocks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json.running"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        ProfileLock lock(path);
        QVERIFY(lock.held());
    }

    void aHolderThatDiedLeavesTheLockFree()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json.running"));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            ProfileLock lock(path);
            const char word = lock.held() ? 'y' : 'n';
            (void)::write(ready[1], &word, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char word = 0;
        QCOMPARE(::read(ready[0], &word, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(word, 'y');
        {
            ProfileLock whileItRuns(path);
            QVERIFY(whileItRuns.heldElsewhere());
        }
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ProfileLock afterwards(path);
        QVERIFY(afterwards.held());
    }

    void aFolderThatCannotBeMadeIsNamedInTheProblem()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath(QStringLiteral("file/settings.json.running"));
        ProfileLock lock(path);
        QVERIFY(!lock.held());
        QVERIFY(!lock.heldElsewhere());
        QVERIFY(lock.problem().startsWith(QStringLiteral("Zorv cannot start")));
        QVERIFY(lock.problem().contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("file")))));
    }
};

QTEST_GUILESS_MAIN(ProfileLockTest)
#include "tst_profile_lock.moc"
