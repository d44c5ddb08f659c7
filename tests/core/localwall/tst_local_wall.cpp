// test-needs: keyring
#include "support/jetkvm_rig.h"
#include "support/kvmd_fake.h"
#include "support/kvmd_rig.h"
#include "support/local_wall_rig.h"
#include "support/read_only_folder.h"
#include "support/settings_fixture.h"

#include "core/actions/action.h"
#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/one_sign_in.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/media_records.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace zorv::core;
using zorv::base::Result;
using zorv::test::KvmdFake;
using zorv::test::WallRig;
using zorv::test::answerTo;
using zorv::test::codeOf;
using zorv::test::messageOf;

namespace zorv::core {

// The tests' look inside the wall.
struct LocalWallProbe {
    static const OwnDevice* driverOf(const LocalWall& wall, const QString& id)
    {
        const LocalWall::Held* held = wall.heldOf(id);
        return held ? held->driver : nullptr;
    }
    static int looksQueued(const LocalWall& wall) { return int(wall.lookQueue.size()); }
    // No status question waits for a look any more, and every driver's own look pace has
    // passed: the next question begins a look of each device.
    static bool everyLookDue(const LocalWall& wall)
    {
        if (!wall.looksAsked.isEmpty())
            return false;
        for (const auto& held : wall.holders) {
            if (!held->driver || !held->driver->lookDue())
                return false;
        }
        return true;
    }
};

} // namespace zorv::core

namespace {

OwnKvm recordAt(const QString& id, const QUrl& address)
{
    return fixture::kvm(id, QStringLiteral("kvmd"), address.toString(QUrl::FullyEncoded));
}

// Moves the wall's clock on by a step every few milliseconds while it lives, so that what
// waits on that clock (the next batch of looks) comes without a status question's look limit
// running out first.
class ClockMoving {
public:
    ClockMoving(qint64& clock, qint64 step)
    {
        QObject::connect(&timer, &QTimer::timeout, [&clock, step] { clock += step; });
        timer.start(5);
    }

private:
    QTimer timer;
};

int indexOfStart(const QStringList& seen, const QString& start)
{
    for (int i = 0; i < seen.size(); ++i) {
        if (seen.at(i).startsWith(start))
            return i;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(zorv::core::OwnKvm)

class LocalWallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each device is asked what it is before anything else goes to it; only a device that
    // answered as a kvmd gets its password, and each card says how its device stands.
    void probesBeforeAnyPassword()
    {
        KvmdFake good;
        KvmdFake refusing;
        QVERIFY2(good.start(), qPrintable(good.trouble()));
        QVERIFY2(refusing.start(), qPrintable(refusing.trouble()));
        WallRig rig;
        const OwnKvm online = recordAt(QStringLiteral("0000000a"), good.url());
        const OwnKvm wrong = recordAt(QStringLiteral("0000000b"), refusing.url());
        const OwnKvm nobody = recordAt(QStringLiteral("0000000c"),
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(zorv::test::closedPort())));
        QVERIFY(rig.write({online, wrong, nobody}));
        QVERIFY(rig.keepPassword(online, QStringLiteral("test")));
        QVERIFY(rig.keepPassword(wrong, QStringLiteral("not it")));
        LocalWall& wall = rig.open();
        QVERIFY(!wall.isAsked(online.id));

        QCOMPARE(rig.settled(online.id).state, QStringLiteral("online"));
        QVERIFY(wall.isAsked(online.id));
        QCOMPARE(rig.settled(wrong.id).error.code, QStringLiteral("auth_failed"));
        const Status unreached = rig.settled(nobody.id);
        QCOMPARE(unreached.state, QStringLiteral("offline"));
        QCOMPARE(unreached.error.code, QStringLiteral("unreachable"));
        QVERIFY(!wall.isAsked(nobody.id));

        for (KvmdFake* fake : {&good, &refusing}) {
            const QStringList seen = fake->requestsSeen();
            const int asked = indexOfStart(seen, QStringLiteral("GET /api/auth/check"));
            const int login = indexOfStart(seen, QStringLiteral("POST /api/auth/login"));
            QVERIFY2(asked >= 0 && login > asked, qPrintable(seen.join(u", ")));
        }
    }

    // What stands against a device that did not answer as its record says; no password goes.
    void verdictBeforeAnyPassword_data()
    {
        QTest::addColumn<QString>("serving"); // how the fake answers
        QTest::addColumn<QString>("code");
        QTest::newRow("not a kvmd") << "wrong" << "not_a_kvm";
        // Asked at an earlier run: held with its password at once, and its driver's pin stops
        // the connection before anything is sent.
        QTest::newRow("its certificate changed since an earlier run") << "pinned-other-asked" << "cert_mismatch";
        QTest::newRow("another certificate than the pinned one") << "pinned-other" << "cert_mismatch";
        QTest::newRow("a certificate nobody vouches for") << "https-unpinned" << "cert_invalid";
        QTest::newRow("nothing at the address") << "closed" << "unreachable";
    }
    void verdictBeforeAnyPassword()
    {
        QFETCH(QString, serving);
        QFETCH(QString, code);
        KvmdFake fake;
        const bool https = serving.startsWith(u"pinned") || serving.startsWith(u"https");
        if (serving != u"closed") {
            QStringList more;
            if (serving == u"wrong")
                more << QStringLiteral("--wrong");
            QVERIFY2(fake.start(https ? QStringLiteral("self-plain") : QString(), more), qPrintable(fake.trouble()));
        }
        WallRig rig;
        OwnKvm record = recordAt(QStringLiteral("0000000a"), serving == u"closed"
            ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(zorv::test::closedPort())) : fake.url());
        if (serving.startsWith(u"pinned-other")) {
            record.known_by_certificate = true;
            record.certificate = QByteArray(32, 'x');
        }
        const bool askedBefore = serving.endsWith(u"-asked");
        record.asked = askedBefore;
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        rig.open();
        const Status status = rig.settled(record.id);
        QCOMPARE(status.error.code, code);
        QCOMPARE(rig.wall->isAsked(record.id), askedBefore);
        if (serving != u"closed")
            QCOMPARE(indexOfStart(fake.requestsSeen(), QStringLiteral("POST /api/auth/login")), -1);
    }

