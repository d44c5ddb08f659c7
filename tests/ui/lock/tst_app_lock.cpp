// The app lock over a secret store held in memory, with clocks of the test's own and a quick
// key in place of scrypt: its record, the states it starts in, the password check and its
// pacing, the reset, the wall-screen mode and the approval of exports.
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "ui/lock/app_lock.h"
#include "core/secrets/lock_record.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using zorv::ui::AppLock;
namespace lockrecord = zorv::core::lockrecord;

namespace {

using lockrig::goodPassword;
using lockrig::quickKey;
using lockrig::soundRecord;
const QString otherPassword = QStringLiteral("another long password");

// A derivation that waits until the test lets it go or a stop is asked, and counts how many
// run at once.
struct HeldKey {
    std::mutex mutex;
    std::condition_variable turn;
    bool released = false;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> started{0};

    AppLock::Derive derive()
    {
        return [this](QByteArrayView password, QByteArrayView salt, std::stop_token stop) -> zorv::base::Result<QByteArray> {
            const int now = ++running;
            ++started;
            int most = mostAtOnce;
            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
            }
            {
                std::unique_lock hold(mutex);
                while (!released && !stop.stop_requested())
                    turn.wait_for(hold, std::chrono::milliseconds(5));
            }
            --running;
            return quickKey(password, salt, stop);
        };
    }
    void release()
    {
        std::lock_guard hold(mutex);
        released = true;
        turn.notify_all();
    }
};

struct Rig {
    QTemporaryDir dir;
    KeptSecrets store;
    qint64 wall = 1'800'000'000;
    qint64 steady = 1000;
    AppLock::Derive derive = &quickKey;

    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.json")); }
    QString markerPath() const { return settingsPath() + QStringLiteral(".locked"); }

    std::unique_ptr<AppLock> make()
    {
        return std::make_unique<AppLock>(derive, [this] { return wall; }, nullptr, store, markerPath(),
                                         [this] { return steady; });
    }
    QByteArray marker() const
    {
        QFile file(markerPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    void setMarker(const QByteArray& line)
    {
        QFile file(markerPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(line);
    }
    void writeSettings(const QByteArray& json)
    {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QJsonObject record() const { return lockrecord::unframe(store.entries.value(QStringLiteral("app password"))); }
    void keepRecord(const QJsonObject& record)
    {
        store.entries.insert(QStringLiteral("app password"), lockrecord::frame(record));
        store.entries.insert(QStringLiteral("app password established"), "1");
    }
    // Runs setup with the good password; the lock is open after it.
    std::unique_ptr<AppLock> setUp(bool automatic = true)
    {
        auto lock = make();
        [&] {
            QCOMPARE(lock->mode(), QStringLiteral("setup"));
            lock->submit(QString(), goodPassword, goodPassword, automatic);
            QTRY_VERIFY(!lock->busy());
            QCOMPARE(lock->problem(), QString());
            QVERIFY(!lock->restricted());
        }();
        return lock;
    }
    // Waits out the lock's pacing on both clocks.
    void waitOut(AppLock& lock)
    {
        const int wait = lock.retryAfter();
        wall += wait;
        steady += wait;
    }
    void submitAndWait(AppLock& lock, const QString& current)
    {
        waitOut(lock);
        lock.submit(current, QString(), QString());
        QTRY_VERIFY(!lock.busy());
    }
};

} // namespace

class AppLockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordFramesReadBackExactly()
    {
        const QJsonObject record = soundRecord();
        const QByteArray framed = lockrecord::frame(record);
        QCOMPARE(framed.left(6), QByteArray("\0ZORV\x01", 6));
        QCOMPARE(framed.size() % 2, 1);
        QCOMPARE(lockrecord::unframe(framed), record);
        // Both paddings: JSON texts of even and of odd length.
        for (const QString& text : {QStringLiteral("a"), QStringLiteral("ab")}) {
            const QJsonObject small{{"x", text}};
            QCOMPARE(lockrecord::unframe(lockrecord::frame(small)), small);
        }
    }

    void damagedFramesReadEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = lockrecord::frame(QJsonObject{{"v", 1}});
        auto changed = [&](int at, char to) {
            QByteArray bytes = good;
            bytes[at] = to;
            return bytes;
        };
        QTest::newRow("even length") << good + QByteArray(1, 0);
        QTest::newRow("short") << good.left(11);
        QTest::newRow("magic") << changed(1, 'X');
        QTest::newRow("padding not zero") << changed(good.size() - 1, 1);
        QTest::newRow("length too long") << changed(9, char(good.at(9) + 2));
        QByteArray huge = lockrecord::frame(QJsonObject{{"x", QString(2600, 'a')}});
        QTest::newRow("above 2560") << huge;
        QByteArray notJson("\0ZORV\x01\0\0\0\x02{x\0", 13);
        QTest::newRow("not JSON") << notJson;
        QByteArray array("\0ZORV\x01\0\0\0\x02[]\0", 13);
        QTest::newRow("not an object") << array;
    }
    void damagedFramesReadEmpty()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(lockrecord::unframe(bytes), QJsonObject());
    }

