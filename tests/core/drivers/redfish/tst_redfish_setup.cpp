// Starting a Redfish server once into its BIOS setup, against the fake controller of
// tests/peers/bmc/redfish_peer.py: what is refused before anything changes, the override set
// with its entity tag and followed through the controller's task, the restart, the watch,
// the override cleared again where the boot did not take it, and the server's note, which
// outlives the program and is settled by a later look.
#include "core/actions/action.h"
#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/records/setup_overrides.h"
#include "core/rules/redfish_paths.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/wall_records.h"

#include "support/one_answer.h"
#include "support/redfish_fake.h"

#include <QFile>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace base = zorv::base;
namespace redfish = zorv::core::redfish;
using zorv::core::Action;
using zorv::core::ControllerGoodbyes;
using zorv::core::Done;
using zorv::core::RedfishDevice;
using zorv::core::RedfishPace;
using zorv::core::SetupOverrides;
using zorv::core::SignInPacing;
using zorv::test::TestPeer;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
const QString once = QStringLiteral(
    "PATCH /redfish/v1/Systems/1 {\"Boot\":{\"BootSourceOverrideEnabled\":\"Once\",\"BootSourceOverrideTarget\":\"BiosSetup\"}}");
const QString clearing = QStringLiteral("PATCH /redfish/v1/Systems/1 {\"Boot\":{\"BootSourceOverrideEnabled\":\"Disabled\"}}");

QString reset(const char* type)
{
    return QStringLiteral("POST /redfish/v1/Systems/1/Actions/ComputerSystem.Reset {\"ResetType\":\"%1\"}").arg(QLatin1String(type));
}

QString outcomeOf(const base::Result<Done>& result)
{
    return result.ok() ? QStringLiteral("done: ") + result->note : zorv::test::failure(result.error());
}

// A watch that nothing ends early: long enough that the restart goes and the server is looked
// at in it on a loaded machine.
constexpr int runOutWatch = 1500;

// The reads of the server between its restart and the clearing of the override, the clearing's
// own read left out: the watch's looks.
int watchLooks(const QStringList& seen)
{
    const QString read = QStringLiteral("GET /redfish/v1/Systems/1");
    const qsizetype restart = seen.indexOf(QStringLiteral("POST /redfish/v1/Systems/1/Actions/ComputerSystem.Reset"));
    const qsizetype clearing = seen.indexOf(QStringLiteral("PATCH /redfish/v1/Systems/1"), restart + 1);
    if (restart < 0 || clearing < 0)
        return 0;
    return int(std::count(seen.begin() + restart + 1, seen.begin() + clearing, read)) - 1;
}

// The machine identity of the fake's first server.
QString firstServer()
{
    return QStringLiteral("server:") + redfish::numberOf(QJsonValue(QStringLiteral("4c4c4544-0042-3010-8000-000000000001")));
}

} // namespace

class TestRedfishSetup : public QObject {
    Q_OBJECT

    TestPeer peer;
    std::shared_ptr<SetupOverrides> notes;

    RedfishPace pace() const
    {
        RedfishPace pace;
        pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
        // Short looks and pauses: the rows depend on their order, not their length. A row whose
        // override never shows set waits the whole follow time.
        pace.pressFollowTime = 500;
        pace.pressFollowPace = 50;
        // The watch counts from the start, so it must outlast everything before the restart on a
        // loaded machine; a row that sees the start ends it early, and pays nothing for its length.
        pace.watchLimit = 30000;
        pace.setupOverrides = notes;
        return pace;
    }

    std::unique_ptr<RedfishDevice> device(RedfishPace given, const QString& machine = firstServer())
    {
        RedfishDevice::Where where{address(), QStringLiteral("admin"), true,
                                   zorv::test::certificatePin(QStringLiteral("self-plain")), machine, {}, false};
        return std::make_unique<RedfishDevice>(where, QStringLiteral("test"), std::move(given));
    }

    QUrl address() const { return peer.url(QStringLiteral("https")); }

