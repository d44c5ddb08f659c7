// test-needs: keyring
#include "support/local_wall_rig.h"
#include "support/one_answer.h"
#include "support/quick_sealing.h"
#include "support/settings_fixture.h"

#include "core/localwall/device_index.h"
#include "core/localwall/wall_exchange.h"
#include "core/records/own_actions.h"
#include "core/rules/certificate_text.h"

#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::WallRig;
using zorv::test::codeOf;
using zorv::test::messageOf;

namespace {

const exchange::Sealing quick = zorv::test::quickSealing();

exchange::DeviceEntry device(const QString& kind, const QString& address, std::int64_t position = 1)
{
    exchange::DeviceEntry entry;
    entry.kind = kind;
    entry.address = address;
    entry.position = position;
    entry.tls = QStringLiteral("system");
    return entry;
}

exchange::DeviceEntry pinned(const QString& kind, const QString& address, std::int64_t position = 1)
{
    exchange::DeviceEntry entry = device(kind, address, position);
    entry.tls = QStringLiteral("pinned");
    entry.certificatePem = exchange::certificateFromPem(QString::fromLatin1(fixture::kvmCertificate))->first;
    entry.fingerprint = fixture::digestOf(fixture::kvmCertificate);
    return entry;
}

exchange::Content devices(std::vector<exchange::DeviceEntry> entries)
{
    exchange::Content content;
    content.sealed = true;
    content.devices = std::move(entries);
    return content;
}

WallExchange::WallNow noWall(QList<OwnKvm> kvms = {})
{
    return WallExchange::WallNow{std::move(kvms), {}, {}, 0};
}

OwnKvm onWall(const QString& kind, const QString& address, const QByteArray& pin = {}, const QString& number = {},
    bool twin = false)
{
    OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), kind, address);
    record.known_by_certificate = !pin.isEmpty();
    record.certificate = pin;
    record.number = number;
    record.kept_beside_twin = twin;
    return record;
}

template <typename T>
base::Result<T> waitFor(const std::shared_ptr<std::optional<base::Result<T>>>& got)
{
    if (!QTest::qWaitFor([&] { return got->has_value(); }, 20000))
        return base::Error("test", "no answer");
    return **got;
}

} // namespace

Q_DECLARE_METATYPE(exchange::DeviceEntry)

// Wall files of this PC: a read file laid out entry by entry against the wall, the ticked
// entries taken onto it, and the wall written to a file.
class WallExchangeTest : public QObject {
    Q_OBJECT

