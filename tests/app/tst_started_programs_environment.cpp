// What the programs the program starts are given: the environment the program was started with,
// byte for byte, less its own words, never the words it sets for its own libraries (where they
// keep their caches, which helper GStreamer runs, how Qt Quick fills its atlas). Each road to the
// desktop's opener and to the setup program, and each start of the program anew, in an ordinary
// home, in a refused cache with the user's runtime folder and without one; each row runs as an
// ordinary user (the test runs as root, and the row again in a child dropped to that user).
#include "app/library_caches.h"
#include "app/setup_checks.h"
#include "app/unfinished_update.h"
#include "core/support/feed_signer.h"
#include "core/support/homes_folder.h"
#include "core/support/update_rig.h"
#include "core/updates/setup_marks.h"
#include "platform/browser_opener.h"
#include "platform/started_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <unistd.h>

using zorv::test::HomesFolder;

namespace {

const char* const againArgument = "--start-again-as-the-program";

// Written by a stand-in as it starts: the environment it was given, as the kernel keeps it.
QString seenPath(const QString& name) { return QDir::homePath() + QStringLiteral("/seen-") + name; }

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries of an environment as /proc keeps it ("NAME=value", each ended by a zero byte),
// sorted: the same set whatever the order a start laid them in.
QByteArrayList entriesOf(const QByteArray& block)
{
    QByteArrayList entries = block.split('\0');
    if (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    std::sort(entries.begin(), entries.end());
    return entries;
}

// This process's environment as it was started, as the kernel keeps it.
QByteArrayList givenToThisProcess() { return entriesOf(contentOf(QStringLiteral("/proc/self/environ"))); }

bool writeProgram(const QString& path, const QByteArray& body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("#!/bin/sh\n" + body + '\n') > 0
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A stand-in that writes down what it was given, by name (a script started from its descriptor
// is read as /dev/fd/N, whatever its name), and ends well.
QByteArray tellingAs(const QString& name)
{
    const QByteArray seen = "\"$HOME/seen-" + name.toUtf8() + '"';
    return "cat /proc/$$/environ > " + seen + ".part && mv " + seen + ".part " + seen;
}

// The words the start sets in its own environment after its libraries' caches: Qt Quick's atlas,
// as the program sizes it.
void setTheStartsOwnWords()
{
    qputenv("QSG_ATLAS_WIDTH", "1024");
    qputenv("QSG_ATLAS_HEIGHT", "512");
}

// The program after an update was ended: started with the environment given, it keeps its
// libraries' caches (cache root and runtime folder given), sets its words, and the program in the
// folder takes its place.
int startAgainAsTheProgram(char** argv)
{
    const zorv::ui::LibraryCaches caches =
        zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(QString::fromLocal8Bit(argv[3])),
                                              QString::fromLocal8Bit(argv[4]));
    setTheStartsOwnWords();
    zorv::ui::startAgain(QString::fromLocal8Bit(argv[2]));
    return 1;
}

} // namespace

class StartedProgramsEnvironmentTest : public QObject {
    Q_OBJECT

    zorv::test::FeedSigner signer;
    zorv::test::UpdateFake fake;
    QByteArray package = zorv::test::packageBytes();
    // The desktop's stand-in opener, first on PATH: where the user reaches it.
    QTemporaryDir openers{QStringLiteral("/tmp/tst_started_programs-XXXXXX")};

    // An updater of a setup copy whose folder holds the stand-in setup program, with a verified
    // download of 0.3.0.
    void readyToInstall(zorv::test::UpdateRig& rig)
    {
        const QString app = rig.home.filePath(u"app"_qs);
        QVERIFY(QDir().mkpath(app));
        QFile marker(app + u"/zorv-devozid.installed"_qs);
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("setup\n") == 6);
        marker.close();
        QVERIFY(writeProgram(app + u"/zorv-setup"_qs, tellingAs(u"update setup"_qs)));
        QVERIFY(QFile::setPermissions(app + u"/zorv-setup"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(fake.serve(u"/files/zorv-0.3.0-linux-x64-setup.tar.gz"_qs, package));
        QVERIFY(fake.publish(zorv::test::setupFeedName,
                             signer.document(zorv::test::releasePayload(
                                 u"0.3.0"_qs, fake.url(u"/files/zorv-0.3.0-linux-x64-setup.tar.gz"_qs).toString(), package))));
        rig.make(fake, rig.source(fake, u"0.2.0"_qs, signer.publicKey(), app));
        rig.updates->check();
        zorv::test::waitFor(*rig.updates, zorv::core::Updates::State::offered);
        rig.updates->download();
        zorv::test::waitFor(*rig.updates, zorv::core::Updates::State::ready);
    }

private Q_SLOTS:
    void initTestCase()
    {
        zorv::test::trustTestRoot();
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    }

    void eachStartIsGivenTheEnvironmentTheProgramWasGiven_data()
    {
        QTest::addColumn<QString>("road"); // how the program starts it
        QTest::addColumn<QString>("home"); // "ordinary"; "refused": the cache others may write to; "refused, no runtime"
        const QList<std::pair<const char*, const char*>> roads{
            {"a machine's console in the browser", "browser"},
            {"a folder opened on the desktop", "folder"},
            {"the setup of an update", "update setup"},
            {"the setup ending an unfinished update", "ending setup"},
            {"the program anew after a setup", "anew"},
            {"the program in its folder after an update was ended", "again"},
        };
        const QList<std::pair<const char*, const char*>> homes{
            {"an ordinary home", "ordinary"},
            {"a refused cache with the runtime folder", "refused"},
            {"a refused cache and no runtime folder", "refused, no runtime"},
        };
        for (const auto& [road, roadWord] : roads)
            for (const auto& [home, homeWord] : homes)
                QTest::newRow(qPrintable(u"%1, %2"_qs.arg(QLatin1String(road), QLatin1String(home))))
                    << QString::fromLatin1(roadWord) << QString::fromLatin1(homeWord);
    }
    void eachStartIsGivenTheEnvironmentTheProgramWasGiven()
    {
        QFETCH(QString, road);
        QFETCH(QString, home);
        if (!HomesFolder::inTheUsersRun()) {
            // The opener first on PATH, and values a start could bend: all of them given as they are.
            QVERIFY(openers.isValid() && QFile::setPermissions(openers.path(), QFile::ReadOwner | QFile::WriteOwner
                                                                                   | QFile::ExeOwner | QFile::ExeGroup
                                                                                   | QFile::ExeOther | QFile::ReadOther));
            QVERIFY(writeProgram(openers.filePath(u"xdg-open"_qs), tellingAs(u"xdg-open"_qs)));
            const QByteArray path = qgetenv("PATH");
            const auto putBack = qScopeGuard([&path] {
                qputenv("PATH", path);
                for (const char* name : {"ZORV_TEST_LINES", "ZORV_TEST_EMPTY", "ZORV_TEST_EQUALS"})
                    qunsetenv(name);
            });
            qputenv("PATH", QFile::encodeName(openers.path()) + ':' + path);
            qputenv("ZORV_TEST_LINES", "a line\nanother 'quoted' \"one\" and ünïcode");
            qputenv("ZORV_TEST_EMPTY", "");
            qputenv("ZORV_TEST_EQUALS", "a=b=c");
            return HomesFolder::runTheRowThere();
        }
        // Here as that user, in that home, as the program: it kept what it was given as main began.
        const QByteArrayList given = givenToThisProcess();
        QVERIFY(given.contains("ZORV_TEST_EQUALS=a=b=c"));
        QTemporaryDir place;
        QString root = qEnvironmentVariable("XDG_CACHE_HOME");
        const QString runtime = home == u"refused, no runtime" ? QString() : qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (home != u"ordinary") {
            root = place.filePath(u"cache"_qs);
            QVERIFY(QDir().mkdir(root) && QFile::setPermissions(root, QFile::Permissions(0x7777)));
        }
        const auto seen = [&road] {
            const QString who = road == u"browser" || road == u"folder" ? u"xdg-open"_qs
                : road == u"again" ? u"zorv"_qs : road;
            return contentOf(seenPath(who));
        };
        QByteArrayList expected = given;

        std::optional<zorv::ui::LibraryCaches> caches;
        if (road != u"again") {
            caches.emplace(zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), runtime));
            setTheStartsOwnWords();
            // The program's own environment holds the words for its libraries now.
            QCOMPARE(qEnvironmentVariableIsSet("GST_REGISTRY_1_0"), home != u"ordinary");
            QVERIFY(qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH"));
        }
        std::optional<zorv::test::UpdateRig> rig;
        if (road == u"browser") {
            QObject context;
            std::optional<bool> told;
            zorv::platform::openInBrowser(QUrl(u"https://kvm.lan/console"_qs), &context, [&told](bool opened) {
                told = opened;
            });
            QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 10000);
            QVERIFY(*told);
        } else if (road == u"folder") {
            QVERIFY(zorv::platform::openOnItsOwn(QUrl::fromLocalFile(QDir::homePath())));
        } else if (road == u"update setup") {
            rig.emplace();
            readyToInstall(*rig);
            QVERIFY2(rig->updates->install(), qPrintable(rig->updates->problem()));
        } else if (road == u"ending setup") {
            const QString folder = place.filePath(u"app"_qs);
            QVERIFY(QDir().mkdir(folder) && writeProgram(folder + u"/zorv-setup"_qs, tellingAs(road)));
            QCOMPARE(zorv::ui::endWithSetup(folder, 20000), QString());
        } else if (road == u"anew") {
            QVERIFY(zorv::ui::startAnew());
            // Knowing it comes after a setup program.
            expected.append(QByteArray(zorv::core::afterSetupVariable) + "=1");
        } else if (road == u"again") {
            // Started as the program is, with what this process was given.
            const QString folder = place.filePath(u"app"_qs);
            QVERIFY(QDir().mkdir(folder) && writeProgram(folder + u"/zorv"_qs, tellingAs(u"zorv"_qs)));
            QProcess program;
            program.setProcessEnvironment(zorv::platform::startingProcessEnvironment());
            program.start(QCoreApplication::applicationFilePath(), {QLatin1String(againArgument), folder, root, runtime});
            QVERIFY(program.waitForFinished(20000));
            QCOMPARE(program.exitCode(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!seen().isEmpty(), 20000);
        QByteArrayList got = entriesOf(seen());
        if (road == u"update setup") {
            // The setup program's temporary folder is its own, in the Downloads cache.
            const QByteArrayList temporary = [&got] {
                QByteArrayList named;
                for (const QByteArray& entry : got)
                    if (entry.startsWith("TMPDIR=") || entry.startsWith("TEMP=") || entry.startsWith("TMP="))
                        named.append(entry);
                return named;
            }();
            QCOMPARE(temporary.size(), 3);
            const QByteArray folder = temporary.first().mid(temporary.first().indexOf('=') + 1);
            QVERIFY2(folder.contains("/setup-temp-"), folder.constData());
            expected.removeIf([](const QByteArray& entry) {
                return entry.startsWith("TMPDIR=") || entry.startsWith("TEMP=") || entry.startsWith("TMP=");
            });
            for (const char* name : {"TMPDIR=", "TEMP=", "TMP="})
                expected.append(name + folder);
        }
        std::sort(expected.begin(), expected.end());
        // What differs, by name, for the failure's words.
        QByteArrayList differing;
        for (const QByteArray& entry : got)
            if (!expected.contains(entry))
                differing.append("+" + entry.left(entry.indexOf('=')));
        for (const QByteArray& entry : expected)
            if (!got.contains(entry))
                differing.append("-" + entry.left(entry.indexOf('=')));
        QVERIFY2(got == expected, differing.join(' ').constData());
    }
};

int main(int argc, char** argv)
{
    // As the program's start does, before anything is set for the libraries.
    zorv::platform::keepStartingEnvironment({zorv::core::setupProcessVariable});
    // The program started anew: it writes down what it was given.
    if (argc == 1 && qEnvironmentVariableIsSet(zorv::core::afterSetupVariable)) {
        QFile seen(seenPath(QStringLiteral("anew")) + QStringLiteral(".part"));
        if (!seen.open(QIODevice::WriteOnly) || seen.write(contentOf(QStringLiteral("/proc/self/environ"))) < 0)
            return 1;
        seen.close();
        return QFile::rename(seen.fileName(), seenPath(QStringLiteral("anew"))) ? 0 : 1;
    }
    if (argc == 5 && qstrcmp(argv[1], againArgument) == 0)
        return startAgainAsTheProgram(argv);
    // The box of the setup at work shows on no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartedProgramsEnvironmentTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_started_programs_environment.moc"
