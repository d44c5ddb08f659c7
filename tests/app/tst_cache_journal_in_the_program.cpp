// test-needs: keyring display
// The video diagnostics journal and the crash records in the running program, where another user
// (4242: the test runs as root, and that user's hand is a child dropped to it) may change a folder
// between the cache's root (~/.cache) and the Diagnostics folder: ~/.cache the user's link to
// that user's folder, or an ACL entry on ~/.cache; that user laid the journal as a link to the user's
// ~/.bashrc before the start. Then the program keeps nothing there, makes nothing there
// and writes through no link, starts and runs as usual, and About > Local reports names the folder
// and why. In an ordinary home the journal is kept, the user's alone, and a link at its older
// copy as it rotates, or at the journal itself, is not written through either.
#include "core/support/folder_acl.h"
#include "support/another_user.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace person;
using another_user::asAnother;
using another_user::own;
using another_user::quoted;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// Every name below the folder, as find lists them: what lies there, made by whom it may be.
QStringList everythingBelow(const QString& folder)
{
    QStringList names;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        names.append(walk.next().mid(folder.size()));
    names.sort();
    return names;
}

const QString usual = u"Crash summaries and video diagnostics stay on this PC. Nothing is uploaded automatically."_qs;

} // namespace

class CacheJournalInTheProgramTest : public QObject {
    Q_OBJECT