    const QByteArray pin = fixture::digestOf(fixture::kvmCertificate);

private Q_SLOTS:
    // Each device of a file alone on an empty wall: whether it can be taken, how it will be
    // known and what is noted about its address.
    void oneDevice_data()
    {
        QTest::addColumn<exchange::DeviceEntry>("entry");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("trust");
        QTest::addColumn<bool>("review");
        QTest::addColumn<int>("addressKind");
        QTest::addColumn<bool>("xn");
        QTest::addColumn<QString>("firstNote");

        QTest::newRow("pinned with its certificate") << pinned("kvmd", "https://10.1.2.3") << "" << 1 << false << 0
                                                     << false << "The file names its certificate.";
        exchange::DeviceEntry insecure = pinned("kvmd", "https://10.1.2.3");
        insecure.tls = QStringLiteral("insecure");
        QTest::newRow("insecure is never honoured") << insecure << "" << 2 << true << 0 << false
                                                    << "The file says that its certificate is not checked.";
        exchange::DeviceEntry noPem = pinned("jetkvm", "https://10.1.2.3");
        noPem.certificatePem.clear();
        QTest::newRow("pinned without a certificate") << noPem << "" << 2 << true << 0 << false
                                                      << "The file names no certificate for it";
        QTest::newRow("system") << device("redfish", "https://10.1.2.3") << "" << 2 << false << 0 << false
                                << "The file says that the system vouches";
        QTest::newRow("plain http") << device("kvmd", "http://10.1.2.3") << "" << 0 << false << 0 << false
                                    << "It is spoken to over plain HTTP";
        QTest::newRow("vnc in the clear, this PC") << device("vnc", "vnc://127.0.0.1:5901") << "" << 0 << false << 1
                                                   << false << "Its address is this PC itself";
        QTest::newRow("link-local") << device("kvmd", "https://169.254.3.4") << "" << 2 << false << 2 << false
                                    << "Its address is of the kind that no router passes on";
        QTest::newRow("xn-- name") << device("kvmd", "https://xn--bcher-kva.example") << "" << 2 << false << 0 << true
                                   << "Its address is a name in its xn-- form";
        QTest::newRow("unknown family") << device("amt", "https://10.1.2.3") << "not_yet" << 2 << false << 0 << false
                                        << "";
        QTest::newRow("address not as kept") << device("kvmd", "https://Example.com") << "invalid" << 0 << false << 0
                                             << false << "";
        exchange::DeviceEntry longName = device("kvmd", "https://10.1.2.3");
        longName.name = QString(81, u'n');
        QTest::newRow("name too long") << longName << "invalid" << 2 << false << 0 << false << "";
    }
    void oneDevice()
    {
        QFETCH(exchange::DeviceEntry, entry);
        QFETCH(QString, code);
        QFETCH(int, trust);
        QFETCH(bool, review);
        QFETCH(int, addressKind);
        QFETCH(bool, xn);
        QFETCH(QString, firstNote);
        const auto [laidOut, kept] = WallExchange::judge(devices({entry}), noWall());
        QCOMPARE(laidOut.devices.size(), 1);
        const WallExchange::Entry& got = laidOut.devices.first();
        QCOMPARE(got.code, code);
        QCOMPARE(got.canBeTaken, code.isEmpty());
        QCOMPARE(kept.devices.size(), std::size_t(code.isEmpty() ? 1 : 0));
        QCOMPARE(kept.refusals.contains(1), !code.isEmpty());
        if (!code.isEmpty()) {
            QVERIFY(got.verdict.startsWith(u"It cannot be taken: "));
            return;
        }
        QCOMPARE(got.trust, trust);
        QCOMPARE(got.certificateToReview, review);
        QCOMPARE(got.addressKind, addressKind);
        QCOMPARE(got.xnName, xn);
        QVERIFY2(got.notes.first().startsWith(firstNote), qPrintable(got.notes.first()));
        // Known by a certificate only where the file names one and asks for it.
        const OwnKvm& record = kept.devices.front().record;
        QCOMPARE(record.known_by_certificate, trust == 1);
        QCOMPARE(got.fingerprint.isEmpty(), trust != 1);
        QCOMPARE(kept.devices.front().certificatePem.isEmpty(), trust != 1);
    }