    // A device that failed is asked again only after a wait that doubles, up to the ceiling.
    void failedAsksBackOff()
    {
        KvmdFake fake;
        QVERIFY2(fake.start({}, {QStringLiteral("--wrong")}), qPrintable(fake.trouble()));
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        QVERIFY(rig.write({record}));
        rig.open();
        const auto asks = [&] {
            return int(fake.requestsSeen().filter(QStringLiteral("GET /api/auth/check")).size());
        };
        const auto askAndSettle = [&] {
            rig.statuses();
            // The answer of an ask comes within the probe's limits; the next status question
            // finds it judged.
            (void)QTest::qWaitFor([&] { return rig.statuses().value(record.id).state != u"connecting"; }, 10000);
        };
        askAndSettle();
        QCOMPARE(asks(), 1);
        for (const qint64 wait : {1000, 2000, 4000}) {
            rig.clock += wait - 1;
            rig.statuses();
            rig.statuses();
            QCOMPARE(asks(), int(1 + (wait == 1000 ? 0 : wait == 2000 ? 1 : 2)));
            rig.clock += 1;
            rig.statuses();
            QTRY_COMPARE(asks(), int(2 + (wait == 1000 ? 0 : wait == 2000 ? 1 : 2)));
            (void)QTest::qWaitFor([&] { return rig.statuses().value(record.id).error.code == u"not_a_kvm"; }, 10000);
        }
    }

