// A folder the program keeps anything in is held as it was judged: what is missing of it is made
// for the user alone and judged as made, and its ACLs are read through the folder itself, so the
// judgement is the same with /proc and without it (a sandbox or a system that hides it). Every row
// runs as an ordinary user in a home below the system's folder of homes (0711).
#include "core/updates/held_folder.h"
#include "support/folder_acl.h"
#include "support/homes_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;
using zorv::test::HomesFolder;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool makeFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class HeldFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theJudgementNeedsNoProc_data()
    {
        QTest::addColumn<bool>("withoutProc");
        QTest::addColumn<QString>("laid"); // how the folder "f" in the home is laid out
        QTest::addColumn<QString>("why");  // %1: the folder; empty: held
        for (const bool withoutProc : {false, true}) {
            const char* where = withoutProc ? "without /proc" : "with /proc";
            QTest::addRow("a folder of the user's own, %s", where) << withoutProc << "private" << "";
            QTest::addRow("one made now, %s", where) << withoutProc << "missing" << "";
            QTest::addRow("a folder whose ACL lets another write, %s", where)
                << withoutProc << "access acl" << "others may write to %1";
            QTest::addRow("a folder whose default ACL lets another write, %s", where)
                << withoutProc << "default acl" << "others may write to what is made in %1";
            QTest::addRow("a folder whose default ACL lets another read, %s", where)
                << withoutProc << "default acl to read" << "";
            QTest::addRow("one made below a default ACL that lets another write, %s", where)
                << withoutProc << "made below default acl" << "others may write to what is made in %1";
            // Its ACLs cannot be read through it: said so, never taken.
            QTest::addRow("a folder of the user's own that it cannot read, %s", where)
                << withoutProc << "unreadable"
                << "%1 cannot be read, so who else may write to it cannot be told";
        }
    }
    void theJudgementNeedsNoProc()
    {
        QFETCH(bool, withoutProc);
        QFETCH(QString, laid);
        QFETCH(QString, why);
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere(withoutProc);
        QCOMPARE(QFileInfo::exists(u"/proc/self/fd"_qs), !withoutProc);
        // Another user than the one this row runs as.
        const QByteArray another = QByteArray::number(HomesFolder::user + 1);
        const auto entries = [&](const char* rights) -> QByteArray {
            return "u::rwx,u:" + another + ':' + rights + ",g::---,m::" + rights + ",o::---";
        };
        const QString home = QDir::homePath();
        const QString parent = home + u"/p"_qs;
        const QString folder = parent + u"/f"_qs;
        QVERIFY(makeFolder(parent, 0700));
        if (laid == u"made below default acl")
            QVERIFY(setAcl(parent, entries("rwx").constData(), true));
        else if (laid != u"missing")
            QVERIFY(makeFolder(folder, laid == u"unreadable" ? 0300 : 0700));
        if (laid == u"access acl")
            QVERIFY(setAcl(folder, entries("rwx").constData()));
        if (laid == u"default acl")
            QVERIFY(setAcl(folder, entries("rwx").constData(), true));
        if (laid == u"default acl to read")
            QVERIFY(setAcl(folder, entries("r-x").constData(), true));

        const HeldFolder held = holdFolder(folder);
        QCOMPARE(held.why(), why.isEmpty() ? QString() : why.arg(folder));
        QCOMPARE(held.isHeld(), why.isEmpty());
        // What is made is the user's alone whatever was judged of it after.
        if (laid == u"missing" || laid == u"made below default acl")
            QCOMPARE(modeOf(folder), mode_t(0700));
        // The judgement of a folder held already, through its descriptor alone.
        if (held.isHeld())
            QCOMPARE(whyNotTheUsersAlone(held.descriptor(), folder), QString());
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    // A new folder in a held one is made for the user alone, whatever the umask leaves, and judged
    // as made: one that takes another user's entry from the held folder's default ACL is refused
    // and goes again, so nothing is left of it. One made with its lock is locked on the very
    // folder held, against any other open of it; a refused one leaves no lock.
    void aNewFolderInAHeldOneIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("openUmask");
        QTest::addColumn<QString>("why"); // %1: the folder made; empty: made and kept
        QTest::addColumn<bool>("locked"); // made with its lock
        QTest::newRow("under umask 000") << true << "" << false;
        QTest::newRow("in a folder whose default ACL lets another write") << false << "others may write to what is made in %1"
                                                                          << false;
        QTest::newRow("locked, under umask 000") << true << "" << true;
        QTest::newRow("locked, in a folder whose default ACL lets another write")
            << false << "others may write to what is made in %1" << true;
    }
    void aNewFolderInAHeldOneIsTheUsersAlone()
    {
        QFETCH(bool, openUmask);
        QFETCH(QString, why);
        QFETCH(bool, locked);
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere();
        const QString parent = QDir::homePath() + u"/downloads"_qs;
        QVERIFY(makeFolder(parent, 0700));
        const HeldFolder held = holdFolder(parent);
        QVERIFY2(held.isHeld(), qPrintable(held.why()));
        // Laid after the folder was held and judged: the new folder takes it.
        if (!openUmask)
            QVERIFY(setAcl(parent, QByteArray("u::rwx,u:" + QByteArray::number(HomesFolder::user + 1)
                                              + ":rwx,g::---,m::rwx,o::---")
                                       .constData(),
                           true));
        const mode_t saved = ::umask(openUmask ? 0 : 022);
        int lock = -2;
        const HeldFolder made = locked ? makeUniqueFolderIn(held, u"update-"_qs, lock) : makeUniqueFolderIn(held, u"update-"_qs);
        ::umask(saved);
        const auto closing = qScopeGuard([lock] {
            if (lock >= 0)
                ::close(lock);
        });
        const QStringList left = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!why.isEmpty()) {
            QVERIFY(!made.isHeld());
            QCOMPARE(made.why(), why.arg(made.path()));
            QCOMPARE(left, QStringList());
            if (locked)
                QCOMPARE(lock, -1);
            return;
        }
        QVERIFY2(made.isHeld(), qPrintable(made.why()));
        QCOMPARE(left.size(), 1);
        QVERIFY(QRegularExpression(u"\\Aupdate-[A-Za-z0-9]{6}\\z"_qs).match(left.first()).hasMatch());
        QCOMPARE(made.path(), parent + u'/' + left.first());
        QCOMPARE(modeOf(made.path()), mode_t(0700));
        if (!locked)
            return;
        struct stat lockedOn {};
        struct stat heldOn {};
        QVERIFY(lock >= 0 && ::fstat(lock, &lockedOn) == 0 && ::fstat(made.descriptor(), &heldOn) == 0);
        QVERIFY(lockedOn.st_dev == heldOn.st_dev && lockedOn.st_ino == heldOn.st_ino);
        const int another = ::open(QFile::encodeName(made.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(another >= 0);
        const bool taken = ::flock(another, LOCK_EX | LOCK_NB) == 0;
        ::close(another);
        QVERIFY(!taken);
    }
};

QTEST_GUILESS_MAIN(HeldFolderTest)
#include "tst_held_folder.moc"
