// test-links: x11
#include "core/localwall/device_peers.h"
#include "support/kvmd_rig.h"
#include "support/lock_rig.h"
#include "support/proxmox_fake.h"
#include "support/redfish_fake.h"
#include "support/own_wall_rig.h"
#include "support/settings_fixture.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include "core/localwall/kvm_certificate_review.h"
#include "core/rules/kvm_address.h"
#include "ui/ownwall/add_kvm_view.h"
#include "ui/ownwall/edit_kvm_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace zorv;
using ui::AddKvmView;
using test::DevicePeer;
using test::KvmdRig;
using test::OwnWallRig;

namespace {

// How many times the text's UTF-16 units stand in this process's writable memory, freed blocks
// that were not wiped among them: every mapping read through /proc/self/mem into a block mapped
// apart (left out; it holds the needle too). Nothing is allocated on the heap meanwhile, so no
// freed block is used again before it is read.
int timesInMemory(QStringView text)
{
    const size_t chunk = size_t(1) << 20;
    const size_t mapsRoom = size_t(4) << 20;
    const size_t needleSize = size_t(text.size()) * sizeof(char16_t);
    const size_t blockSize = chunk + mapsRoom + needleSize;
    void* const block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return -1;
    char* const buffer = static_cast<char*>(block);
    char* const maps = buffer + chunk;
    char* const needle = maps + mapsRoom;
    std::memcpy(needle, text.utf16(), needleSize);
    const quintptr ours = reinterpret_cast<quintptr>(block);
    int found = 0;
    size_t mapsSize = 0;
    const int mapsFile = open("/proc/self/maps", O_RDONLY);
    for (ssize_t got = 1; mapsFile >= 0 && got > 0 && mapsSize < mapsRoom - 1; mapsSize += size_t(std::max<ssize_t>(got, 0)))
        got = read(mapsFile, maps + mapsSize, mapsRoom - 1 - mapsSize);
    if (mapsFile >= 0)
        close(mapsFile);
    maps[mapsSize] = 0;
    const int memory = open("/proc/self/mem", O_RDONLY);
    for (char* line = maps; memory >= 0 && *line;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next = 0;
        char* rest = nullptr;
        const quintptr start = std::strtoull(line, &rest, 16);
        const quintptr end = std::strtoull(rest + 1, &rest, 16);
        const bool writable = rest[0] == ' ' && rest[1] == 'r' && rest[2] == 'w';
        // Chunks overlap by the needle's length less one: a copy across a border is counted in
        // the chunk where it begins, a copy in the overlap only by the later chunk.
        const size_t step = chunk - needleSize + 1;
        for (quintptr at = start; writable && at < end; at += step) {
            const size_t want = size_t(std::min<quintptr>(chunk, end - at));
            const ssize_t got = pread(memory, buffer, want, off_t(at));
            if (got < ssize_t(needleSize))
                break;
            const bool last = at + size_t(got) >= end;
            for (const char* hit = buffer;
                 (hit = static_cast<const char*>(memmem(hit, size_t(buffer + got - hit), needle, needleSize)));
                 ++hit) {
                const quintptr where = at + quintptr(hit - buffer);
                const bool inOurBlock = where >= ours && where < ours + blockSize;
                if (!inOurBlock && (last || size_t(hit - buffer) < step))
                    ++found;
            }
            if (last)
                break;
        }
        if (!next)
            break;
        line = next + 1;
    }
    if (memory >= 0)
        close(memory);
    munmap(block, blockSize);
    return found;
}

// Whether the text's UTF-16 units are still at that address, read through /proc/self/mem (the
// block may have been freed since).
bool holdsAt(const void* units, QStringView text)
{
    const size_t size = size_t(text.size()) * sizeof(char16_t);
    QByteArray seen(qsizetype(size), '\0');
    const int memory = open("/proc/self/mem", O_RDONLY);
    const ssize_t got = memory >= 0 ? pread(memory, seen.data(), size, off_t(reinterpret_cast<quintptr>(units))) : -1;
    if (memory >= 0)
        close(memory);
    return got == ssize_t(size) && std::memcmp(seen.constData(), text.utf16(), size) == 0;
}

// A string of its own holding the text, as a box hands over what was typed.
QString typedAnew(QStringView text)
{
    return QString(text.constData(), text.size());
}

} // namespace

// The own wall answering the add boxes of windows over real devices' fakes and a real Xvnc:
// the sentence and certificate each box is told, what lands in settings.json, the offers of a
// refusal, one adding at a time for all windows, and the app lock.
class OwnWallTest : public QObject {
    Q_OBJECT