    // Devices of a file against the wall, the versions' kept records and each other.
    void againstOthers_data()
    {
        QTest::addColumn<QList<OwnKvm>>("wall");
        QTest::addColumn<std::vector<exchange::DeviceEntry>>("file");
        QTest::addColumn<QStringList>("codes"); // "ok", a code, or a code and ":says"

        QTest::newRow("on the wall at that place")
            << QList<OwnKvm>{onWall("kvmd", "http://10.0.0.1")}
            << std::vector{device("kvmd", "https://10.0.0.1")} << QStringList{"duplicate"};
        QTest::newRow("a KVM and a VNC server at one host")
            << QList<OwnKvm>{onWall("kvmd", "https://10.0.0.1")}
            << std::vector{device("vnc", "vncs://10.0.0.1")} << QStringList{"ok"};
        QTest::newRow("the wall's certificate elsewhere")
            << QList<OwnKvm>{onWall("kvmd", "https://10.0.0.1", pin, {}, true)}
            << std::vector{pinned("kvmd", "https://10.0.0.2")} << QStringList{"same_device"};
        QTest::newRow("a jetkvm's certificate on a vnc server")
            << QList<OwnKvm>{onWall("jetkvm", "https://10.0.0.1", pin)}
            << std::vector{pinned("vnc", "vncs://10.0.0.2")} << QStringList{"same_device:says"};
        QTest::newRow("a twin vnc server is never the same by its certificate")
            << QList<OwnKvm>{onWall("vnc", "vncs://10.0.0.1", pin)}
            << std::vector{[&] { auto e = pinned("vnc", "vncs://10.0.0.2"); e.keepBoth = true; return e; }()}
            << QStringList{"ok"};
        QTest::newRow("the wall's number")
            << QList<OwnKvm>{onWall("redfish", "https://10.0.0.1", {}, "bmc:0123456789abcdef")}
            << std::vector{[] { auto e = device("redfish", "https://10.0.0.2"); e.ident = "bmc:0123456789abcdef"; return e; }()}
            << QStringList{"same_device:says"};
        QTest::newRow("twice in the file")
            << QList<OwnKvm>{}
            << std::vector{device("kvmd", "https://10.0.0.1", 1), device("kvmd", "http://10.0.0.1", 2)}
            << QStringList{"ok", "duplicate"};
        QTest::newRow("a refused device makes no duplicate")
            << QList<OwnKvm>{}
            << std::vector{[] { auto e = device("kvmd", "https://10.0.0.1", 1); e.name = QString(81, u'n'); return e; }(),
                   device("kvmd", "https://10.0.0.1", 2)}
            << QStringList{"invalid", "ok"};
        QTest::newRow("two vnc servers behind one certificate")
            << QList<OwnKvm>{}
            << std::vector{pinned("vnc", "vncs://10.0.0.1", 1), pinned("vnc", "vncs://10.0.0.2", 2),
                   [&] { auto e = pinned("vnc", "vncs://10.0.0.3", 3); e.keepBoth = true; return e; }()}
            << QStringList{"ok", "same_device:says", "ok"};
        QTest::newRow("two proxmox guests of one machine")
            << QList<OwnKvm>{}
            << std::vector{[] { auto e = device("proxmox", "https://10.0.0.1:8006", 1); e.machine = "pve:0123456789abcdef";
                               e.node = "pve"; e.guest = 100; return e; }(),
                   [] { auto e = device("proxmox", "https://10.0.0.2:8006", 2); e.machine = "pve:0123456789abcdef";
                       e.node = "pve"; e.guest = 101; return e; }()}
            << QStringList{"ok", "same_device"};
        QTest::newRow("a wall with room for one")
            << fixture::manyKvms(1999)
            << std::vector{device("kvmd", "https://10.9.0.1", 1), device("kvmd", "https://10.9.0.2", 2)}
            << QStringList{"ok", "too_many"};
    }
    void againstOthers()
    {
        QFETCH(QList<OwnKvm>, wall);
        QFETCH(std::vector<exchange::DeviceEntry>, file);
        QFETCH(QStringList, codes);
        const auto [laidOut, kept] = WallExchange::judge(devices(file), noWall(wall));
        QStringList got;
        for (const WallExchange::Entry& entry : laidOut.devices)
            got << (entry.canBeTaken ? QStringLiteral("ok") : entry.code + (entry.saysSame ? ":says" : ""));
        QCOMPARE(got, codes);
    }

    // A record kept from another version of the program holds its place.
    void keptFromAnotherVersion()
    {
        WallExchange::WallNow now = noWall();
        now.keptFromOtherVersions = {onWall("kvmd", "https://10.0.0.1")};
        const auto [laidOut, kept] = WallExchange::judge(devices({device("kvmd", "https://10.0.0.1")}), now);
        QCOMPARE(laidOut.devices.first().code, QStringLiteral("duplicate"));
        QVERIFY(laidOut.devices.first().verdict.contains(u"another version of Zorv"));
    }