    // Looks begin a few at a time, in batches spaced on the wall's clock; a status question
    // waits for the looks it started, and a device that stops answering holds it up no longer
    // than the look limit.
    void looksComeInBatches()
    {
        std::vector<std::unique_ptr<KvmdFake>> fakes;
        WallRig rig;
        rig.paces.kvmd.lookEvery = 50;
        rig.paces.kvmd.lookLimit = 600;
        rig.own.looksPerBatch = 2;
        QList<OwnKvm> records;
        for (int i = 0; i < 5; ++i) {
            fakes.push_back(std::make_unique<KvmdFake>());
            QVERIFY2(fakes.back()->start(), qPrintable(fakes.back()->trouble()));
            records.append(recordAt(QStringLiteral("0000000%1").arg(i), fakes.back()->url()));
        }
        QVERIFY(rig.write(records));
        for (const OwnKvm& record : records)
            QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        LocalWall& wall = rig.open();
        {
            const ClockMoving moving(rig.clock, rig.own.batchSpacing);
            for (const OwnKvm& record : records)
                QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));
        }

        // The looks the last questions queued begin once the wall's clock moves on; once they
        // ended and every device's own look pace has passed, the last device stops answering.
        QTRY_VERIFY((rig.clock += 1000, LocalWallProbe::looksQueued(wall) == 0));
        QTRY_VERIFY_WITH_TIMEOUT(LocalWallProbe::everyLookDue(wall), 10000);
        QVERIFY(fakes.back()->tell(QStringLiteral("/fake/set"), QJsonObject{{QStringLiteral("slow"), 20000}}));
        QSignalSpy looking(&wall, &LocalWall::looking);
        rig.clock += 1000;
        std::optional<QHash<QString, Status>> answer;
        wall.askStatus([&](Result<QHash<QString, Status>> got) { answer = got.value(); });
        QCOMPARE(looking.size(), 2);
        QTest::qWait(60);
        QCOMPARE(looking.size(), 2); // the wall's clock has not moved on
        rig.clock += 16;
        QTRY_COMPARE(looking.size(), 4);
        rig.clock += 16;
        QTRY_COMPARE(looking.size(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(answer->size(), 5);
    }

    // Letting a device go answers what it still owed with the reason it went.
    void owedAnswersOnLettingGo()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        QVERIFY(rig.openOnline(record));
        LocalWall& wall = *rig.wall;
        QVERIFY(fake.tell(QStringLiteral("/fake/set"), QJsonObject{{QStringLiteral("slow"), 20000}}));

        // Made anew after a change: "Connecting to the KVM".
        std::optional<Result<Snapshot>> picture;
        wall.askSnapshot(record.id, 640, 0, [&](Result<Snapshot> got) { picture = std::move(got); });
        QVERIFY(wall.change(record.id, wall.kvms().first(), QStringLiteral("test"), std::nullopt).ok());
        QVERIFY(!picture);
        QTRY_VERIFY(picture.has_value());
        QCOMPARE(codeOf(*picture), QStringLiteral("no_stream"));
        QCOMPARE(messageOf(*picture), QStringLiteral("Connecting to the KVM"));

        // Removed: "Unknown device".
        picture.reset();
        wall.askSnapshot(record.id, 640, 0, [&](Result<Snapshot> got) { picture = std::move(got); });
        std::optional<Result<QList<WakeTarget>>> done;
        wall.askWakeTargets(record.id, [&](auto got) { done = std::move(got); });
        QVERIFY(wall.remove(record.id).ok());
        QVERIFY(!picture && !done);
        QTRY_VERIFY(picture && done);
        QCOMPARE(codeOf(*picture), QStringLiteral("not_found"));
        QCOMPARE(messageOf(*done), QStringLiteral("Unknown device"));
        QVERIFY(rig.secrets->find(secretNameOf(record.id)).isEmpty());
    }

    // At the end every pending call of every device is answered "stopped", and nothing is held.
    void endingAnswersStopped()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        QVERIFY(rig.openOnline(record));
        LocalWall& wall = *rig.wall;
        QVERIFY(fake.tell(QStringLiteral("/fake/set"), QJsonObject{{QStringLiteral("slow"), 20000}}));
        std::optional<Result<QList<WakeTarget>>> targets;
        wall.askWakeTargets(record.id, [&](auto got) { targets = std::move(got); });
        wall.end();
        QTRY_VERIFY(targets.has_value());
        QCOMPARE(codeOf(*targets), QStringLiteral("stopped"));
        QCOMPARE(messageOf(*targets), QStringLiteral("The program is ending: nothing more is asked of this device."));
        QVERIFY(rig.statuses().isEmpty());
        const auto walled = answerTo<Wall>([&](auto answer) { wall.askWall(std::move(answer)); });
        QCOMPARE(walled.value().machines.size(), 1);
        QCOMPARE(codeOf(answerTo<Snapshot>([&](auto answer) { wall.askSnapshot(record.id, 1, 0, std::move(answer)); })),
            QStringLiteral("not_found"));
        QCOMPARE(codeOf(wall.add(recordAt({}, QUrl(QStringLiteral("http://10.0.0.1"))), QString())), QStringLiteral("stopped"));
    }

    // Adding, changing and removing: the list, the password entry and the driver follow, and
    // the driver is made anew exactly when what the device is reached by changed.
    void holdingAcrossChanges()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        QVERIFY(rig.write({}));
        LocalWall& wall = rig.open();
        QSignalSpy changed(&wall, &LocalWall::changed);

        OwnKvm typed = recordAt({}, fake.url());
        typed.name = QStringLiteral("Desk");
        const Result<QString> added = wall.add(typed, QStringLiteral("test"));
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        const QString id = added.value();
        QCOMPARE(changed.size(), 1);
        QVERIFY(wall.isAsked(id));
        QVERIFY(wall.passwordKept(id));
        OwnKvm record = wall.kvms().first();
        QVERIFY(!record.asked); // a plain address is asked again at the next start
        QCOMPARE(rig.secrets->find(secretNameOf(id)), passwordBinding(record).value() + "test");
        QCOMPARE(Settings(rig.path()).values().kvms, wall.kvms());
        QCOMPARE(rig.settled(id).state, QStringLiteral("online"));

        // Only the name: the same driver goes on.
        const OwnDevice* driver = LocalWallProbe::driverOf(wall, id);
        OwnKvm renamed = record;
        renamed.name = QStringLiteral("Desk 2");
        QVERIFY(wall.change(id, renamed, std::nullopt, std::nullopt).ok());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(LocalWallProbe::driverOf(wall, id), driver);
        QCOMPARE(Settings(rig.path()).values().kvms.first().name, QStringLiteral("Desk 2"));

        // The same record again: nothing is written, nothing is said.
        QVERIFY(wall.change(id, wall.kvms().first(), std::nullopt, std::nullopt).ok());
        QCOMPARE(changed.size(), 2);

        // A typed password: a new driver, the entry holds it.
        QVERIFY(wall.change(id, wall.kvms().first(), QStringLiteral("test"), std::nullopt).ok());
        QVERIFY(LocalWallProbe::driverOf(wall, id) != driver);
        QCOMPARE(wall.passwordChangeCount(id), 1);
        QCOMPARE(rig.settled(id, QStringLiteral("connecting")).state, QStringLiteral("online"));

        // Removed: the entry, the holder and the record go.
        QVERIFY(wall.remove(id).ok());
        QVERIFY(wall.kvms().isEmpty());
        QVERIFY(!rig.secrets->read(secretNameOf(id)).value().has_value());
        QCOMPARE(codeOf(wall.remove(id)), QStringLiteral("not_found"));
        QVERIFY(Settings(rig.path()).values().kvms.isEmpty());
    }

    // A change that would send the password in the clear, or to an address where the device
    // cannot be known, is refused and leaves everything as it was.
    void changesThatAreRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("code");
        QTest::newRow("back to plain HTTP") << "http://127.0.0.9:443" << true << "not_in_the_clear";
        QTest::newRow("elsewhere without a password") << "https://127.0.0.10" << false << "password_needed";
        QTest::newRow("onto another record") << "https://10.0.0.11" << true << "duplicate";
        QTest::newRow("not in the written form") << "https://127.0.0.9/x" << true << "invalid";
    }
    void changesThatAreRefused()
    {
        QFETCH(QString, address);
        QFETCH(bool, typed);
        QFETCH(QString, code);
        WallRig rig;
        OwnKvm record = recordAt(QStringLiteral("0000000a"), QUrl(QStringLiteral("https://127.0.0.9")));
        const OwnKvm other = recordAt(QStringLiteral("0000000b"), QUrl(QStringLiteral("https://10.0.0.11")));
        QVERIFY(rig.write({record, other}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("kept")));
        LocalWall& wall = rig.open();
        const QByteArray before = fixture::readFile(rig.path());
        QSignalSpy changed(&wall, &LocalWall::changed);
        OwnKvm next = record;
        next.address = address;
        const Result<void> answer = wall.change(record.id, next, typed ? std::optional<QString>(QStringLiteral("new")) : std::nullopt, std::nullopt);
        QCOMPARE(codeOf(answer), code);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(fixture::readFile(rig.path()), before);
        QCOMPARE(wall.kvms().first(), record);
        QCOMPARE(rig.secrets->find(secretNameOf(record.id)), passwordBinding(record).value() + "kept");
    }

    // A write of the settings that fails leaves memory, file and password entries as they were.
    void failedWritesChangeNothing()
    {
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), QUrl(QStringLiteral("https://127.0.0.9")));
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("kept")));
        LocalWall& wall = rig.open();
        const QByteArray before = fixture::readFile(rig.path());
        const SettingsValues values = rig.settings->values();
        const QStringList entries = rig.secrets->names().value();
        ReadOnlyFolder locked(rig.folderPath());
        if (!locked.held())
            QSKIP("this file system does not refuse writes to a folder");

        const Result<QString> added = wall.add(recordAt({}, QUrl(QStringLiteral("https://127.0.0.10"))), QStringLiteral("pw"));
        QCOMPARE(codeOf(added), QStringLiteral("not_saved"));
        QVERIFY2(messageOf(added).startsWith(u"The new device could not be saved ("), qPrintable(messageOf(added)));
        QVERIFY(messageOf(added).endsWith(u"), so nothing was changed."));
        QCOMPARE(codeOf(wall.remove(record.id)), QStringLiteral("not_saved"));
        // Trusting a certificate rebinds the password: the entry is put back as it was.
        QCOMPARE(codeOf(wall.trustCertificate(record.id, QByteArray(32, 'c'))), QStringLiteral("not_saved"));
        QCOMPARE(rig.secrets->find(secretNameOf(record.id)), passwordBinding(record).value() + "kept");
        QCOMPARE(wall.passwordChangeCount(record.id), 0);
        QCOMPARE(rig.settings->values(), values);
        QCOMPARE(rig.secrets->names().value(), entries);
        locked.release();
        QCOMPARE(fixture::readFile(rig.path()), before);
        QVERIFY(wall.isAsked(record.id));
    }

    // Trusting a certificate keeps the password, bound to the pin from then on.
    void trustingKeepsThePassword()
    {
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), QUrl(QStringLiteral("https://127.0.0.9")));
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("kept")));
        LocalWall& wall = rig.open();
        QCOMPARE(codeOf(wall.trustCertificate(record.id, QByteArray(31, 'c'))), QStringLiteral("invalid"));
        QVERIFY(wall.trustCertificate(record.id, QByteArray(32, 'c')).ok());
        const OwnKvm now = wall.kvms().first();
        QVERIFY(now.known_by_certificate);
        QCOMPARE(rig.secrets->find(secretNameOf(record.id)), passwordBinding(now).value() + "kept");
        QCOMPARE(wall.passwordChangeCount(record.id), 1);
    }

    // The delayed write of what the wall learned by itself: a failure is told, and the write
    // is tried again with the next change.
    void delayedWriteFailureIsToldAndRetried()
    {
        WallRig rig;
        rig.own.settingsWriteDelay = 10;
        const OwnKvm a = recordAt(QStringLiteral("0000000a"), QUrl(QStringLiteral("https://127.0.0.9")));
        const OwnKvm b = recordAt(QStringLiteral("0000000b"), QUrl(QStringLiteral("https://127.0.0.10")));
        QVERIFY(rig.write({a, b}, [&](SettingsValues& values) {
            values.followed_onto_https.insert(a.id, a.address);
            values.followed_onto_https.insert(b.id, b.address);
        }));
        LocalWall& wall = rig.open();
        QSignalSpy notSaved(&wall, &LocalWall::notSaved);
        QSignalSpy changed(&wall, &LocalWall::changed);
        {
            ReadOnlyFolder locked(rig.folderPath());
            if (!locked.held())
                QSKIP("this file system does not refuse writes to a folder");
            wall.forgetMark(a.id);
            QCOMPARE(changed.size(), 1);
            QTRY_COMPARE(notSaved.size(), 1);
            QCOMPARE(Settings(rig.path()).values().followed_onto_https.size(), 2);
            wall.forgetMark(a.id); // no mark: nothing changes
            QCOMPARE(changed.size(), 1);
            locked.release();
        }
        wall.forgetMark(b.id);
        QTRY_VERIFY(Settings(rig.path()).values().followed_onto_https.isEmpty());
        QCOMPARE(notSaved.size(), 1);
    }

    // One action at a time per device.
    void oneActionPerDevice()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        record.name = QStringLiteral("Desk");
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        LocalWall& wall = rig.open();
        QCOMPARE(codeOf(answerTo<Done>([&](auto a) { wall.act(record.id, Action(QStringLiteral("atx_reset")), std::move(a)); })),
            QStringLiteral("not_asked_yet"));
        QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));
        std::optional<Result<Done>> first;
        wall.act(record.id, Action(QStringLiteral("atx_reset")), [&](Result<Done> got) { first = std::move(got); });
        const Result<Done> second = answerTo<Done>([&](auto a) { wall.act(record.id, Action(QStringLiteral("atx_reset")), std::move(a)); });
        QCOMPARE(codeOf(second), QStringLiteral("busy"));
        QCOMPARE(messageOf(second), QStringLiteral("Something else is being done to \"Desk\" at this moment. Wait for it to finish."));
        QCOMPARE(codeOf(wall.remove(record.id)), QStringLiteral("busy"));
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
        QVERIFY2(first->ok(), qPrintable(messageOf(*first)));
        QVERIFY(answerTo<Done>([&](auto a) { wall.act(record.id, Action(QStringLiteral("atx_reset")), std::move(a)); }).ok());
    }

    // The media requests this side refuses before the device is asked anything.
    void mediaRefusals_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown machine") << "unknown" << "not_found" << "Unknown device";
        QTest::newRow("named otherwise since") << "renamed"
            << "changed" << "The confirmation named Old name, and this machine is called Desk now. Nothing was mounted: look at it again.";
        QTest::newRow("a second change") << "second" << "busy"
            << "Something else is being done to \"Desk\" at this moment. Wait for it to finish.";
        QTest::newRow("restart while a window holds control") << "restart" << "ok" << QString();
        QTest::newRow("another device since") << "moved" << "changed"
            << "Desk is not the KVM this box was opened for any more: its address, or what it is known by, changed. Nothing was done: open its media again.";
    }
    void mediaRefusals()
    {
        QFETCH(QString, request);
        QFETCH(QString, code);
        QFETCH(QString, message);
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        record.name = QStringLiteral("Desk");
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        LocalWall& wall = rig.open();
        QCOMPARE(codeOf(answerTo<MediaList>([&](auto a) { wall.askMedia(record.id, std::move(a)); })),
            QStringLiteral("not_asked_yet"));
        QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));
        // The drive is read beside the look, and may answer after the card went online.
        QVERIFY(QTest::qWaitFor([&] { return rig.statuses().value(record.id).media_offered; }, 30000));
        const Result<MediaList> list = answerTo<MediaList>([&](auto a) { wall.askMedia(record.id, std::move(a)); });
        QVERIFY2(list.ok(), qPrintable(messageOf(list)));
        QCOMPARE(list.value().identity, LocalWall::mediaIdentity(record));

        MediaMount mount;
        mount.image = QStringLiteral("none.iso");
        mount.machine = QStringLiteral("Desk");
        mount.drive = QStringLiteral("cd");
        mount.boot = QStringLiteral("none");
        Result<MediaDone> answer = MediaDone{};
        if (request == u"unknown") {
            answer = answerTo<MediaDone>([&](auto a) { wall.mountMedia(QStringLiteral("0000ffff"), mount, std::move(a)); });
        } else if (request == u"renamed") {
            mount.machine = QStringLiteral("Old name");
            answer = answerTo<MediaDone>([&](auto a) { wall.mountMedia(record.id, mount, std::move(a)); });
        } else if (request == u"second") {
            wall.unmountMedia(record.id, QStringLiteral("cd"), QStringLiteral("Desk"), {}, [](Result<MediaDone>) {});
            answer = answerTo<MediaDone>([&](auto a) { wall.mountMedia(record.id, mount, std::move(a)); });
        } else if (request == u"restart") {
            // No window holds the keyboard and mouse: a mount that restarts is handed on (and
            // the device answers it as it does).
            mount.restart = true;
            const Result<MediaDone> done = answerTo<MediaDone>([&](auto a) { wall.mountMedia(record.id, mount, std::move(a)); });
            QVERIFY(codeOf(done) != u"busy");
            answer = MediaDone{};
        } else if (request == u"moved") {
            OwnKvm moved = record;
            moved.address = QStringLiteral("http://127.0.0.1:1");
            QVERIFY(wall.change(record.id, moved, QStringLiteral("test"), std::nullopt).ok());
            const Result<void> same = wall.stillTheSame(record.id, list.value().identity);
            answer = same.ok() ? Result<MediaDone>(MediaDone{}) : Result<MediaDone>(same.error());
        }
        QCOMPARE(codeOf(answer), code);
        QCOMPARE(messageOf(answer), message);
    }

    // A password kept for what the device was reached by before is never handed to its driver.
    void aPasswordBoundElsewhereStaysBehind()
    {
        KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        WallRig rig;
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), fake.url());
        OwnKvm before = record;
        before.address = QStringLiteral("http://127.0.0.9");
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(before, QStringLiteral("test")));
        LocalWall& wall = rig.open();
        QCOMPARE(rig.settled(record.id).error.code, QStringLiteral("no_password"));
        QVERIFY(wall.withoutPassword().contains(record.id));
        QCOMPARE(indexOfStart(fake.requestsSeen(), QStringLiteral("POST /api/auth/login")), -1);
    }

    // The start with many devices: each one whose stored password is bound to it gets it, one
    // whose value still holds two secrets keeps only its own from then on (and gets it), and
    // one with nothing stored gets none.
    void manyPasswordsAtTheStart()
    {
        WallRig rig;
        QList<OwnKvm> records;
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("%1").arg(0x5000 + i, 8, 16, QLatin1Char('0'));
            records.append(recordAt(id, QUrl(QStringLiteral("https://127.0.0.1:9"))));
        }
        QVERIFY(rig.write(records));
        OwnKvm before = records.at(0);
        before.address = QStringLiteral("http://127.0.0.9");
        const QByteArray mine = passwordBinding(records.at(0)).value() + "mine";
        const QByteArray both = twoSecretForm(passwordBinding(before).value() + "old", mine);
        QVERIFY(rig.secrets->keep(secretNameOf(records.at(0).id), both).ok());
        rig.secrets->forget(secretNameOf(records.at(1).id));
        for (int i = 2; i < records.size(); ++i)
            QVERIFY(rig.keepPassword(records.at(i), QStringLiteral("pw%1").arg(i)));

        LocalWall& wall = rig.open();
        QCOMPARE(rig.secrets->find(secretNameOf(records.at(0).id)), mine);
        // The looks of the thirty begin a batch at a time on the wall's clock.
        const ClockMoving moving(rig.clock, rig.own.batchSpacing);
        QHash<QString, Status> statuses;
        QVERIFY(rig.allSettled(statuses, 60000));
        QCOMPARE(wall.withoutPassword(), QSet<QString>{records.at(1).id});
        for (const OwnKvm& record : records)
            rig.secrets->forget(secretNameOf(record.id));
    }

    // A plain JetKVM held back for its twin at the last run stays held back: no password goes
    // and its card says why. Its address has no HTTPS side to ask, and its plain side answering
    // as a JetKVM does cannot tell that it is not the twin.
    void aTwinHeldBackStaysBack()
    {
        zorv::test::JetKvmRig device;
        QVERIFY2(device.start(), qPrintable(device.trouble()));
        WallRig rig;
        OwnKvm twin = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"), QStringLiteral("https://127.0.0.9"));
        twin.name = QStringLiteral("Desk");
        const OwnKvm plain = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("jetkvm"), device.address().toString());
        QVERIFY(rig.write({twin, plain}, [&](SettingsValues& values) { values.held_for_twin.insert(plain.id, twin.id); }));
        QVERIFY(rig.keepPassword(plain, QStringLiteral("test")));
        LocalWall& wall = rig.open();
        // The ask at the start, then another once its retry time has passed.
        for (int ask = 0; ask < 2; ++ask) {
            const Status status = rig.statuses().value(plain.id);
            QCOMPARE(status.error.code, QStringLiteral("same_device"));
            QVERIFY(status.error.message.startsWith(u"This may be the same device as \"Desk\", which is on the wall already (127.0.0.9):"));
            QVERIFY(!wall.isAsked(plain.id));
            rig.clock += 20000;
        }
        QCOMPARE(codeOf(wall.signInAt(plain.id, QUrl(QStringLiteral("https://127.0.0.10")), QStringLiteral("admin"), rig.paces, std::nullopt)),
            QStringLiteral("not_asked_yet"));
        // The asks reached the device; nothing signed in.
        QCOMPARE(device.count(QStringLiteral("GET /device/status")), 2);
        QCOMPARE(device.count(QStringLiteral("POST /auth/login-local")), 0);
        // The twin goes: the note goes with it, as nothing else on the wall is known by its certificate.
        QVERIFY(wall.remove(twin.id).ok());
        QVERIFY(Settings(rig.path()).values().held_for_twin.isEmpty());
    }

    // A JetKVM added before it said which it is: the number its driver learns once it asks the
    // device is kept in its record, and only while the record is still that device's.
    void aJetKvmsNumberIsKept()
    {
        zorv::test::JetKvmRig device;
        QVERIFY2(device.start(), qPrintable(device.trouble()));
        WallRig rig;
        const OwnKvm jetKvm = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"), device.address().toString());
        QVERIFY(rig.openOnline(jetKvm));
        QVERIFY(Settings(rig.path()).values().kvms.value(0).number.isEmpty());
        const auto done = answerTo<zorv::core::Done>(
            [&](auto answer) { rig.wall->act(jetKvm.id, zorv::core::Action(QStringLiteral("jiggler_on")), answer); });
        QVERIFY2(done.ok(), qPrintable(codeOf(done)));
        QTRY_COMPARE(Settings(rig.path()).values().kvms.value(0).number, QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e"));
    }

    // The wall as the views see it.
    void wallOfTheRecords()
    {
        WallRig rig;
        OwnKvm named = recordAt(QStringLiteral("0000000a"), QUrl(QStringLiteral("https://127.0.0.9:8443")));
        named.name = QStringLiteral("Desk");
        named.known_by_certificate = true;
        named.certificate = QByteArray::fromHex("00ff") + QByteArray(30, '\x01');
        const OwnKvm plain = recordAt(QStringLiteral("0000000b"), QUrl(QStringLiteral("http://127.0.0.10")));
        OwnKvm vnc = fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("vnc"), QStringLiteral("vnc://127.0.0.1:1"));
        OwnKvm redfish = fixture::kvm(QStringLiteral("0000000d"), QStringLiteral("redfish"), QStringLiteral("https://127.0.0.12"));
        OwnKvm guest = fixture::kvm(QStringLiteral("0000000e"), QStringLiteral("proxmox"), QStringLiteral("https://127.0.0.13:8006"));
        guest.node = QStringLiteral("pve");
        guest.vmid = 100;
        QVERIFY(rig.write({named, plain, vnc, redfish, guest}, [&](SettingsValues& values) {
            values.picture_every_ms = 250;
            values.followed_onto_https.insert(named.id, named.address);
        }));
        LocalWall& wall = rig.open();
        const Wall walled = answerTo<Wall>([&](auto a) { wall.askWall(std::move(a)); }).value();
        QCOMPARE(walled.picture_interval, 0.25);
        QCOMPARE(walled.live, 2);
        QCOMPARE(walled.machines.size(), 5);
        QCOMPARE(walled.machines[0].name, QStringLiteral("Desk"));
        QCOMPARE(walled.machines[0].in_the_clear, std::optional<bool>(false));
        QVERIFY(walled.machines[0].note.startsWith(u"Over HTTPS now, known by its certificate 00:FF:01:01"));
        QCOMPARE(walled.machines[1].name, QStringLiteral("127.0.0.10"));
        QCOMPARE(walled.machines[1].in_the_clear, std::optional<bool>(true));
        QVERIFY(walled.machines[2].open_url.isEmpty());
        QVERIFY(!walled.machines[3].picture);

        // A Proxmox guest and a Redfish card without a password (an API token's secret) say that.
        QCOMPARE(rig.settled(guest.id).error.code, QStringLiteral("no_password"));
        QCOMPARE(rig.settled(redfish.id).error.code, QStringLiteral("no_password"));
        const Result<QList<QString>> order =
            answerTo<QList<QString>>([&](auto a) { wall.arrange({plain.id, QStringLiteral("ffffffff"), plain.id}, std::move(a)); });
        QCOMPARE(order.value(), (QList<QString>{plain.id, named.id, vnc.id, redfish.id, guest.id}));
        QCOMPARE(Settings(rig.path()).values().kvms.first().id, plain.id);
        wall.forgetMark(named.id);
        QVERIFY(answerTo<Wall>([&](auto a) { wall.askWall(std::move(a)); }).value().machines[1].note.isEmpty());
    }

    // The list holds at most 2000 records with those kept from other versions.
    void theWallIsFullAt2000()
    {
        WallRig rig;
        QList<OwnKvm> many = fixture::manyKvms(1998);
        for (OwnKvm& record : many)
            record.asked = false;
        QVERIFY(rig.write(many, [](SettingsValues& values) { values.kept_kvms.append(fixture::futureKvm(QStringLiteral("ffff0000"))); }));
        LocalWall& wall = rig.open();
        QCOMPARE(wall.kvms().size(), 1998);
        const Result<QString> last = wall.add(recordAt({}, QUrl(QStringLiteral("https://10.200.0.1"))), QString());
        QVERIFY2(last.ok(), qPrintable(messageOf(last)));
        QVERIFY(!wall.passwordKept(last.value()));
        QCOMPARE(codeOf(wall.add(recordAt({}, QUrl(QStringLiteral("https://10.200.0.2"))), QString())), QStringLiteral("too_many"));
        QCOMPARE(codeOf(wall.add(recordAt({}, QUrl(QStringLiteral("https://10.0.0.5"))), QString())), QStringLiteral("too_many"));
        QVERIFY(wall.remove(last.value()).ok());
        QCOMPARE(codeOf(wall.add(recordAt({}, QUrl(QStringLiteral("https://10.0.0.5"))), QString())), QStringLiteral("duplicate"));
    }
};

QTEST_GUILESS_MAIN(LocalWallTest)
#include "tst_local_wall.moc"