    KvmdRig plain;
    KvmdRig https;
    std::unique_ptr<OwnWallRig> rig;

    static bool settled(AddKvmView& box)
    {
        return QTest::qWaitFor([&] { return !box.isBusy(); }, 60000);
    }
    const core::OwnKvm* recordOf(const QString& address)
    {
        for (const core::OwnKvm& record : rig->own->wall().kvms()) {
            if (record.address == address)
                return &record;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::trustTestRoot();
        QVERIFY2(plain.start(), qPrintable(plain.trouble()));
        QVERIFY2(https.start(QStringLiteral("self-plain")), qPrintable(https.trouble()));
    }
    void init()
    {
        QVERIFY(plain.fresh());
        QVERIFY(https.fresh());
        rig = std::make_unique<OwnWallRig>();
        rig->open();
    }
    void cleanup() { rig.reset(); }

    // One of each family typed into a box: the sentence names it and says how it is reached,
    // a certificate of its own is shown and pinned, and the record is in the settings file. A
    // VNC server's address typed as a KVM's, with the box's kind left on telling them apart,
    // is added as the VNC server it is.
    void eachFamilyIsAdded_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("notes");
        QTest::newRow("PiKVM over HTTP") << "kvmd" << " (PiKVM v4plus, over plain HTTP)";
        QTest::newRow("PiKVM self-signed") << "kvmd-https" << " (PiKVM v4plus)";
        QTest::newRow("JetKVM") << "jetkvm"
                                << " (JetKVM, over plain HTTP: its password and its session cookie go in the clear)";
        QTest::newRow("Redfish controller") << "redfish" << " (Rack Server R1)";
        QTest::newRow("VNC server") << "vnc" << " (VNC server, unencrypted)";
        QTest::newRow("VNC server through TLS") << "vncs" << " (VNC server)";
        QTest::newRow("VNC server typed as host and port") << "vnc as a KVM" << " (VNC server, unencrypted)";
        QTest::newRow("VNC server through TLS typed as HTTPS") << "vncs as a KVM" << " (VNC server)";
    }
    void eachFamilyIsAdded()
    {
        QFETCH(QString, family);
        QFETCH(QString, notes);
        DevicePeer device;
        test::XvncPeer xvnc;
        test::TlsFront tls;
        QString address;
        QString typed; // a VNC server's address as a KVM's
        QByteArray pin;
        if (family == u"kvmd") {
            address = plain.address().toString(QUrl::FullyEncoded);
        } else if (family == u"kvmd-https") {
            address = https.address().toString(QUrl::FullyEncoded);
            pin = https.pin();
        } else if (family == u"jetkvm" || family == u"redfish") {
            const bool tls = family == u"redfish";
            QVERIFY2(device.start(tls ? QStringLiteral("bmc/redfish_peer.py") : QStringLiteral("jetkvm/jetkvm_peer.py"),
                         tls ? QStringLiteral("self-plain") : QString()),
                qPrintable(device.trouble()));
            address = device.written();
            pin = device.pin();
        } else {
            QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
            address = QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port());
            typed = QStringLiteral("127.0.0.1:%1").arg(xvnc.port());
            if (family.startsWith(u"vncs")) {
                QVERIFY2(tls.start(test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")),
                    qPrintable(tls.trouble()));
                address = QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port());
                typed = QStringLiteral("https://127.0.0.1:%1").arg(tls.port());
                pin = QSslCertificate::fromPath(test::certificatePath(QStringLiteral("self-plain.pem")))
                          .value(0)
                          .digest(QCryptographicHash::Sha256);
            }
        }
        AddKvmView box;
        rig->own->serve(box);
        box.add(family.endsWith(u"as a KVM") ? typed : address, {}, QStringLiteral("test"), QStringLiteral("Rack 2"));
        QVERIFY(box.isBusy());
        QVERIFY(settled(box));
        QVERIFY2(box.problemText().isEmpty(), qPrintable(box.problemText()));
        const core::OwnKvm* record = recordOf(address);
        QVERIFY(record);
        QCOMPARE(box.addedText(), core::kvmCalled(*record) + QStringLiteral(" added") + notes);
        QCOMPARE(box.certificateText(), core::certificateText(pin));
        QCOMPARE(box.addedCount(), 1);
        QCOMPARE(record->known_by_certificate, !pin.isEmpty());
        QCOMPARE(record->certificate, pin);
        QCOMPARE(rig->addressesInFile(), QStringList{address});
        QCOMPARE(rig->kvmsInFile().first().toObject().value("group").toString(), QStringLiteral("Rack 2"));
    }

    // Controllers whose web server takes one connection at a time and waits on it for a
    // request: added one after another in one box, each is signed in and lands on the wall,
    // which then holds them all (a connection left open with nothing asked on it would lock
    // the controller out for every later request, the next adding's included).
    void controllersServingOneConnectionAtATime()
    {
        std::array<test::TestPeer, 3> controllers;
        AddKvmView box;
        rig->own->serve(box);
        for (int i = 0; i < int(controllers.size()); ++i) {
            test::TestPeer& controller = controllers[std::size_t(i)];
            const QString number = QString::number(i + 1);
            QVERIFY2(test::startRedfish(controller, u"8f2a4b1c-0000-4000-8000-0000000b0c0" + number,
                         {QStringLiteral("--one-at-a-time")}),
                qPrintable(controller.trouble()));
            test::pokeRedfish(controller, u"/control/system-uuid/1/4c4c4544-0042-3010-8000-00000000010" + number);
            const QString address = controller.url(QStringLiteral("https")).toString(QUrl::FullyEncoded);
            box.add(address, {}, QStringLiteral("test"), {});
            QVERIFY(settled(box));
            QVERIFY2(box.problemText().isEmpty(), qPrintable(u"controller " + number + u": " + box.problemText()));
            QCOMPARE(box.addedCount(), i + 1);
            QVERIFY(recordOf(address));
        }
        QCOMPARE(rig->addressesInFile().size(), 3);
        for (const test::TestPeer& controller : controllers)
            QVERIFY(test::seenByRedfish(controller).contains(QStringLiteral("POST /redfish/v1/SessionService/Sessions")));
    }

    // A controller whose later connections show another certificate than its first, from the
    // probe's second question on or from the sign-in's first connection on: the adding ends
    // with the certificate's words, sends the password nowhere and adds nothing, whether its
    // first certificate would be pinned or left to the system's checks.
    void theAddingHoldsToOneCertificate_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("later");
        QTest::addColumn<int>("after");
        QTest::newRow("self-signed, then another") << "self-plain" << "self" << 1;
        QTest::newRow("trusted, then another trusted") << "by-root" << "by-intermediate-chain" << 1;
        QTest::newRow("self-signed, another at the sign-in") << "self-plain" << "self" << 3;
        QTest::newRow("trusted, another trusted at the sign-in") << "by-root" << "by-intermediate-chain" << 3;
    }
    void theAddingHoldsToOneCertificate()
    {
        QFETCH(QString, first);
        QFETCH(QString, later);
        QFETCH(int, after);
        test::TestPeer controller;
        QVERIFY2(test::startRedfishShowing(controller, QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c09"), first, later,
                     {QStringLiteral("--later-after"), QString::number(after)}),
            qPrintable(controller.trouble()));
        AddKvmView box;
        rig->own->serve(box);
        box.add(controller.url(QStringLiteral("https")).toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QVERIFY2(box.problemText().startsWith(u"The device showed one certificate and then another while it was being "
                                              u"added, so nothing was sent to it"),
            qPrintable(box.problemText()));
        QCOMPARE(box.addedCount(), 0);
        QVERIFY(rig->kvmsInFile().isEmpty());
        const QStringList seen = test::seenByRedfish(controller);
        QVERIFY2(!seen.contains(QStringLiteral("POST /redfish/v1/SessionService/Sessions")), qPrintable(seen.join(u", ")));
    }

    // A self-signed PiKVM is pinned at its adding; reached again at another name it is refused
    // as the same device for sure, which offers no second card.
    void aPinnedDeviceAtAnotherName()
    {
        AddKvmView box;
        rig->own->serve(box);
        box.add(https.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QCOMPARE(box.addedCount(), 1);
        QUrl elsewhere = https.address();
        elsewhere.setHost(QStringLiteral("localhost"));
        box.add(elsewhere.toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QVERIFY2(box.problemText().startsWith(u"This is the same device as"), qPrintable(box.problemText()));
        QVERIFY(!box.keepBothOffered());
        QCOMPARE(rig->kvmsInFile().size(), 1);
    }

    // A JetKVM whose number is that of a card on the wall: the refusal offers keeping both, and
    // keeping both puts a second card beside the first.
    void keepBothForATwin()
    {
        DevicePeer device;
        QVERIFY2(device.start(QStringLiteral("jetkvm/jetkvm_peer.py")), qPrintable(device.trouble()));
        core::OwnKvm twin = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"),
            QStringLiteral("http://127.0.0.2:%1").arg(test::closedPort()));
        twin.name = QStringLiteral("Desk JetKVM");
        twin.number = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");
        QVERIFY(rig->write({twin}));
        rig->open();
        AddKvmView box;
        rig->own->serve(box);
        box.add(device.written(), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QVERIFY2(box.problemText().startsWith(u"This says it is the same device as \"Desk JetKVM\""),
            qPrintable(box.problemText()));
        QVERIFY(box.keepBothOffered());
        QVERIFY(box.useInsteadText().isEmpty());
        box.addKeepingBoth(device.written(), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QVERIFY2(box.problemText().isEmpty(), qPrintable(box.problemText()));
        QCOMPARE(box.addedCount(), 1);
        QCOMPARE(rig->addressesInFile().size(), 2);
        QVERIFY(recordOf(device.written())->kept_beside_twin);
    }

    // A plain address that sends everybody on to HTTPS: the box is offered that address.
    void useTheHttpsAddressInstead()
    {
        DevicePeer device;
        QVERIFY2(device.start(QStringLiteral("probe_peer.py"), {},
                     {"--family", "redirect", "--location", "https://127.0.0.1:9/"}),
            qPrintable(device.trouble()));
        AddKvmView box;
        rig->own->serve(box);
        box.add(device.written(), {}, QStringLiteral("test"), {});
        QVERIFY(settled(box));
        QVERIFY(!box.problemText().isEmpty());
        QCOMPARE(box.useInsteadText(), QStringLiteral("https://127.0.0.1:9"));
        QVERIFY(!box.keepBothOffered());
        QVERIFY(rig->kvmsInFile().isEmpty());
    }

    // Two windows: while the first box's adding runs, the second is refused with the adding's
    // own words; once the first is answered, the second may add.
    void oneAddingAtATime()
    {
        AddKvmView first;
        AddKvmView second;
        rig->own->serve(first);
        rig->own->serve(second);
        first.add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        second.add(https.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(second));
        QCOMPARE(second.problemText(),
            QStringLiteral("Another KVM is being added at this moment. Wait for it to finish."));
        QVERIFY(first.isBusy());
        second.giveUp(); // idle: asks nothing, and the first goes on
        QVERIFY(settled(first));
        QCOMPARE(first.addedCount(), 1);
        second.add(https.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(second));
        QCOMPARE(second.addedCount(), 1);
        QCOMPARE(rig->kvmsInFile().size(), 2);
    }

    // Give-up from the box, and a box that goes away while its adding runs.
    void givenUpAndGone()
    {
        AddKvmView box;
        rig->own->serve(box);
        box.add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        box.giveUp();
        QVERIFY(settled(box));
        QVERIFY(box.problemText().isEmpty());
        QCOMPARE(box.addedCount(), 0);
        QVERIFY(rig->own->wall().kvms().isEmpty());

        auto gone = std::make_unique<AddKvmView>();
        rig->own->serve(*gone);
        gone->add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        gone.reset();
        AddKvmView next;
        rig->own->serve(next);
        // The given-up adding still owes its answer on this turn: one adding at a time holds.
        next.add(https.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(next));
        QCOMPARE(next.problemText(), QStringLiteral("Another KVM is being added at this moment. Wait for it to finish."));
        next.add(https.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(next));
        QCOMPARE(next.addedCount(), 1);
        // The gone box's adding was given up, not left running.
        QCOMPARE(rig->addressesInFile(), QStringList{https.address().toString(QUrl::FullyEncoded)});
    }

    // The app lock restricting: every box closes, the adding under way is given up, and requests
    // made meanwhile get no answer at all.
    void theAppLockRestricts()
    {
        lockrig::OpenLock lock;
        rig->own->useAppLock(*lock.lock);
        AddKvmView first;
        AddKvmView second;
        rig->own->serve(first);
        rig->own->serve(second);
        ui::EditKvmView editing;
        rig->own->serve(editing);
        QSignalSpy firstCloses(&first, &AddKvmView::closeAsked);
        QSignalSpy secondCloses(&second, &AddKvmView::closeAsked);
        QSignalSpy editCloses(&editing, &ui::EditKvmView::closeAsked);
        first.add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(first.isBusy());
        lock.restrict();
        QCOMPARE(firstCloses.count(), 1);
        QCOMPARE(secondCloses.count(), 1);
        QCOMPARE(editCloses.count(), 1);
        QVERIFY(settled(first));
        QCOMPARE(first.addedCount(), 0);
        QVERIFY(first.problemText().isEmpty());

        QSignalSpy changes(&second, &AddKvmView::changed);
        second.add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QCOMPARE(changes.count(), 0); // not taken up: a request taken up is busy before add returns
        QVERIFY(!second.isBusy());
        const auto kept = rig->own->wall().add(
            fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("kvmd"), plain.address().toString(QUrl::FullyEncoded)),
            QStringLiteral("test"));
        QVERIFY(kept.ok());
        editing.openFor(kept.value(), false);
        QVERIFY(editing.machine().isEmpty()); // not opened either
        QVERIFY(rig->own->wall().remove(kept.value()).ok());
        QVERIFY(rig->kvmsInFile().isEmpty());

        lock.open();
        second.add(plain.address().toString(QUrl::FullyEncoded), {}, QStringLiteral("test"), {});
        QVERIFY(settled(second));
        QCOMPARE(second.addedCount(), 1);
    }

    // An unreadable settings file is set aside once, and said so; a readable one says nothing.
    void theRememberedFile()
    {
        QCOMPARE(ui::OwnWall::tellRemembered(*rig->settings), QString());
        rig.reset();
        OwnWallRig broken;
        QVERIFY(fixture::writeFile(broken.path(), "{ not json"));
        core::Settings settings(broken.path());
        const QString said = ui::OwnWall::tellRemembered(settings);
        QCOMPARE(said, QStringLiteral("What this program remembered could not be read, so it starts as new. "
                                      "The file is kept, beside the new one, as ")
                + QFileInfo(settings.setAsideAs()).fileName() + u'.');
        QVERIFY(QFile::exists(settings.setAsideAs()));

        // A file read in part is put aside the same way; the KVM it held stays.
        QJsonObject kvm{{"id", "0000000a"}, {"kind", "kvmd"}, {"name", "A"}, {"address", "https://127.0.0.5"}};
        QVERIFY(fixture::writeFile(broken.path(),
                                   QJsonDocument(QJsonObject{{"theme", 3}, {"kvms", QJsonArray{kvm}}}).toJson()));
        core::Settings partly(broken.path());
        QCOMPARE(partly.values().kvms.size(), 1);
        const QString partlySaid = ui::OwnWall::tellRemembered(partly);
        QCOMPARE(partlySaid,
                 QStringLiteral("Part of what this program remembered could not be read, so it starts without that "
                                "part. The file is kept, beside the new one, as ")
                     + QFileInfo(partly.setAsideAs()).fileName() + u'.');
        QVERIFY(partly.setAsideAs() != settings.setAsideAs());
        rig = std::make_unique<OwnWallRig>();
        rig->open();
    }

    // A Proxmox token's secret typed into the add box is wiped where it is handed on, and leaves
    // no copy of its characters once its guest is added and the wall let go.
    void aProxmoxSecretLeavesNoCopy()
    {
        test::ProxmoxFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        const QString address = fake.url().toString();
        const QString tokenId = test::ProxmoxFake::tokenId();
        {
            AddKvmView box;
            rig->own->serve(box);
            box.listGuests(address, tokenId, typedAnew(test::ProxmoxFake::secret()), QStringLiteral("lab"));
            QVERIFY(settled(box));
            box.listGuestsTrusting(address, tokenId, typedAnew(test::ProxmoxFake::secret()), QStringLiteral("lab"));
            QVERIFY(settled(box));
            QVERIFY2(box.problemText().isEmpty(), qPrintable(box.problemText()));
            // The box's own string is zeroed as the box hands the secret on: nothing shares it.
            QString typed = typedAnew(test::ProxmoxFake::secret());
            const void* const units = typed.constData();
            box.addGuests(address, tokenId, std::move(typed), QStringLiteral("lab"), QVariantList{100});
            QVERIFY(!holdsAt(units, test::ProxmoxFake::secret()));
            QVERIFY(settled(box));
            QVERIFY2(box.problemText().isEmpty(), qPrintable(box.problemText()));
            QCOMPARE(box.addedCount(), 1);
        }
        rig->close();
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QCOMPARE(timesInMemory(test::ProxmoxFake::secret()), 0);
        rig->open();
    }

    void namesForMessages()
    {
        QCOMPARE(rig->own->nameForMessages(QStringLiteral("gone0001"), QStringLiteral("Rack 4")), QStringLiteral("\"Rack 4\""));
        QCOMPARE(rig->own->nameForMessages(QStringLiteral("gone0001"), QString()), QStringLiteral("this KVM"));
    }
};

QTEST_GUILESS_MAIN(OwnWallTest)
#include "tst_own_wall.moc"