    // Saved actions and the wall settings of a file, and the notes about the file as a whole.
    void othersAndNotes()
    {
        exchange::Content content;
        content.sealed = false;
        std::vector<exchange::ActionEntry> actions(5);
        actions[0].name = QStringLiteral("Reboot");
        actions[0].keys = QStringLiteral("ControlLeft,AltLeft,Delete");
        actions[1].name = QStringLiteral("Login");
        actions[1].isText = true;
        actions[1].text = QStringLiteral("secret text");
        actions[2].name = QStringLiteral("REBOOT");
        actions[2].keys = QStringLiteral("ControlLeft,AltLeft,Delete");
        actions[3].name = QStringLiteral("Empty");
        actions[3].isText = true;
        // Keys of the right shape, one of which names no key.
        actions[4].name = QStringLiteral("Odd");
        actions[4].keys = QStringLiteral("ControlLeft,Foo");
        content.actions = actions;
        content.wall = exchange::WallSettings{0.5, std::nullopt};
        content.alerts = exchange::AlertSettings{};
        WallExchange::WallNow now = noWall();
        now.hasActionName = [](const QString&) { return false; };
        const auto [laidOut, kept] = WallExchange::judge(content, now);
        QStringList got;
        for (const WallExchange::Entry& entry : laidOut.others)
            got << QString::number(entry.place) + u' ' + (entry.canBeTaken ? QStringLiteral("ok") : entry.code);
        QCOMPARE(got, (QStringList{"2001 ok", "2002 ok", "2003 duplicate", "2004 invalid", "2005 invalid", "2501 ok"}));
        QCOMPARE(laidOut.others.at(1).hasText, true);
        QCOMPARE(laidOut.others.at(5).notes, QStringList{"Picture interval: 0.5 seconds."});
        QVERIFY(!laidOut.others.at(5).preTicked);
        QCOMPARE(laidOut.notes.size(), 3);
        QCOMPARE(laidOut.notes.at(0), QStringLiteral("This file holds no devices."));
        QVERIFY(laidOut.notes.at(1).startsWith(u"Server alert settings are not supported"));
        QVERIFY(laidOut.notes.at(2).startsWith(u"This file contains secrets without a passphrase."));

        content.wall = exchange::WallSettings{};
        const auto [again, keptAgain] = WallExchange::judge(content, now);
        QCOMPARE(again.others.last().verdict, QStringLiteral("This section contains no supported settings."));
        QVERIFY(!again.others.last().canBeTaken);
        QVERIFY(again.id > laidOut.id);
    }

    // A sealed file says which device's password it misses: one whose password is kept but did
    // not come out of the secret store, never one that was added without a password.
    void aMissingPasswordIsSaidOfADeviceThatHasOne()
    {
        WallRig rig;
        OwnKvm without = fixture::kvm(QStringLiteral("00000001"), QStringLiteral("vnc"), QStringLiteral("vnc://127.0.0.21"));
        OwnKvm lost = fixture::kvm(QStringLiteral("00000002"), QStringLiteral("kvmd"), QStringLiteral("https://127.0.0.22"));
        OwnKvm kept = fixture::kvm(QStringLiteral("00000003"), QStringLiteral("kvmd"), QStringLiteral("https://127.0.0.23"));
        QVERIFY(rig.write({without, lost, kept}));
        LocalWall& wall = rig.open();
        QVERIFY(wall.change(lost.id, lost, QStringLiteral("lost secret"), std::nullopt).ok());
        QVERIFY(wall.change(kept.id, kept, QStringLiteral("kept secret"), std::nullopt).ok());
        QVERIFY(!wall.passwordKept(without.id));
        QVERIFY(wall.passwordKept(lost.id));
        rig.secrets->forget(zorv::core::secretNameOf(lost.id)); // the store no longer hands it out
        WallExchange exchange(wall, quick);
        QObject asker;
        auto written = std::make_shared<std::optional<base::Result<exchange::Written>>>();
        exchange.writeParts({}, QStringLiteral("a long passphrase"), &asker,
            [written](base::Result<exchange::Written> got) { written->emplace(std::move(got)); });
        const auto file = waitFor(written);
        QVERIFY2(file.ok(), qPrintable(messageOf(file)));
        QCOMPARE(file.value().notes.size(), 2);
        QVERIFY2(file.value().notes.at(1).startsWith(u"Device 2 of this wall: its password is not in this file."),
                 qPrintable(file.value().notes.at(1)));
    }

