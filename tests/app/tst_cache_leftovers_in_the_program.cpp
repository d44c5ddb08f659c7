// test-needs: keyring display
// What earlier updates left in the cache goes at the start of the running program only where
// no other user may change the cache (4242: the test runs as root, and that user's hand is a
// child dropped to it). Where that user may, by an ACL entry on ~/.cache or with ~/.cache the
// user's link to that user's folder, and has laid leftovers of its own (with a link into the
// user's profile among them) beside the user's own, nothing at all is removed there, the user's
// profile stays as it was, and the program starts with the user's wall as always. In an
// ordinary home the user's own leftovers go.
#include "core/support/entries_below.h"
#include "core/support/folder_acl.h"
#include "support/another_user.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace person;
using another_user::own;
using another_user::quoted;

class CacheLeftoversInTheProgramTest : public QObject {
    Q_OBJECT

    // Below the system's temporary folder, where the other user reaches it.
    QTemporaryDir work{u"/tmp/tst_cache_leftovers-XXXXXX"_qs};

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("another user's hand can only be had by a test that runs as root");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
    }

    void onlyACacheOfTheUsersOwnLosesItsLeftovers_data()
    {
        QTest::addColumn<QString>("how"); // "acl", "link" or "ordinary"
        QTest::newRow("an ACL entry on ~/.cache") << "acl";
        QTest::newRow("~/.cache a link to the other user's folder") << "link";
        QTest::newRow("an ordinary home") << "ordinary";
    }
    void onlyACacheOfTheUsersOwnLosesItsLeftovers()
    {
        QFETCH(QString, how);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        rig.holdDevices(ProgramRig::devices(2));
        const QString profile = QFileInfo(rig.settingsPath()).absolutePath();
        QVERIFY(setup_packages::read(rig.settingsPath()).contains("\"KVM 2\""));

        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        QVERIFY(own(place.path(), 0, 0755));
        const QString home = place.filePath(u"home"_qs);
        const QString cache = home + u"/.cache"_qs;
        QVERIFY(QDir().mkpath(home) && own(home, 0, 0755));
        if (how == u"link") {
            const QString other = place.filePath(u"other"_qs);
            QVERIFY(QDir().mkpath(other) && own(other, another_user::uid, 0777));
            QVERIFY(QFile::link(other, cache));
        } else {
            QVERIFY(QDir().mkpath(cache) && own(cache, 0, 0700));
        }
        if (how == u"acl")
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);
        const QString downloads = cache + u"/zorv/Downloads"_qs;
        if (how != u"ordinary") {
            // The other user's Downloads, with leftovers of its own, old, one of them leading into
            // the user's profile.
            QVERIFY(another_user::asAnother(
                u"mkdir -m 777 -p %1/setup-temp-AAAAAA/d %1/update-BBBBBB; touch %1/setup-temp-AAAAAA/d/settings.json "
                 "%1/setup-temp-AAAAAA/d/a %1/update-BBBBBB/zorv-setup.tar.gz; ln -s %2 %1/setup-temp-AAAAAA/p; "
                 "chmod 777 %3/zorv"_qs
                    .arg(quoted(downloads), quoted(profile), quoted(cache))));
        }
        // The user's own leftovers, as a download killed half-way and a setup program that ended
        // leave them.
        setup_packages::write(downloads + u"/update-CCCCCC/zorv-setup.tar.gz"_qs, "the first half of a package");
        setup_packages::write(downloads + u"/setup-temp-DDDDDD/zorv-setup"_qs, "a setup program killed at work");
        const QStringList cacheBefore = entriesBelow(downloads);

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [first, window, reader, pid] = shown;
        // The user's wall, as always.
        QVERIFY2(waitUntil([&] { return cardNamed(reader, pid, u"KVM 2"_qs).has_value(); }, 20000),
                 qPrintable(reader.trouble()));
        QVERIFY(cardNamed(reader, pid, u"KVM 1"_qs));
        QVERIFY(ProgramRig::quit(*first, *window));

        // The program writes its settings anew as it goes: they are there, with the wall.
        const QByteArray after = setup_packages::read(rig.settingsPath());
        QVERIFY(after.contains("\"KVM 1\"") && after.contains("\"KVM 2\""));
        if (how == u"ordinary") {
            QCOMPARE(QDir(downloads).entryList({u"update-*"_qs, u"setup-temp-*"_qs}, QDir::Dirs), QStringList());
            return;
        }
        // Nothing went from a folder the other user may change: neither theirs nor the user's own.
        QCOMPARE(entriesBelow(downloads), cacheBefore);
    }
};

QTEST_MAIN(CacheLeftoversInTheProgramTest)
#include "tst_cache_leftovers_in_the_program.moc"
