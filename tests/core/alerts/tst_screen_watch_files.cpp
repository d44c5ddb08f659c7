#include "core/alerts/screen_watch.h"
#include "core/alerts/screen_watch_file.h"
#include "support/homes_folder.h"
#include "support/modes_below.h"
#include "support/screen_watch_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <sys/stat.h>

using zorv::core::ScreenWatch;
using namespace zorv::test;

namespace {

const QString warningAtEnd =
    "Zorv: the screen watches' files were still being read or written as they went: left to end by themselves";

// Waits until every file job given before it has run: jobs run in order on one thread.
bool fileWorkDone(ScreenWatch& watch)
{
    bool answered = false;
    watch.askPicture("flush", "1", [&](std::optional<QByteArray>) { answered = true; });
    return QTest::qWaitFor([&] { return answered; }, 10000);
}

std::optional<QByteArray> pictureOf(ScreenWatch& watch, const QString& machine, const QString& stamp)
{
    std::optional<QByteArray> picture;
    bool answered = false;
    watch.askPicture(machine, stamp, [&](std::optional<QByteArray> given) {
        picture = std::move(given);
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 10000))
        return QByteArray("no answer");
    return picture;
}

void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.flush());
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray eventText(const QString& watch, const QString& extra = {})
{
    return R"({"watch":")" + watch.toUtf8() + R"(","at":"2026-03-01T08:00:00.000Z")" + extra.toUtf8() + "}";
}

// The rounds of a no-signal alert of m1 whose picture was taken in first.
QList<WatchStep> noSignalAlert(unsigned char shade)
{
    return {{0, {watched("m1", "online", 1, 0)}, {{"m1", fakeJpeg(640, 360, shade), true}}},
            {30000, {watched("m1", "no_signal", 1, 0)}, {}},
            {90000, {watched("m1", "no_signal", 1, 0)}, {}},
            {100000, {watched("m1", "no_signal", 1, 0)}, {}}};
}

} // namespace

class ScreenWatchFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alertsAndTheirPicturesSurviveARestart()
    {
        QTemporaryDir folder;
        WatchRig rig;
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        QVERIFY(rig.play(noSignalAlert(7)));
        QTRY_COMPARE(rig.events.size(), 1);
        const ScreenWatch::Event alert = rig.events.first();
        QCOMPARE(said(alert), "no_signal alert 60000");
        QVERIFY(alert.stamp.toLongLong() >= rig.wallAt(90000).toMSecsSinceEpoch());
        QCOMPARE(alert.pictureAt, rig.wallAt(30000)); // taken in after the first round
        QCOMPARE(pictureOf(*rig.watch, "m1", alert.stamp), fakeJpeg(640, 360, 7));
        QVERIFY(QFile::exists(folder.filePath("m1-" + alert.stamp + ".jpg")));

        rig.watch.reset();
        rig.events.clear();
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        const QList<ScreenWatch::Event> kept = rig.watch->stateOf("m1");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().stamp, alert.stamp);
        QCOMPARE(kept.first().at, alert.at);
        QCOMPARE(kept.first().pictureAt, alert.pictureAt);
        QCOMPARE(kept.first().lasted, alert.lasted);
        // The alert is still raised: no second alert, and the signal's return ends it.
        QVERIFY(rig.play({{200000, {watched("m1", "no_signal", 1, 0)}, {}},
                          {400000, {watched("m1", "no_signal", 1, 0)}, {}},
                          {410000, {watched("m1", "online", 1, 0)}, {}}}));
        QTRY_COMPARE(said(rig.events), QStringList{"no_signal back 210000"});
        QCOMPARE(pictureOf(*rig.watch, "m1", alert.stamp), fakeJpeg(640, 360, 7));
    }

    // The watches file and the alert pictures are the user's alone, in folders made the user's
    // alone, whatever the umask and below a folder whose default ACL names another user. Run as
    // an ordinary user.
    void whatIsKeptIsTheUsersAlone_data()
    {
        addUmaskRows();
    }

    void whatIsKeptIsTheUsersAlone()
    {
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere();
        QFETCH(int, mask);
        QFETCH(bool, defaultAcl);
        const QString place = placeWithUmask(mask, defaultAcl);
        QVERIFY(!place.isEmpty());
        WatchRig rig;
        rig.make();
        QVERIFY(rig.keepIn(place + "/share/alert-pictures"));
        QVERIFY(rig.play(noSignalAlert(7)));
        QTRY_COMPARE(rig.events.size(), 1);
        QVERIFY(fileWorkDone(*rig.watch));
        const QString picture = "m1-" + rig.events.first().stamp + ".jpg";
        QCOMPARE(modesBelow(place), QStringList({"share 700", "share/alert-pictures 700",
                                                 "share/alert-pictures/" + picture + " 600",
                                                 "share/alert-pictures/screens.json 600"}));
    }

    void aMachineKeepsOnlyThePictureOfItsNewestAlert()
    {
        QTemporaryDir folder;
        WatchRig rig;
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        QList<WatchStep> steps;
        for (qint64 at = 0; at <= 120000; at += 60000)
            steps.append({at, {watched("m1", "no_signal", 2, 1)}, {{"m1", fakeJpeg(640, 360, 7), true}}});
        steps.append({130000, {watched("m1", "no_signal", 2, 1)}, {}});
        QVERIFY(rig.play(steps));
        QTRY_COMPARE(rig.events.size(), 2);
        const QString first = rig.events.at(0).stamp;
        const QString second = rig.events.at(1).stamp;
        QCOMPARE(rig.events.at(0).watch, "no_signal");
        QVERIFY(second.toLongLong() >= first.toLongLong() + 1);
        QCOMPARE(QDir(folder.path()).entryList({"*.jpg"}), QStringList{"m1-" + second + ".jpg"});
        QCOMPARE(pictureOf(*rig.watch, "m1", first), std::nullopt);
        QCOMPARE(pictureOf(*rig.watch, "m1", second), fakeJpeg(640, 360, 7));
    }

    void oldPicturesArePrunedAtMostOncePerPace()
    {
        QTemporaryDir folder;
        WatchRig rig;
        rig.paces.pruneEvery = 3600000;
        rig.make();
        const QDateTime start = rig.wallAt(0);
        writeFile(folder.filePath("m1-100.jpg"), "old", start.addDays(-31));
        writeFile(folder.filePath("m2-200.jpg"), "young", start.addDays(-29));
        QVERIFY(rig.keepIn(folder.path()));
        QVERIFY(rig.play({{0, {watched("m1", "online", 1, 0)}, {}}}));
        QVERIFY(fileWorkDone(*rig.watch));
        QCOMPARE(QDir(folder.path()).entryList({"*.jpg"}), QStringList{"m2-200.jpg"});

        writeFile(folder.filePath("m3-300.jpg"), "old", start.addDays(-40));
        QVERIFY(rig.play({{3599999, {watched("m1", "online", 1, 0)}, {}}}));
        QVERIFY(fileWorkDone(*rig.watch));
        QVERIFY(QFile::exists(folder.filePath("m3-300.jpg")));
        QVERIFY(rig.play({{3600000, {watched("m1", "online", 1, 0)}, {}}}));
        QVERIFY(fileWorkDone(*rig.watch));
        QCOMPARE(QDir(folder.path()).entryList({"*.jpg"}), QStringList{"m2-200.jpg"});
    }

    void aForgottenMachineLosesItsPicturesAtTheNextRound()
    {
        QTemporaryDir folder;
        WatchRig rig;
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        QVERIFY(rig.play({{0, {watched("m1", "online", 1, 0)}, {}}}));
        writeFile(folder.filePath("m9-123.jpg"), "young");
        writeFile(folder.filePath("m1-124.jpg"), "young");
        rig.watch->forget("m9");
        QVERIFY(rig.play({{1000, {watched("m1", "online", 1, 0)}, {}}})); // the age check is not due
        QVERIFY(fileWorkDone(*rig.watch));
        QCOMPARE(QDir(folder.path()).entryList({"*.jpg"}), QStringList{"m1-124.jpg"});
    }

    void aDamagedWatchesFileReadsAsEmptyAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = R"({"version":1,"machines":{"m1":{"told":["no_signal"],"said":[)"
            + eventText("no_signal") + "]}}}";
        QTest::newRow("version 2") << QByteArray(good).replace(R"("version":1)", R"("version":2)");
        QTest::newRow("version as text") << QByteArray(good).replace(R"("version":1)", R"("version":"1")");
        QTest::newRow("over 1000000 bytes") << good + QByteArray(1000001 - good.size(), ' ');
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,");
        QTest::newRow("an array") << QByteArray("[1]");
    }

    void aDamagedWatchesFileReadsAsEmptyAndIsReplaced()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        writeFile(folder.filePath("screens.json"), bytes);
        WatchRig rig;
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        QVERIFY(rig.watch->stateOf("m1").isEmpty());
        rig.watch->forget("m2");
        QVERIFY(fileWorkDone(*rig.watch));
        QFile file(folder.filePath("screens.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"machines":{},"version":1})"));
    }

    void theWatchesFileIsReadMemberByMember()
    {
        QByteArray said;
        for (int i = 0; i < 25; ++i)
            said += eventText("unchanged", QString(R"(,"lasted":%1)").arg(i)) + ",";
        const QByteArray text = R"({"version":1,"machines":{)"
            R"("bad name!":{"told":["no_signal"]},)"
            R"("m1":{"told":["unchanged","sleeping","no_signal"],"said":[)"
            + eventText("gone") + "," + eventText("unchanged", R"(,"stamp":"12a")") + R"(,{"watch":"no_signal"},)"
            + said + R"(0]},)"
            R"("m2":{"said":[)"
            + eventText("no_signal", R"(,"minutes":5000,"lasted":-5,"back":true,"stamp":"17","pictureAt":"x")") + "]}}}";
        const auto read = zorv::core::readScreenWatches(text);
        QCOMPARE(read.keys().size(), 2);
        const ScreenWatch::Screen m1 = read.value("m1");
        QCOMPARE(m1.told, (QSet<QString>{"unchanged", "no_signal"}));
        QCOMPARE(m1.said.size(), 20);
        QCOMPARE(m1.said.first().lasted, 0);
        QCOMPARE(m1.said.last().lasted, 19);
        QCOMPARE(m1.said.first().machine, "m1");
        const ScreenWatch::Event m2 = read.value("m2").said.value(0);
        QCOMPARE(m2.minutes, 1440);
        QCOMPARE(m2.lasted, 0);
        QVERIFY(m2.back);
        QCOMPARE(m2.stamp, "17");
        QVERIFY(!m2.pictureAt.isValid());
        QCOMPARE(m2.at, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));

        // What is written reads back the same.
        QHash<QString, ScreenWatch::Screen> screens = read;
        const auto again = zorv::core::readScreenWatches(zorv::core::screenWatchesText(screens));
        QCOMPARE(again.value("m1").told, m1.told);
        QCOMPARE(again.value("m2").said.value(0).at, m2.at);
        QCOMPARE(again.value("m1").said.size(), 20);
    }

    void whileReadingBackWritesWaitAndForgottenMachinesStayGone()
    {
        QTemporaryDir folder;
        const QByteArray one = R"({"told":["no_signal"],"said":[)" + eventText("no_signal") + "]}";
        writeFile(folder.filePath("screens.json"),
                  R"({"version":1,"machines":{"m1":)" + one + R"(,"m2":)" + one + R"(,"m3":)" + one + "}}");
        QSemaphore release;
        WatchRig rig; // ends before the semaphore, once the job let go of it
        const auto neverHeldForever = qScopeGuard([&] { release.release(100); });
        std::atomic_int jobs = 0;
        rig.paces.beforeFileWork = [&] {
            if (++jobs == 1)
                release.acquire();
        };
        rig.make();
        QVERIFY(rig.play({{0, {watched("m2", "online", 1, 0)}, {}}})); // m2 has a record of its own
        QSignalSpy readBack(rig.watch.get(), &ScreenWatch::readBack);
        rig.watch->keepIn(folder.path());
        rig.watch->forget("m1");
        rig.watch->forget("m1");
        rig.watch->forget("m4");
        release.release();
        QVERIFY(readBack.wait());
        // The watch's next round prunes the pictures (the forgotten machines' with them): it
        // is let run here, rather than raced by the count.
        QVERIFY(rig.play({{0, {watched("m2", "online", 1, 0)}, {}}}));
        QVERIFY(fileWorkDone(*rig.watch));
        QCOMPARE(jobs.load(), 4); // the read, one write, the round's pruning, the flush
        QVERIFY(rig.watch->stateOf("m1").isEmpty());
        QVERIFY(rig.watch->stateOf("m2").isEmpty());
        QCOMPARE(rig.watch->stateOf("m3").size(), 1);
        QFile file(folder.filePath("screens.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("machines").toObject().keys(),
                 QStringList{"m3"});
    }

    void picturesAskedWithBadNamesAreAnsweredWithoutTheDisk_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("17 digits") << "m1" << "12345678901234567";
        QTest::newRow("a letter") << "m1" << "12a";
        QTest::newRow("a path") << "../m1" << "1";
        QTest::newRow("empty machine") << "" << "1";
    }

    void picturesAskedWithBadNamesAreAnsweredWithoutTheDisk()
    {
        QFETCH(QString, machine);
        QFETCH(QString, stamp);
        QTemporaryDir folder;
        WatchRig rig;
        std::atomic_int jobs = 0;
        rig.paces.beforeFileWork = [&] { ++jobs; };
        rig.make();
        QVERIFY(rig.keepIn(folder.path()));
        bool answered = false;
        rig.watch->askPicture(machine, stamp, [&](std::optional<QByteArray> picture) {
            QVERIFY(!picture);
            answered = true;
        });
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
        QCOMPARE(jobs.load(), 1);
    }

    void withoutAFolderNothingIsReadOrWritten()
    {
        WatchRig rig;
        std::atomic_int jobs = 0;
        rig.paces.beforeFileWork = [&] { ++jobs; };
        rig.make();
        QSignalSpy readBack(rig.watch.get(), &ScreenWatch::readBack);
        rig.watch->keepIn("");
        QVERIFY(rig.play(noSignalAlert(7)));
        QCOMPARE(rig.events.size(), 1);
        QVERIFY(rig.events.first().stamp.isEmpty());
        QCOMPARE(pictureOf(*rig.watch, "m1", "1"), std::nullopt);
        QCOMPARE(jobs.load(), 0);
        QCOMPARE(readBack.size(), 0);
    }

    void theEndWaitsForFileWorkOnlySoLong()
    {
        QTemporaryDir folder;
        QSemaphore entered;
        QSemaphore release;
        const auto afterTheWorkLeftBehind = qScopeGuard([&] {
            release.release(100);
            for (QThreadPool* pool : QCoreApplication::instance()->findChildren<QThreadPool*>())
                pool->waitForDone();
        });
        WatchRig rig;
        rig.paces.waitAtEnd = 1;
        rig.paces.beforeFileWork = [&] {
            entered.release();
            release.acquire();
        };
        rig.make();
        rig.watch->keepIn(folder.path());
        QVERIFY(entered.tryAcquire(1, 10000));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warningAtEnd));
        rig.watch.reset(); // returns although the read is held
        // The work left behind belongs to the application now and ends by itself.
        QCOMPARE(QCoreApplication::instance()->findChildren<QThreadPool*>().size(), 1);
        release.release();
        QCoreApplication::instance()->findChild<QThreadPool*>()->waitForDone();
        QCoreApplication::sendPostedEvents(); // its answer finds no watch
    }
};

QTEST_GUILESS_MAIN(ScreenWatchFilesTest)
#include "tst_screen_watch_files.moc"