    // A wall written to a sealed file with a password, laid out and taken back after the KVMs
    // were removed: both come back with their password; an empty take leaves it laid out,
    // places are answered once each and in order, and a second take finds nothing laid out.
    void roundTrip()
    {
        WallRig rig;
        OwnKvm first = fixture::kvm(QStringLiteral("00000001"), QStringLiteral("kvmd"), QStringLiteral("https://127.0.0.21"));
        first.name = QStringLiteral("Rack one");
        OwnKvm second = fixture::kvm(QStringLiteral("00000002"), QStringLiteral("vnc"), QStringLiteral("vnc://127.0.0.22"));
        QVERIFY(rig.write({first, second}));
        QVERIFY(rig.keepPassword(first, QStringLiteral("first secret")));
        LocalWall& wall = rig.open();
        WallExchange exchange(wall, quick);
        QObject asker;

        auto written = std::make_shared<std::optional<base::Result<exchange::Written>>>();
        exchange.writeParts({}, QStringLiteral("a long passphrase"), &asker,
            [written](base::Result<exchange::Written> got) { written->emplace(std::move(got)); });
        QVERIFY(!written->has_value());
        const auto file = waitFor(written);
        QVERIFY2(file.ok(), qPrintable(messageOf(file)));
        // The VNC server was added without a password: there is none to miss in the file.
        QCOMPARE(file.value().notes.size(), 1);

        QVERIFY(wall.remove(first.id).ok());
        QVERIFY(wall.remove(second.id).ok());
        auto laid = std::make_shared<std::optional<base::Result<WallExchange::LaidOut>>>();
        exchange.layOut(std::make_shared<const QByteArray>(file.value().bytes), QStringLiteral("a long passphrase"), &asker,
            [laid](base::Result<WallExchange::LaidOut> got) { laid->emplace(std::move(got)); });
        const auto laidOut = waitFor(laid);
        QVERIFY2(laidOut.ok(), qPrintable(messageOf(laidOut)));
        const std::uint64_t id = laidOut.value().id;
        QCOMPARE(laidOut.value().devices.size(), 2);
        QVERIFY(laidOut.value().devices.at(0).canBeTaken && laidOut.value().devices.at(1).canBeTaken);
        QCOMPARE(laidOut.value().devices.at(0).title, QStringLiteral("\"Rack one\" at https://127.0.0.21"));

        QVERIFY(exchange.take(id, {}).isEmpty());
        const QList<WallExchange::Outcome> outcomes = exchange.take(id, {2, 1, 2, 1999});
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes.at(0).place, 1);
        QVERIFY(outcomes.at(0).result.ok() && outcomes.at(1).result.ok());
        QCOMPARE(codeOf(outcomes.at(2).result), QStringLiteral("not_laid_out"));
        QCOMPARE(wall.kvms().size(), 2);
        const OwnKvm back = wall.kvms().first();
        QCOMPARE(back.name, QStringLiteral("Rack one"));
        QCOMPARE(QString(rig.secrets->find(secretNameOf(back.id)).mid(passwordBinding(back)->size())),
            QStringLiteral("first secret"));
        const auto again = exchange.take(id, {1});
        QCOMPARE(codeOf(again.first().result), QStringLiteral("not_laid_out"));
    }

    // What changed on the wall since the laying out is judged again when taking; a new laying
    // out or a drop leaves the old id nothing.
    void takingJudgesAgain()
    {
        WallRig rig;
        QVERIFY(rig.write({}));
        LocalWall& wall = rig.open();
        WallExchange exchange(wall, quick);
        QObject asker;
        exchange::Content content = devices({device("kvmd", "https://127.0.0.31", 1), device("kvmd", "https://127.0.0.32", 2)});
        auto written = writeSealed(content, std::optional(base::WipedBytes()), quick, {});
        QVERIFY(written.ok());

        const auto layOut = [&] {
            auto laid = std::make_shared<std::optional<base::Result<WallExchange::LaidOut>>>();
            exchange.layOut(std::make_shared<const QByteArray>(written.value().bytes), QString(), &asker,
                [laid](base::Result<WallExchange::LaidOut> got) { laid->emplace(std::move(got)); });
            return waitFor(laid);
        };
        const auto old = layOut();
        QVERIFY(old.ok());
        const auto fresh = layOut();
        QVERIFY(fresh.ok());
        QCOMPARE(codeOf(exchange.take(old.value().id, {1}).first().result), QStringLiteral("not_laid_out"));

        QVERIFY(wall.add(fixture::kvm(QString(), QStringLiteral("kvmd"), QStringLiteral("http://127.0.0.31")), QString()).ok());
        const auto outcomes = exchange.take(fresh.value().id, {1, 2});
        QCOMPARE(codeOf(outcomes.at(0).result), QStringLiteral("duplicate"));
        QVERIFY(messageOf(outcomes.at(0).result).startsWith(u"It cannot be taken: it is on the wall already ("));
        QVERIFY(outcomes.at(1).result.ok());

        auto given = std::make_shared<std::optional<base::Result<WallExchange::LaidOut>>>();
        exchange.layOut(std::make_shared<const QByteArray>(written.value().bytes), QString(), &asker,
            [given](base::Result<WallExchange::LaidOut> got) { given->emplace(std::move(got)); });
        exchange.drop();
        QCOMPARE(codeOf(waitFor(given)), QStringLiteral("given_up"));
    }

    // A plain file has no password and no text action, and says so; a refused passphrase is
    // answered on a later turn; no asker, no answer.
    void writingPlain()
    {
        WallRig rig;
        QVERIFY(rig.write({}));
        LocalWall& wall = rig.open();
        OwnActions::Typed text;
        text.name = QStringLiteral("Login");
        text.kind = ActionKind::Text;
        text.text = QStringLiteral("secret text");
        QVERIFY(wall.actions().add(text).ok());
        WallExchange exchange(wall, quick);
        QObject asker;

        auto written = std::make_shared<std::optional<base::Result<exchange::Written>>>();
        exchange.writeParts({true, true, false}, QString(), &asker,
            [written](base::Result<exchange::Written> got) { written->emplace(std::move(got)); });
        const auto file = waitFor(written);
        QVERIFY(file.ok());
        QVERIFY(!file.value().bytes.contains("secret text"));
        QVERIFY(file.value().bytes.contains("\"devices\": []"));
        QVERIFY(!file.value().bytes.contains("\"wall\""));
        QCOMPARE(file.value().notes.at(1), QStringLiteral("Plain files omit device passwords and every saved text "
                                                          "action. Use a passphrase to include them."));

        auto refused = std::make_shared<std::optional<base::Result<exchange::Written>>>();
        exchange.writeParts({}, QStringLiteral("short"), &asker,
            [refused](base::Result<exchange::Written> got) { refused->emplace(std::move(got)); });
        QVERIFY(!refused->has_value());
        QCOMPARE(codeOf(waitFor(refused)), QStringLiteral("invalid"));

        bool called = false;
        exchange.writeParts({}, QString(), nullptr, [&](base::Result<exchange::Written>) { called = true; });
        QTest::qWait(50);
        QVERIFY(!called);
    }
};

QTEST_MAIN(WallExchangeTest)
#include "tst_wall_exchange.moc"