    static base::Result<Done> startIntoSetup(RedfishDevice& device)
    {
        Action action;
        action.kind = QStringLiteral("bios_setup");
        return zorv::test::oneAnswer<Done>([&](auto done) { device.act(action, std::move(done)); }, 60000);
    }

    // "" without a note, else "noted" or "queued".
    QString noteOf(const SetupOverrides& kept) const
    {
        const std::optional<SetupOverrides::Note> note = kept.find(address(), firstServer());
        return !note ? QString() : note->queued ? QStringLiteral("queued") : QStringLiteral("noted");
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid), qPrintable(peer.trouble()));
        notes = std::make_shared<SetupOverrides>(QString(), nullptr, nullptr, 1, 0);
    }
    void cleanup() { peer.stop(); }

    // Each way a start goes: what it is answered, what went to the controller, and whether the
    // server's note stays.
    void aStartGoesAsTheControllerLets_data()
    {
        QTest::addColumn<QStringList>("pokes");
        QTest::addColumn<QString>("outcome"); // its beginning
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("watchRunsOut"); // nothing shows the start: the row waits the whole watch
        const QString boot = QStringLiteral("/control/set/1/Boot.");
        QTest::newRow("restarted into setup") << QStringList() << "done: " << QStringList{once, reset("ForceRestart")} << "" << false;
        QTest::newRow("switched on into setup") << QStringList{"/control/set/1/PowerState/\"Off\""} << "done: "
                                                << QStringList{once, reset("On")} << "" << false;
        QTest::newRow("paused counts as on") << QStringList{"/control/set/1/PowerState/\"Paused\""} << "done: "
                                             << QStringList{once, reset("ForceRestart")} << "" << false;
        QTest::newRow("the restart it allows") << QStringList{"/control/allow/On,PowerCycle"} << "done: "
                                               << QStringList{once, reset("PowerCycle")} << "" << false;
        QTest::newRow("no enabling list is no refusal")
            << QStringList{boot + "BootSourceOverrideEnabled@Redfish.AllowableValues/null"} << "done: "
            << QStringList{once, reset("ForceRestart")} << "" << false;
        QTest::newRow("no setup target") << QStringList{boot + "BootSourceOverrideTarget@Redfish.AllowableValues/null"}
            << "invalid: This controller does not offer starting into the BIOS setup (it allows no 'BiosSetup' boot override)"
            << QStringList() << "" << false;
        QTest::newRow("setup in the wrong case") << QStringList{boot + "BootSourceOverrideTarget@Redfish.AllowableValues/[\"biossetup\"]"}
            << "invalid: This controller does not offer" << QStringList() << "" << false;
        QTest::newRow("no once") << QStringList{boot + "BootSourceOverrideEnabled@Redfish.AllowableValues/[\"Disabled\",\"Continuous\"]"}
            << "invalid: Nothing was done: this controller allows no boot override for the next boot only ('Once')"
            << QStringList() << "" << false;
        QTest::newRow("another override") << QStringList{boot + "BootSourceOverrideEnabled/\"Once\"", boot + "BootSourceOverrideTarget/\"Pxe\""}
            << "action_failed: Nothing was done: the controller has a boot override set already (Pxe, Once). Clear it first."
            << QStringList() << "" << false;
        QTest::newRow("setup for every boot already")
            << QStringList{boot + "BootSourceOverrideEnabled/\"Continuous\"", boot + "BootSourceOverrideTarget/\"BiosSetup\""}
            << "action_failed: Nothing was done: the controller has a boot override set already (BiosSetup, Continuous)."
            << QStringList() << "" << false;
        QTest::newRow("override state not said") << QStringList{boot + "BootSourceOverrideEnabled/null"}
            << "action_failed: Nothing was done: the controller does not say whether a boot override is set" << QStringList() << "" << false;
        QTest::newRow("changing state") << QStringList{"/control/set/1/PowerState/\"PoweringOn\""}
            << "action_failed: Nothing was done: the server is changing its state just now (PoweringOn). Try again in a moment."
            << QStringList() << "" << false;
        QTest::newRow("no restart allowed") << QStringList{"/control/allow/ForceOff"}
            << "action_failed: This controller does not offer a restart from the state it is in" << QStringList() << "" << false;
        QTest::newRow("change refused") << QStringList{"/control/boot/refused"}
            << "action_failed: The boot source override cannot be changed now." << QStringList{once} << "" << false;
        QTest::newRow("through its task") << QStringList{"/control/boot/task"} << "done: "
                                          << QStringList{once, reset("ForceRestart")} << "" << false;
        QTest::newRow("its task fails") << QStringList{"/control/boot/task-fails"}
            << "action_failed: Nothing was restarted: the controller's task did not set the BIOS setup boot override (The "
               "boot order is locked.); the BIOS setup boot override was cleared again. The controller queued the change: "
               "it may still be made later, whatever its task says."
            << QStringList{once, clearing} << "queued" << false;
        QTest::newRow("taken but not shown") << QStringList{"/control/boot/ignored"}
            << "action_failed: Nothing was restarted: the controller took the BIOS setup boot override and does not show "
               "it set; the BIOS setup boot override was cleared again."
            << QStringList{once, clearing} << "noted" << false; // in doubt until the change's answer time is over
        QTest::newRow("answer lost") << QStringList{"/control/boot/silent"}
            << "action_failed: Nothing was restarted: the controller's answer to the BIOS setup boot override did not come "
               "or could not be read"
            << QStringList{once, clearing} << "queued" << false;
        QTest::newRow("kept for every boot") << QStringList{"/control/boot/continuous"}
            << "done: The server was restarted with its BIOS setup boot override set, but its controller kept the override "
               "for every boot ('Continuous') in place of the next one only; Zorv cleared it again, so the server's later "
               "boots are ordinary ones."
            << QStringList{once, reset("ForceRestart"), clearing} << "" << true;
        QTest::newRow("the boot did not take it") << QStringList{"/control/boot-stays/on"}
            << "timeout: The server was told to restart, and was not seen to start into its BIOS setup within 1 minutes; "
               "the BIOS setup boot override was cleared again, so its next boot is an ordinary one. Look at the server."
            << QStringList{once, reset("ForceRestart"), clearing} << "" << true;
        QTest::newRow("still off after switching on")
            << QStringList{"/control/set/1/PowerState/\"Off\"", "/control/after-reset/PowerState/\"Off\""}
            << "action_failed: The controller accepted switching on, but the server is still off after 1 minutes; the BIOS "
               "setup boot override was cleared again"
            << QStringList{once, reset("On"), clearing} << "" << true;
        // Another tool's override in the place of ours is no start into setup.
        QTest::newRow("another tool's override in the watch") << QStringList{"/control/after-reset/Boot.BootSourceOverrideTarget/\"Pxe\""}
            << "action_failed: The server was told to restart, and was not seen to start into its BIOS setup; the boot "
               "override is another tool's now (Pxe, Once), and was left as it is."
            << QStringList{once, reset("ForceRestart")} << "" << false;
    }
    void aStartGoesAsTheControllerLets()
    {
        QFETCH(QStringList, pokes);
        QFETCH(QString, outcome);
        QFETCH(QStringList, sent);
        QFETCH(QString, note);
        QFETCH(bool, watchRunsOut);
        for (const QString& path : pokes)
            zorv::test::pokeRedfish(peer, path);
        RedfishPace given = pace();
        if (watchRunsOut)
            given.watchLimit = runOutWatch;
        auto redfish = device(given);
        const QString got = outcomeOf(startIntoSetup(*redfish));
        QVERIFY2(outcome == u"done: " ? got == outcome : got.startsWith(outcome), qPrintable(got));
        QCOMPARE(zorv::test::sentToRedfish(peer), sent);
        // A watch that ran out looked at the server and went on, rather than ending unlooked.
        if (watchRunsOut) {
            const QStringList seen = zorv::test::seenByRedfish(peer);
            QVERIFY2(watchLooks(seen) > 0, qPrintable(seen.join(u", ")));
        }
        QCOMPARE(noteOf(*notes), note);
        QVERIFY(!notes->busy() || !note.isEmpty());
    }

    // The change goes with the read's entity tag; refused for it, it is read again and sent
    // with the new tag, and at the third try with "*".
    void theChangeKeepsToItsEntityTag()
    {
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/refuse-tag/2"));
        auto redfish = device(pace());
        QCOMPARE(outcomeOf(startIntoSetup(*redfish)), QStringLiteral("done: "));
        QCOMPARE(zorv::test::tagsSentToRedfish(peer), (QStringList{"W/\"1\"", "W/\"2\"", "*"}));
    }

    // The note is written before the change goes: a notes file that cannot be written stops
    // the start with nothing sent.
    void nothingGoesWithoutTheNote()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("gone/.setup-overrides"));
        notes = std::make_shared<SetupOverrides>(path, nullptr, nullptr, 1, 0);
        auto redfish = device(pace());
        const QString got = outcomeOf(startIntoSetup(*redfish));
        QVERIFY2(got.startsWith(u"storage: Zorv could not save the note"), qPrintable(got));
        QVERIFY(zorv::test::sentToRedfish(peer).isEmpty());
        QCOMPARE(noteOf(*notes), QString());
    }

    // A start let go of while it watches the server: its press is answered at once, the
    // goodbyes clear the override and only then give the session back, and the note goes.
    void aStartLetGoIsClearedByTheGoodbyes()
    {
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/boot-stays/on"));
        auto goodbyes = std::make_shared<ControllerGoodbyes>();
        RedfishPace given = pace();
        given.watchLimit = 60000;
        given.goodbyes = goodbyes;
        auto redfish = device(given);
        std::optional<base::Result<Done>> answer;
        Action action;
        action.kind = QStringLiteral("bios_setup");
        redfish->act(action, [&answer](base::Result<Done> got) { answer = std::move(got); });
        QTRY_VERIFY_WITH_TIMEOUT(zorv::test::sentToRedfish(peer).contains(reset("ForceRestart")), 20000);
        QCOMPARE(noteOf(*notes), QStringLiteral("noted"));
        redfish.reset();
        QTRY_VERIFY(answer.has_value());
        QVERIFY2(outcomeOf(*answer).startsWith(u"timeout: The connection to the controller was let go of while the server "
                                               "was starting into its BIOS setup"), qPrintable(outcomeOf(*answer)));
        goodbyes->waitAtExit(0);
        QCOMPARE(goodbyes->holding(), 0);
        QCOMPARE(zorv::test::sentToRedfish(peer), (QStringList{once, reset("ForceRestart"), clearing}));
        const QStringList seen = zorv::test::seenByRedfish(peer);
        QVERIFY(seen.last().startsWith(u"DELETE /redfish/v1/SessionService/Sessions/"));
        QCOMPARE(noteOf(*notes), QString());
    }

    // A note kept in the file outlives the program: the card of the program started again says
    // it while the override is set, and a look that finds it off after its doubt time lets it go.
    void theNoteIsSettledAfterARestart()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral(".setup-overrides"));
        {
            SetupOverrides before(path, nullptr, nullptr, 1, 0);
            QVERIFY(before.note(address(), firstServer(), QDateTime::currentDateTimeUtc().addSecs(-1)).recorded);
        }
        notes = std::make_shared<SetupOverrides>(path, nullptr, nullptr, 1, 0);
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/set/1/Boot.BootSourceOverrideEnabled/\"Once\""));
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/set/1/Boot.BootSourceOverrideTarget/\"BiosSetup\""));
        auto redfish = device(pace());
        QSignalSpy looked(redfish.get(), &RedfishDevice::looked);
        redfish->look();
        QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 1, 20000);
        QVERIFY(redfish->status().server.has_value());
        QCOMPARE(redfish->status().server->setup_note, SetupOverrides::cardWarning(false));

        zorv::test::pokeRedfish(peer, QStringLiteral("/control/set/1/Boot.BootSourceOverrideEnabled/\"Disabled\""));
        redfish->look();
        QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 2, 20000);
        QCOMPARE(redfish->status().server->setup_note, QString());
        QCOMPARE(SetupOverrides::readBytes([&] {
                     QFile file(path);
                     return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                 }()).notes.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRedfishSetup)
#include "tst_redfish_setup.moc"
