#include "core/journal/video_diagnostics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using zorv::core::VideoDiagnostics;
using Field = VideoDiagnostics::Field;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QString& path)
{
    QList<QByteArray> lines = contentOf(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class VideoDiagnosticsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString path;

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("diagnostics/video.jsonl"));
        QFile::remove(path);
        if (!QFileInfo(path + QStringLiteral(".1")).isSymLink())
            QDir(path + QStringLiteral(".1")).removeRecursively();
        QFile::remove(path + QStringLiteral(".1"));
    }

    void writesOneCompactLinePerEvent()
    {
        {
            VideoDiagnostics journal(path, 1048576);
            VideoDiagnostics::record("live_requested",
                                     {{"has_source", 0}, {"enabled", 1}, {"has_machine", 1}});
            VideoDiagnostics::record(
                "repeats",
                {{"b", -1}, {"a", std::numeric_limits<qint64>::min()}, {"b", 7},
                 {"c", std::numeric_limits<qint64>::max()}});
            VideoDiagnostics::record("no_values", std::vector<Field>{});
        }
        const QByteArray content = contentOf(path);
        QVERIFY(content.endsWith('\n'));
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 3);

        const QRegularExpression shape(QStringLiteral(
            R"(\A\{"event":"live_requested","pid":(\d+),"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)"
            R"("values":\{"enabled":1,"has_machine":1,"has_source":0\}\}\z)"));
        const auto match = shape.match(QString::fromLatin1(lines[0]));
        QVERIFY2(match.hasMatch(), lines[0].constData());
        QCOMPARE(match.captured(1).toLongLong(), QCoreApplication::applicationPid());
        QVERIFY(lines[1].endsWith(
            R"("values":{"a":-9223372036854775808,"b":7,"c":9223372036854775807}})"));
        QVERIFY(lines[2].startsWith(R"({"event":"no_values",)"));
        QVERIFY(lines[2].endsWith(R"("values":{}})"));
    }

    void refusesEventsThatBreakTheNamingRules_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("fieldCount");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("written");
        QTest::newRow("upper case") << QByteArray("Live") << 1 << QByteArray("a") << false;
        QTest::newRow("empty name") << QByteArray() << 1 << QByteArray("a") << false;
        QTest::newRow("65-byte name") << QByteArray(65, 'a') << 1 << QByteArray("a") << false;
        QTest::newRow("64-byte name") << QByteArray(64, 'a') << 1 << QByteArray("a") << true;
        QTest::newRow("33 fields") << QByteArray("e") << 33 << QByteArray("a") << false;
        QTest::newRow("32 fields") << QByteArray("e") << 32 << QByteArray("a") << true;
        QTest::newRow("hyphen in a key") << QByteArray("e") << 1 << QByteArray("a-b") << false;
        QTest::newRow("empty key") << QByteArray("e") << 1 << QByteArray() << false;
        QTest::newRow("65-byte key") << QByteArray("e") << 1 << QByteArray(65, 'k') << false;
        QTest::newRow("digits and underscore")
            << QByteArray("rtc_2") << 1 << QByteArray("x_9") << true;
        QTest::newRow("space") << QByteArray("a b") << 1 << QByteArray("a") << false;
        QTest::newRow("non-ascii") << QByteArray("\xC3\xA9") << 1 << QByteArray("a") << false;
    }

    void refusesEventsThatBreakTheNamingRules()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, fieldCount);
        QFETCH(QByteArray, key);
        QFETCH(bool, written);
        // Distinct keys, all but the first made of the row's key and a suffix.
        std::vector<std::string> keys;
        keys.push_back(key.toStdString());
        for (int i = 1; i < fieldCount; ++i)
            keys.push_back("k" + std::to_string(i));
        std::vector<Field> fields;
        for (const std::string& each : keys)
            fields.emplace_back(each, 1);
        {
            VideoDiagnostics journal(path, 1048576);
            VideoDiagnostics::record(std::string_view(name.constData(), name.size()), fields);
        }
        QCOMPARE(linesOf(path).size(), written ? 1 : 0);
    }

    void aLineOverTheLimitIsNotWritten()
    {
        std::vector<std::string> keys;
        for (int i = 0; i < 32; ++i)
            keys.push_back(std::string(60, 'k') + std::to_string(10 + i));
        std::vector<Field> fields;
        for (const std::string& key : keys)
            fields.emplace_back(key, std::numeric_limits<qint64>::max());
        {
            // A limit below 1 KiB counts as 1 KiB, so short lines still pass.
            VideoDiagnostics journal(path, 10);
            VideoDiagnostics::record("too_long", fields);
            VideoDiagnostics::record("short", {{"a", 1}});
        }
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(R"({"event":"short")"));
    }

    void appendsWhileTheLineFits()
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, QByteArray("earlier\n"));
        {
            VideoDiagnostics journal(path, 1024);
            VideoDiagnostics::record("next", {{"a", 1}});
        }
        QVERIFY(contentOf(path).startsWith("earlier\n{\"event\":\"next\""));
        QVERIFY(!QFile::exists(path + QStringLiteral(".1")));
    }

    void rotatesToOneOlderFileAtTheLimit()
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray nearlyFull = QByteArray(1000, 'x') + '\n';
        writeFile(path, nearlyFull);
        writeFile(path + QStringLiteral(".1"), QByteArray("oldest\n"));
        {
            VideoDiagnostics journal(path, 1024);
            VideoDiagnostics::record("rotated", {{"a", 1}});
        }
        QCOMPARE(contentOf(path + QStringLiteral(".1")), nearlyFull);
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(R"({"event":"rotated")"));
    }

    void keepsEveryFileWithinTheLimit()
    {
        {
            VideoDiagnostics journal(path, 1024);
            for (int i = 0; i < 40; ++i)
                VideoDiagnostics::record("sample", {{"index", 1000 + i}});
        }
        const QByteArray current = contentOf(path);
        const QByteArray older = contentOf(path + QStringLiteral(".1"));
        QVERIFY(current.size() <= 1024);
        QVERIFY(older.size() <= 1024);
        QVERIFY(older.size() + current.size() > 1024);
        // The newest line is last in the current file, and nothing is cut in two.
        QVERIFY(current.endsWith("{\"index\":1039}}\n"));
        QVERIFY(older.endsWith("}}\n"));
        QVERIFY(current.startsWith("{\"event\""));
        QVERIFY(older.startsWith("{\"event\""));
    }

    void countsTheEventsAFullQueueRefuses()
    {
        QSemaphore entered;
        QSemaphore proceed;
        std::atomic<int> hooked{0};
        auto hook = [&](const QByteArray&) {
            if (hooked++ == 0) {
                entered.release();
                proceed.acquire(); // the writer holds the first line until the queue is full
            }
        };
        {
            VideoDiagnostics journal(path, 1048576, {}, hook);
            VideoDiagnostics::record("first", {});
            QVERIFY(entered.tryAcquire(1, 10000));
            for (int i = 0; i < 1024 + 2; ++i)
                VideoDiagnostics::record("queued", {{"index", i}});
            proceed.release();
        }
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 1 + 1024 + 1);
        QVERIFY(lines[1024].contains(R"("values":{"index":1023})"));
        QVERIFY(lines.last().startsWith(R"({"event":"diagnostics_dropped")"));
        QVERIFY(lines.last().endsWith(R"("values":{"count":2}})"));
        QCOMPARE(hooked.load(), 1 + 1024); // the dropped count is no event of its own
    }

    void aSecondJournalHoldsNothing()
    {
        const QString otherPath = folder.filePath(QStringLiteral("other/video.jsonl"));
        int firstStarts = 0;
        int secondStarts = 0;
        {
            VideoDiagnostics first(path, 1048576, [&] { ++firstStarts; });
            {
                VideoDiagnostics second(otherPath, 1048576, [&] { ++secondStarts; });
                VideoDiagnostics::record("while_both", {});
            }
            VideoDiagnostics::record("after_second", {});
        }
        QCOMPARE(firstStarts, 1);
        QCOMPARE(secondStarts, 0);
        QCOMPARE(linesOf(path).size(), 2);
        QVERIFY(!QFile::exists(otherPath));
    }

    void eventsOutsideARunningJournalAreLost()
    {
        VideoDiagnostics::record("before", {});
        {
            VideoDiagnostics journal(path, 1048576);
            VideoDiagnostics::record("during", {});
        }
        VideoDiagnostics::record("after", {});
        {
            VideoDiagnostics again(path, 1048576);
        }
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(R"({"event":"during")"));
    }

    void aFileThatCannotBeOpenedTakesNothing()
    {
        const QString blocker = folder.filePath(QStringLiteral("blocker"));
        writeFile(blocker, "a file where a folder should be");
        const QString unwritable = blocker + QStringLiteral("/video.jsonl");
        QSemaphore started;
        {
            VideoDiagnostics journal(unwritable, 1048576, {}, [&](const QByteArray&) {
                started.release();
            });
            VideoDiagnostics::record("lost", {});
        }
        QVERIFY(!QFile::exists(unwritable));
        QCOMPARE(started.available(), 0);
        // Once it is gone, a journal can run again.
        {
            VideoDiagnostics journal(path, 1048576);
            VideoDiagnostics::record("kept", {});
        }
        QCOMPARE(linesOf(path).size(), 1);
    }

    void aFailedRotationLeavesTheFileAsItWas()
    {
        QVERIFY(QDir().mkpath(path + QStringLiteral(".1/kept")));
        const QByteArray nearlyFull = QByteArray(1000, 'x') + '\n';
        writeFile(path, nearlyFull);
        std::atomic<int> taken{0};
        {
            VideoDiagnostics journal(path, 1024, {}, [&](const QByteArray&) { ++taken; });
            for (int i = 0; i < 3; ++i)
                VideoDiagnostics::record("lost_in_rotation", {{"index", i}});
            VideoDiagnostics::flushBeforeCrash();
            QCOMPARE(taken.load(), 3); // the writer drained the queue all the same
        }
        QCOMPARE(contentOf(path), nearlyFull);
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).isDir());
    }

    // What lies at the journal's names is written only when it is a plain file of this user's
    // own: a link, or another name of another file, is left as it is, and the journal keeps
    // nothing this run.
    void aLinkAtTheJournalIsNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("laid");
        QTest::newRow("a link") << "symbolic";
        QTest::newRow("another name of the file") << "hard";
    }
    void aLinkAtTheJournalIsNotWrittenThrough()
    {
        QFETCH(QString, laid);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString target = folder.filePath(QStringLiteral("bashrc"));
        writeFile(target, "export PATH\n");
        if (laid == QStringLiteral("symbolic"))
            QVERIFY(QFile::link(target, path));
        else
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0);
        {
            VideoDiagnostics journal(path, 1048576);
            QVERIFY(!journal.opened());
            VideoDiagnostics::record("not_kept", {{"a", 1}});
            VideoDiagnostics::flushBeforeCrash();
        }
        QCOMPARE(contentOf(target), QByteArray("export PATH\n"));
        QVERIFY(laid == QStringLiteral("hard") || QFileInfo(path).isSymLink());
    }

    // A link at the older copy's name, laid before or as the journal rotates in place of the
    // journal itself, is replaced by the rotation, never followed; the journal goes on in a new
    // file of its own.
    void theRotationFollowsNoLink_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("at the older copy, before") << ".1";
        QTest::newRow("at the journal, as it rotates") << "";
    }
    void theRotationFollowsNoLink()
    {
        QFETCH(QString, at);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString target = folder.filePath(QStringLiteral("settings.json"));
        writeFile(target, "{\"kvms\":[]}");
        const QByteArray nearlyFull = QByteArray(1000, 'x') + '\n';
        writeFile(path, nearlyFull);
        if (!at.isEmpty())
            QVERIFY(QFile::link(target, path + at));
        bool laid = false;
        {
            VideoDiagnostics journal(path, 1024, {}, [&](const QByteArray&) {
                if (at.isEmpty() && !std::exchange(laid, true))
                    QVERIFY(QFile::remove(path) && QFile::link(target, path));
            });
            QVERIFY(journal.opened());
            VideoDiagnostics::record("rotated", {{"a", 1}});
            VideoDiagnostics::record("after", {{"a", 2}});
        }
        QCOMPARE(contentOf(target), QByteArray("{\"kvms\":[]}"));
        const QFileInfo older(path + QStringLiteral(".1"));
        QCOMPARE(older.isSymLink(), at.isEmpty()); // the link laid at the journal went aside as it was
        if (!at.isEmpty())
            QCOMPARE(contentOf(older.filePath()), nearlyFull);
        QVERIFY(!QFileInfo(path).isSymLink());
        const QList<QByteArray> lines = linesOf(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(R"({"event":"rotated")"));
    }

    // The journal and its older copy are this user's alone, also one an earlier version left
    // readable by others.
    void theFilesAreTheUsersAlone()
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, QByteArray(1000, 'x') + '\n');
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        {
            VideoDiagnostics journal(path, 1024);
            VideoDiagnostics::record("rotated", {{"a", 1}});
        }
        for (const QString& name : QStringList{path, path + QStringLiteral(".1")}) {
            struct stat status {};
            QVERIFY(::stat(QFile::encodeName(name).constData(), &status) == 0);
            QCOMPARE(status.st_mode & 0777, mode_t(0600));
        }
    }

    // The journal writes in the folder it was given, whatever is laid at that folder's path
    // afterwards, and rotates there too.
    void theJournalStaysInTheFolderItWasGiven()
    {
        const QString given = folder.filePath(QStringLiteral("given"));
        const QString aside = folder.filePath(QStringLiteral("aside"));
        const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(given) && QDir().mkpath(elsewhere));
        const int held = ::open(QFile::encodeName(given).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        {
            VideoDiagnostics journal(held, QStringLiteral("video.jsonl"), 1024);
            ::close(held); // the journal holds its own
            QVERIFY(journal.opened());
            QVERIFY(QDir().rename(given, aside));
            QVERIFY(QFile::link(elsewhere, given));
            for (int i = 0; i < 12; ++i)
                VideoDiagnostics::record("sample", {{"index", 1000 + i}});
        }
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(linesOf(aside + QStringLiteral("/video.jsonl")).size() + linesOf(aside + QStringLiteral("/video.jsonl.1")).size(),
                 12);
        QVERIFY(QFileInfo::exists(aside + QStringLiteral("/video.jsonl.1")));
    }

    void theCrashFlushWaitsForAcceptedLines()
    {
        VideoDiagnostics::flushBeforeCrash(); // no journal: returns at once
        VideoDiagnostics journal(path, 1048576);
        for (int i = 0; i < 50; ++i)
            VideoDiagnostics::record("before_crash", {{"index", i}});
        VideoDiagnostics::flushBeforeCrash();
        QCOMPARE(linesOf(path).size(), 50);
    }

    void recordsFromManyThreadsStayWhole()
    {
        {
            VideoDiagnostics journal(path, 1048576);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < 200; ++i)
                        VideoDiagnostics::record("busy", {{"thread", t}, {"index", i}});
                });
            for (std::thread& each : threads)
                each.join();
        }
        const QList<QByteArray> lines = linesOf(path);
        // The queue may have been full for a moment: what was refused is counted.
        qint64 counted = 0;
        for (const QByteArray& line : lines) {
            QVERIFY(line.startsWith("{\"event\":\"") && line.endsWith("}}"));
            const qsizetype at = line.indexOf("\"count\":");
            if (line.contains("diagnostics_dropped"))
                counted += line.mid(at + 8).chopped(2).toLongLong();
            else
                ++counted;
        }
        QCOMPARE(counted, 800);
    }
};

QTEST_GUILESS_MAIN(VideoDiagnosticsTest)
#include "tst_video_diagnostics.moc"