    void startsInTheStateItsRecordsTell_data()
    {
        QTest::addColumn<QStringList>("others");   // further names in the store
        QTest::addColumn<QJsonObject>("record");   // empty: none kept
        QTest::addColumn<bool>("established");
        QTest::addColumn<QByteArray>("marker");    // empty: none
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("reason");       // a part of the reason
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("wallScreen");

        const QJsonObject none;
        QJsonObject unlocked = soundRecord();
        QJsonObject fails31 = unlocked;
        fails31["failures"] = 31;
        QJsonObject shortSalt = unlocked;
        shortSalt["salt"] = QString::fromLatin1(QByteArray(15, 's').toBase64());
        QJsonObject version0 = unlocked;
        version0["v"] = 0;
        QJsonObject version2 = unlocked;
        version2["v"] = 2;
        QJsonObject screen = unlocked;
        screen["screen"] = true;
        const QJsonObject reset{{"v", 1}, {"reset", true}};
        const QByteArray kvmSettings = R"({"server":"zorv.example"})";

        QTest::newRow("nothing") << QStringList() << none << false << QByteArray() << QByteArray() << "setup" << "" << true << false;
        QTest::newRow("only pacing") << QStringList{"sign-in-pacing"} << none << false << QByteArray() << QByteArray() << "setup" << "" << true << false;
        QTest::newRow("used profile") << QStringList() << none << false << QByteArray() << kvmSettings << "recovery"
                                      << "missing or cannot be read" << true << false;
        QTest::newRow("setup marker beats the profile") << QStringList() << none << false << QByteArray("setup\n") << kvmSettings
                                                        << "setup" << "" << true << false;
        QTest::newRow("established, no record") << QStringList{"app password established"} << none << false << QByteArray()
                                                << QByteArray() << "recovery" << "missing from the system's secret store" << true << false;
        QTest::newRow("secrets of a test build") << QStringList{"kvm:1"} << none << false << QByteArray() << QByteArray()
                                                 << "recovery" << "test build" << true << false;
        QTest::newRow("31 failures") << QStringList() << fails31 << true << QByteArray() << QByteArray() << "recovery"
                                     << "missing or cannot be read" << true << false;
        QTest::newRow("salt of 15") << QStringList() << shortSalt << true << QByteArray() << QByteArray() << "recovery"
                                    << "missing or cannot be read" << true << false;
        QTest::newRow("version 0") << QStringList() << version0 << true << QByteArray() << QByteArray() << "recovery"
                                   << "missing or cannot be read" << true << false;
        QTest::newRow("version 2") << QStringList() << version2 << true << QByteArray() << QByteArray() << "recovery"
                                   << "newer version" << true << false;
        QTest::newRow("reset record") << QStringList{"kvm:1"} << reset << true << QByteArray() << QByteArray() << "recovery"
                                      << "reset is unfinished" << true << false;
        QTest::newRow("reset marker") << QStringList() << unlocked << true << QByteArray("reset\n") << QByteArray()
                                      << "recovery" << "reset is unfinished" << true << false;
        // A reset cut after its last erasure: nothing is left to reset.
        QTest::newRow("reset marker, every secret erased") << QStringList() << none << false << QByteArray("reset\n")
                                                           << kvmSettings << "setup" << "" << true << false;
        QTest::newRow("reset marker, only pacing") << QStringList{"sign-in-pacing"} << none << false
                                                   << QByteArray("reset\n") << kvmSettings << "setup" << "" << true << false;
        QTest::newRow("open") << QStringList() << unlocked << true << QByteArray() << QByteArray() << "" << "" << false << false;
        QTest::newRow("lock marker") << QStringList() << unlocked << true << QByteArray("locked\n") << QByteArray() << "unlock"
                                     << "" << true << false;
        QTest::newRow("never established") << QStringList() << unlocked << false << QByteArray() << QByteArray() << "unlock"
                                           << "" << true << false;
        QTest::newRow("screen marker") << QStringList() << unlocked << true << QByteArray("screen\n") << QByteArray() << "unlock"
                                       << "" << true << true;
        QTest::newRow("unknown marker") << QStringList() << unlocked << true << QByteArray("what\n") << QByteArray() << "unlock"
                                        << "" << true << true;
        QTest::newRow("screen record") << QStringList() << screen << true << QByteArray() << QByteArray() << "" << "" << true << true;
    }
    void startsInTheStateItsRecordsTell()
    {
        QFETCH(QStringList, others);
        QFETCH(QJsonObject, record);
        QFETCH(bool, established);
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, settings);
        QFETCH(QString, mode);
        QFETCH(QString, reason);
        QFETCH(bool, restricted);
        QFETCH(bool, wallScreen);
        Rig rig;
        for (const QString& name : others)
            rig.store.entries.insert(name, "x");
        if (!record.isEmpty())
            rig.store.entries.insert(QStringLiteral("app password"), lockrecord::frame(record));
        if (established)
            rig.store.entries.insert(QStringLiteral("app password established"), "1");
        if (!marker.isEmpty())
            rig.setMarker(marker);
        if (!settings.isEmpty())
            rig.writeSettings(settings);
        auto lock = rig.make();
        QCOMPARE(lock->mode(), mode);
        QVERIFY2(lock->reason().contains(reason), qPrintable(lock->reason()));
        QCOMPARE(lock->restricted(), restricted);
        QCOMPARE(lock->wallScreen(), wallScreen);
        if (mode == QLatin1String("recovery"))
            QCOMPARE(lock->problem(), lock->reason());
    }

    void anUnansweringStoreLeavesOnlyTryAgain()
    {
        Rig rig;
        rig.keepRecord(soundRecord());
        rig.store.namesFail = true;
        auto lock = rig.make();
        QCOMPARE(lock->mode(), QStringLiteral("unavailable"));
        QVERIFY(lock->locked());
        lock->ask(QStringLiteral("password"));
        QCOMPARE(lock->mode(), QStringLiteral("unavailable"));
        lock->forgot();
        QCOMPARE(lock->mode(), QStringLiteral("unavailable"));
        rig.store.namesFail = false;
        lock->tryAgain();
        QCOMPARE(lock->mode(), QString());
        QVERIFY(!lock->restricted());
        // A record listed but not handed over is the same.
        rig.store.readFails = true;
        QCOMPARE(rig.make()->mode(), QStringLiteral("unavailable"));
    }

    void setsLocksAndUnlocks()
    {
        Rig rig;
        auto lock = rig.setUp();
        QVERIFY(rig.store.entries.contains(QStringLiteral("app password established")));
        QCOMPARE(rig.marker(), QByteArray("(none)"));
        lock->ask(QStringLiteral("unlock")); // not locked: ignored
        QCOMPARE(lock->mode(), QString());

        lock->lock();
        QCOMPARE(lock->mode(), QStringLiteral("unlock"));
        QCOMPARE(rig.marker(), QByteArray("locked\n"));
        QCOMPARE(rig.record().value("locked").toBool(), true);
        lock->ask(QStringLiteral("password")); // while locked: ignored
        QCOMPARE(lock->mode(), QStringLiteral("unlock"));

        lock->submit(otherPassword, QString(), QString());
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->problem(), QStringLiteral("The password is incorrect. Wait before trying again."));
        QVERIFY(lock->restricted());
        lock->submit(goodPassword, QString(), QString()); // within the wait: nothing
        QVERIFY(!lock->busy());
        rig.submitAndWait(*lock, goodPassword);
        QVERIFY(!lock->restricted());
        QCOMPARE(lock->mode(), QString());
        QCOMPARE(rig.marker(), QByteArray("(none)"));
        QCOMPARE(rig.record().value("failures").toInt(), 0);

        // A new start sees it open, as automatic sign-in is on.
        lock.reset();
        QVERIFY(!rig.make()->restricted());
    }

    void changesThePasswordAndAutomaticSignIn()
    {
        Rig rig;
        auto lock = rig.setUp();
        lock->ask(QStringLiteral("password"));
        QCOMPARE(lock->mode(), QStringLiteral("password"));
        lock->submit(goodPassword, otherPassword, otherPassword);
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->mode(), QString());
        lock->disableAutomatic();
        QVERIFY(!lock->automatic());
        lock.reset();

        lock = rig.make(); // automatic sign-in off: locked at start
        QCOMPARE(lock->mode(), QStringLiteral("unlock"));
        rig.submitAndWait(*lock, goodPassword);
        QVERIFY(lock->restricted());
        rig.submitAndWait(*lock, otherPassword);
        QVERIFY(!lock->restricted());
        lock->ask(QStringLiteral("automatic"));
        rig.submitAndWait(*lock, otherPassword);
        QVERIFY(lock->automatic());
    }

    // The texts come in the box's fields' buffers: each is zeroed in place once the check has its
    // own copy, and the password changes all the same.
    void theFieldsTextsAreZeroedOnceTaken()
    {
        Rig rig;
        auto lock = rig.setUp();
        lock->ask(QStringLiteral("password"));
        QString current(goodPassword.data(), goodPassword.size());
        QString replacement(otherPassword.data(), otherPassword.size());
        QString confirmation(otherPassword.data(), otherPassword.size());
        lock->submit(current, replacement, confirmation);
        QVERIFY(lock->busy());
        for (const QString* text : {&current, &replacement, &confirmation})
            QCOMPARE(*text, QString(text->size(), QChar(0)));
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->mode(), QString());
        lock->lock();
        rig.submitAndWait(*lock, otherPassword);
        QVERIFY(!lock->restricted());
    }

    void newPasswordsAreMeasuredInCodePoints_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("taken");
        const QString astral = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("9") << QString(9, 'a') << QString(9, 'a') << false;
        QTest::newRow("10") << QString(10, 'a') << QString(10, 'a') << true;
        QTest::newRow("256") << QString(256, 'a') << QString(256, 'a') << true;
        QTest::newRow("257") << QString(257, 'a') << QString(257, 'a') << false;
        QTest::newRow("9 and one astral") << QString(9, 'a') + astral << QString(9, 'a') + astral << true;
        QTest::newRow("5 astral") << astral.repeated(5) << astral.repeated(5) << false;
        QTest::newRow("unlike") << QString(12, 'a') << QString(12, 'b') << false;
        QTest::newRow("lone surrogate") << QString(11, 'a') + QChar(0xD800) << QString(11, 'a') + QChar(0xD800) << false;
    }
    void newPasswordsAreMeasuredInCodePoints()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, confirmation);
        QFETCH(bool, taken);
        Rig rig;
        auto lock = rig.make();
        lock->submit(QString(), replacement, confirmation, true);
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(!lock->restricted(), taken);
        if (!taken)
            QCOMPARE(lock->problem(), QStringLiteral("Use 10 to 256 characters and enter the same new password twice."));
    }

    void anInvalidCurrentPasswordIsNotCounted()
    {
        Rig rig;
        auto lock = rig.setUp();
        lock->lock();
        lock->submit(QString(513, 'a'), QString(), QString());
        QCOMPARE(lock->problem(), QStringLiteral("The password is not valid."));
        QCOMPARE(lock->retryAfter(), 0);
        lock->submit(QString(512, 'a'), QString(), QString());
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->problem(), QStringLiteral("The password is incorrect. Wait before trying again."));
        QCOMPARE(lock->retryAfter(), 1);
    }

    void wrongTriesWaitLonger()
    {
        Rig rig;
        auto lock = rig.setUp();
        lock->lock();
        const QList<int> waits{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
        for (int i = 0; i < 31; ++i) {
            rig.submitAndWait(*lock, otherPassword);
            QCOMPARE(lock->retryAfter(), waits.value(i, 300));
        }
        QCOMPARE(rig.record().value("failures").toInt(), 30);
        QCOMPARE(qint64(rig.record().value("next").toDouble()), rig.wall + 300);
        // A later start keeps the wait, cut to what the count calls for.
        QJsonObject far = rig.record();
        far["next"] = double(rig.wall + 100000);
        rig.keepRecord(far);
        lock.reset();
        lock = rig.make();
        QCOMPARE(lock->retryAfter(), 300);
        // A wall clock set back makes no longer wait.
        rig.wall -= 1000000;
        QCOMPARE(lock->retryAfter(), 300);
    }

    void aDayWithoutTriesForgetsTheCount_data()
    {
        QTest::addColumn<bool>("steadyToo");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("wait");
        QTest::newRow("both clocks") << true << false << 1;
        QTest::newRow("only the wall clock") << false << false << 8;
        QTest::newRow("after a restart") << false << true << 1;
    }
    void aDayWithoutTriesForgetsTheCount()
    {
        QFETCH(bool, steadyToo);
        QFETCH(bool, restart);
        QFETCH(int, wait);
        Rig rig;
        auto lock = rig.setUp();
        lock->lock();
        for (int i = 0; i < 3; ++i)
            rig.submitAndWait(*lock, otherPassword);
        rig.wall += 86400;
        if (steadyToo)
            rig.steady += 86400;
        if (restart) {
            lock.reset();
            lock = rig.make();
        }
        rig.submitAndWait(*lock, otherPassword);
        QCOMPARE(lock->retryAfter(), wait);
    }

    void aRightPasswordIsCountedBeforeItIsChecked()
    {
        Rig rig;
        rig.setUp()->lock();
        HeldKey held;
        rig.derive = held.derive();
        auto lock = rig.make();
        lock->submit(goodPassword, QString(), QString());
        QVERIFY(lock->busy());
        QCOMPARE(rig.record().value("failures").toInt(), 1);
        held.release();
        QTRY_VERIFY(!lock->busy());
        QVERIFY(!lock->restricted());
        QCOMPARE(rig.record().value("failures").toInt(), 0);
    }

    void oneCheckRunsAtATimeAndStaleOnesAreDropped()
    {
        Rig rig;
        rig.setUp()->lock();
        HeldKey held;
        rig.derive = held.derive();
        auto lock = rig.make();
        QSignalSpy cleared(lock.get(), &AppLock::clearFields);
        lock->submit(goodPassword, QString(), QString());
        QTRY_COMPARE(held.started.load(), 1);
        lock->cancel(); // the check under way is given up
        QVERIFY(!lock->busy());
        lock->ask(QStringLiteral("unlock"));
        rig.waitOut(*lock);
        lock->submit(goodPassword, QString(), QString());
        QTRY_COMPARE(held.started.load(), 2);
        held.release();
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(held.mostAtOnce.load(), 1);
        QVERIFY(!lock->restricted());

        // A check given up whose key comes anyway changes nothing.
        HeldKey late;
        lock.reset();
        rig.store.entries.clear();
        rig.derive = &quickKey;
        rig.setUp()->lock();
        rig.derive = late.derive();
        lock = rig.make();
        lock->submit(goodPassword, QString(), QString());
        QTRY_COMPARE(late.started.load(), 1);
        lock->cancel();
        late.release();
        QTest::qWait(50);
        QVERIFY(lock->restricted());
        QCOMPARE(lock->mode(), QString());
        QVERIFY(cleared.count() > 0);
    }

    void aFailedSaveKeepsTheLockOn()
    {
        Rig rig;
        auto lock = rig.setUp();
        rig.store.keepFails = true;
        lock->lock();
        QVERIFY(lock->restricted());
        QCOMPARE(rig.marker(), QByteArray("locked\n"));
        QCOMPARE(lock->problem(), QStringLiteral("The system could not save the app password settings. Zorv stays locked. Try again."));
        // The try cannot be counted, so it is not made.
        lock->submit(goodPassword, QString(), QString());
        QVERIFY(!lock->busy());
        QVERIFY(lock->restricted());
        rig.store.keepFails = false;
        lock.reset();
        QVERIFY(rig.make()->restricted()); // the marker holds the lock across a start
    }

    void wallScreenModeEndsOnlyWithThePassword()
    {
        Rig rig;
        auto lock = rig.setUp();
        lock->enterWallScreen();
        QVERIFY(lock->wallScreen());
        QVERIFY(lock->restricted());
        QVERIFY(!lock->locked());
        QCOMPARE(rig.record().value("screen").toBool(), true);
        lock.reset();
        lock = rig.make();
        QVERIFY(lock->wallScreen());

        QSignalSpy ended(lock.get(), &AppLock::endWallScreen);
        lock->ask(QStringLiteral("endScreen"));
        QCOMPARE(lock->mode(), QStringLiteral("endScreen"));
        lock->submit(goodPassword, QString(), QString());
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->problem(), QStringLiteral("The wall screen could not be signed out. Try again."));
        QVERIFY(lock->wallScreen());
        QCOMPARE(rig.record().value("screen").toBool(), true);

        bool signedOut = false;
        lock->signOutWallScreen = [&] { return signedOut = true; };
        rig.submitAndWait(*lock, goodPassword);
        QVERIFY(signedOut);
        QVERIFY(!lock->wallScreen());
        QVERIFY(!lock->restricted());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(rig.record().value("screen").toBool(), false);

        // While setup is due, entering it opens setup and saves nothing.
        Rig fresh;
        auto first = fresh.make();
        first->enterWallScreen();
        QCOMPARE(first->mode(), QStringLiteral("setup"));
        QVERIFY(!fresh.store.entries.contains(QStringLiteral("app password")));
    }

    void exportsWaitForThePassword()
    {
        Rig rig;
        auto lock = rig.setUp();
        int runs = 0;
        QSignalSpy cancelled(lock.get(), &AppLock::approvalCancelled);
        auto owner = std::make_unique<QObject>();

        lock->ask(QStringLiteral("password")); // another box open: refused
        QVERIFY(!lock->approveExport(owner.get(), [&] { ++runs; }));
        lock->cancel();
        QVERIFY(!lock->approveExport(nullptr, [&] { ++runs; }));

        QVERIFY(lock->approveExport(owner.get(), [&] { ++runs; }));
        QCOMPARE(lock->mode(), QStringLiteral("export"));
        lock->cancel(); // the box closed
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(cancelled.at(0).at(0).value<QObject*>(), owner.get());

        QVERIFY(lock->approveExport(owner.get(), [&] { ++runs; }));
        owner.reset(); // the owner went: the box closes, nobody is named
        QCOMPARE(lock->mode(), QString());
        QCOMPARE(cancelled.count(), 1);

        owner = std::make_unique<QObject>();
        QVERIFY(lock->approveExport(owner.get(), [&] { ++runs; }));
        lock->submit(otherPassword, QString(), QString());
        QTRY_VERIFY(!lock->busy());
        QCOMPARE(lock->mode(), QStringLiteral("export")); // a wrong one counts and the approval waits
        rig.submitAndWait(*lock, goodPassword);
        QCOMPARE(runs, 1);
        QCOMPARE(lock->mode(), QString());

        // A good check that ends after its owner went runs nothing.
        HeldKey held;
        rig.derive = held.derive();
        lock.reset();
        lock = rig.make();
        QVERIFY(lock->approveExport(owner.get(), [&] { ++runs; }));
        lock->submit(goodPassword, QString(), QString());
        owner.reset();
        held.release();
        QTest::qWait(50);
        QCOMPARE(runs, 1);
    }

    void resetErasesEverySecretButTheRecordFirst()
    {
        Rig rig;
        auto lock = rig.setUp();
        rig.writeSettings(R"({"server":"zorv.example"})");
        rig.store.entries.insert(QStringLiteral("kvm:1"), "pw");
        rig.store.entries.insert(QStringLiteral("sign-in-pacing"), "key");
        lock->lock();

        lock->resetSecrets(true); // not in the reset box: nothing
        QCOMPARE(rig.store.entries.size(), 4);
        lock->forgot();
        QCOMPARE(lock->mode(), QStringLiteral("reset"));
        QVERIFY(lock->keptAside().contains(QStringLiteral("settings.json.reset-")));
        lock->resetSecrets(false);
        QCOMPARE(rig.store.entries.size(), 4);

        QStringList erased;
        rig.store.before = [&](const char* call, const QString& name) {
            if (QByteArrayView(call) == "erase")
                erased.append(name);
        };
        QSignalSpy finished(lock.get(), &AppLock::resetFinished);
        QSignalSpy starting(lock.get(), &AppLock::resetStarting);
        lock->resetSecrets(true);
        QCOMPARE(starting.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(rig.store.entries.isEmpty());
        QCOMPARE(erased.last(), QStringLiteral("app password"));
        QCOMPARE(erased.count(QStringLiteral("app password")), 1);
        QCOMPARE(rig.marker(), QByteArray("setup\n"));
        QVERIFY(QDir(rig.dir.path()).entryList({QStringLiteral("settings.json.reset-*.bak")}).size() == 1);
        QVERIFY(lock->restricted());
        lock.reset();
        QCOMPARE(rig.make()->mode(), QStringLiteral("setup")); // though the settings name a server
    }

    void aRefusedErasureLeavesTheResetUnderWay()
    {
        Rig rig;
        auto lock = rig.setUp();
        rig.store.entries.insert(QStringLiteral("kvm:1"), "pw");
        rig.store.entries.insert(QStringLiteral("kvm:2"), "pw");
        rig.store.eraseRefused.insert(QStringLiteral("kvm:1"));
        lock->forgot();
        lock->resetSecrets(true);
        QCOMPARE(lock->mode(), QStringLiteral("recovery"));
        QCOMPARE(lock->problem(), QStringLiteral("Some saved secrets could not be erased. Zorv stays locked. Try the reset again."));
        QVERIFY(rig.store.entries.contains(QStringLiteral("kvm:1")));
        QCOMPARE(rig.record().value("reset").toBool(), true);
        lock.reset();
        lock = rig.make();
        QCOMPARE(lock->mode(), QStringLiteral("recovery"));
        QCOMPARE(lock->reason(), QStringLiteral("A saved-secret reset is unfinished. Finish the reset to continue."));
        rig.store.eraseRefused.clear();
        lock->forgot();
        lock->resetSecrets(true);
        QVERIFY(rig.store.entries.isEmpty());
    }

    void aSettingsCopyThatFailsAsksOnce()
    {
        Rig rig;
        auto lock = rig.setUp();
        rig.writeSettings(R"({"server":"zorv.example"})");
        rig.store.entries.insert(QStringLiteral("kvm:1"), "pw");
        // Settings past the size a copy takes (a sparse file): the copy cannot be made.
        QFile settings(rig.settingsPath());
        QVERIFY(settings.resize(qint64(257) * 1024 * 1024));
        lock->forgot();
        lock->resetSecrets(true);
        QVERIFY2(lock->problem().startsWith(QStringLiteral("The settings could not be kept aside before the reset (")),
                 qPrintable(lock->problem()));
        QVERIFY(rig.store.entries.contains(QStringLiteral("kvm:1")));
        lock->resetSecrets(true);
        QVERIFY(rig.store.entries.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AppLockTest)
#include "tst_app_lock.moc"