    // Below the system's temporary folder, where the other user reaches it.
    QTemporaryDir work{u"/tmp/tst_cache_journal-XXXXXX"_qs};

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("another user's hand can only be had by a test that runs as root");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
    }

    void theJournalWritesThroughNoLink_data()
    {
        QTest::addColumn<QString>("how");  // "link", "acl": the other user's hand; "" an ordinary home
        QTest::addColumn<QString>("laid"); // the journal's name laid as a link to ~/.bashrc, or none
        QTest::addColumn<QString>("said"); // %cache: ~/.cache as given; %other: the other user's folder
        const QString notKept = u"Crash summaries and the video diagnostics journal are not kept, as "
                                "%cache/zorv/Diagnostics is no folder for them: "_qs;
        QTest::newRow("~/.cache a link to the other user's folder, the journal their link to ~/.bashrc")
            << "link" << "video.jsonl" << notKept + u"%other/zorv/Diagnostics belongs to another user."_qs;
        QTest::newRow("an ACL entry on ~/.cache, the journal their link to ~/.bashrc")
            << "acl" << "video.jsonl" << notKept + u"%cache/zorv/Diagnostics belongs to another user."_qs;
        QTest::newRow("an ordinary home, a link at the older copy as the journal rotates")
            << "" << "video.jsonl.1" << usual;
        QTest::newRow("an ordinary home, a link at the journal")
            << "" << "video.jsonl"
            << u"The video diagnostics journal is not kept, as %cache/zorv/Diagnostics/video.jsonl could not be "
               "opened as a file of this user's own. Crash summaries stay on this PC. Nothing is uploaded "
               "automatically."_qs;
        QTest::newRow("an ordinary home keeps its journal") << "" << "" << usual;
    }
    void theJournalWritesThroughNoLink()
    {
        QFETCH(QString, how);
        QFETCH(QString, laid);
        QFETCH(QString, said);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        // A home others may enter, as many are, whose ~/.cache is the cache.
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), how == u"link");
        QVERIFY(made);
        const auto& [home, cache, other] = *made;
        if (how != u"link") {
            QVERIFY(QDir().mkpath(cache) && own(cache, 0, 0700));
        }
        if (how == u"acl")
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);

        // The user's files, and the link to one of them laid at the journal's name.
        const QString bashrc = rig.home() + u"/.bashrc"_qs;
        QVERIFY(write(bashrc, "alias ll='ls -l'\n# the user's own\n"));
        rig.change([](zorv::core::SettingsValues&) {});
        const QString settings = rig.settingsPath();
        const QByteArray bashrcBefore = contentOf(bashrc);
        QVERIFY(!contentOf(settings).isEmpty());
        const QString diagnostics = cache + u"/zorv/Diagnostics"_qs;
        QByteArray nearlyFull;
        if (!how.isEmpty()) {
            QVERIFY(asAnother(u"mkdir -p %1; ln -s %2 %1/%3"_qs.arg(quoted(diagnostics), quoted(bashrc), laid)));
        } else if (!laid.isEmpty()) {
            QVERIFY(QDir().mkpath(diagnostics));
            // The journal is as full as it may be, so that its first line moves it aside.
            nearlyFull = QByteArray(1048576 - 40, 'x') + '\n';
            if (laid == u"video.jsonl.1")
                QVERIFY(write(diagnostics + u"/video.jsonl"_qs, nearlyFull));
            QVERIFY(QFile::link(bashrc, diagnostics + u'/' + laid));
        }
        const QString laidBelow = how == u"link" ? other : cache;
        // The whole folder: neither the program nor a library it loads keeps anything there.
        const QStringList before = everythingBelow(laidBelow);

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        ProgramRig::type(*window, u"ctrl+comma"_qs);
        // The pointer stands where the row before pressed About: a press there goes unheard.
        leaveTheSpot();
        QVERIFY2(pressOn(reader, pid, exactly(u"About"_qs)), qPrintable(reader.trouble()));
        const QString words = QString(said).replace(u"%cache"_qs, cache).replace(u"%other"_qs, other);
        QVERIFY2(reader.waitFor(pid, exactly(words)), qPrintable(reader.trouble()));
        // The folder is offered to be opened only where the reports are kept.
        QCOMPARE(showing(reader, pid, exactly(u"Open folder"_qs)).has_value(), how.isEmpty());

        const QString journal = diagnostics + u"/video.jsonl"_qs;
        if (how.isEmpty()) {
            // This run's crash record, the user's alone, while it runs.
            const QStringList records = QDir(diagnostics).entryList({u"*.crash.txt"_qs}, QDir::Files);
            QCOMPARE(records.size(), 1);
            QCOMPARE(modeOf(diagnostics + u'/' + records.first()), mode_t(0600));
        }
        // The run's first events were told by now: none of them reached the user's files.
        QCOMPARE(contentOf(bashrc), bashrcBefore);
        QVERIFY2(!contentOf(settings).contains("\"event\""), contentOf(settings).right(300).constData());
        QCOMPARE(ProgramRig::quit(*program, *window), 0);

        // The user's files are as they were (the settings as the program saved them), and the
        // link laid still a link, written through by nothing.
        QCOMPARE(contentOf(bashrc), bashrcBefore);
        const QByteArray saved = contentOf(settings);
        QVERIFY2(QJsonDocument::fromJson(saved).isObject() && !saved.contains("\"event\""), saved.right(300).constData());
        if (!how.isEmpty()) {
            // Nothing was made or kept in a folder the other user may change.
            QCOMPARE(everythingBelow(laidBelow), before);
            QVERIFY(QFileInfo(diagnostics + u'/' + laid).isSymLink());
            return;
        }
        if (laid == u"video.jsonl") {
            QVERIFY(QFileInfo(journal).isSymLink());
            return;
        }
        // The journal is kept where the README says, the user's alone, and begins with this start.
        QCOMPARE(modeOf(journal), mode_t(0600));
        QVERIFY2(contentOf(journal).startsWith(R"({"event":"application_start")"), contentOf(journal).left(200).constData());
        if (laid == u"video.jsonl.1") {
            // The rotation put the full journal in the link's place, never following it.
            QVERIFY(!QFileInfo(journal + u".1"_qs).isSymLink());
            QVERIFY(contentOf(journal + u".1"_qs) == nearlyFull);
        }
    }
};

QTEST_MAIN(CacheJournalInTheProgramTest)
#include "tst_cache_journal_in_the_program.moc"
