#include "support/kvmd_rig.h"
#include "support/own_wall_rig.h"
#include "support/settings_fixture.h"

#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "ui/ownwall/edit_kvm_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using ui::EditKvmView;

// An Edit box changing and removing KVMs through the own wall, over fake PiKVMs: a plain
// change ends the box, a move to an address that shows another certificate stops at the
// comparison and goes on only with a yes to it at that very address, a refused change leaves
// the record as it was, and a removal takes the record and its password away.
class OwnWallEditingTest : public QObject {
    Q_OBJECT

    test::KvmdRig first;
    test::KvmdRig second;
    std::unique_ptr<test::OwnWallRig> rig;

    static bool answered(EditKvmView& box) { return QTest::qWaitFor([&] { return !box.isBusy(); }, 60000); }
    const core::OwnKvm& stored() const { return rig->own->wall().kvms().first(); }
    QString at(const test::KvmdRig& device) const { return device.address().toString(QUrl::FullyEncoded); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(first.start(QStringLiteral("self-plain")), qPrintable(first.trouble()));
        QVERIFY2(second.start(QStringLiteral("self")), qPrintable(second.trouble()));
    }
    void init()
    {
        QVERIFY(first.fresh());
        QVERIFY(second.fresh());
        rig = std::make_unique<test::OwnWallRig>();
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"), at(first));
        record.name = QStringLiteral("Rack A");
        record.known_by_certificate = true;
        record.certificate = first.pin();
        QVERIFY(rig->write({record}));
        QVERIFY(rig->secrets.keep(core::secretNameOf(record.id), *core::passwordBinding(record) + "test").ok());
        rig->open();
    }
    void cleanup() { rig.reset(); }

    void aNameChangeEndsTheBox()
    {
        EditKvmView box;
        rig->own->serve(box);
        box.openFor(QStringLiteral("0000000a"), false);
        QCOMPARE(box.certificate(), core::certificateText(first.pin()));
        box.typeWatches(QStringLiteral("5"), QString());
        QSignalSpy done(&box, &EditKvmView::done);
        box.save(QStringLiteral("Rack Z"), box.address(), QStringLiteral("admin"), QString(), QStringLiteral("Row 3"));
        QCOMPARE(box.askedWord(), QStringLiteral("saving"));
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("saved"));
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("\"Rack Z\""));
        const QJsonObject saved = rig->kvmsInFile().first().toObject();
        QCOMPARE(saved.value("name").toString(), QStringLiteral("Rack Z"));
        QCOMPARE(saved.value("group").toString(), QStringLiteral("Row 3"));
        QCOMPARE(stored().no_signal_minutes, 5);
    }

    // Moved to a device that shows another certificate: the comparison, a yes dropped when the
    // address was retyped elsewhere, then a yes at that address that saves and keeps the box open.
    void aMoveStopsAtTheComparison()
    {
        EditKvmView box;
        box.useMoments(0, 0);
        box.setLookedAt(true);
        rig->own->serve(box);
        box.openFor(QStringLiteral("0000000a"), false);
        QSignalSpy retyped(&box, &EditKvmView::addressRetyped);
        box.save(box.name(), at(second), QStringLiteral("admin"), QStringLiteral("test"), {});
        QVERIFY(answered(box));
        QVERIFY2(box.isDiffering(), qPrintable(box.problemText()));
        QCOMPARE(box.presentedText(), core::certificateText(second.pin()));
        QCOMPARE(box.rememberedText(), core::certificateText(first.pin()));
        QCOMPARE(retyped.count(), 1);
        const QString there = retyped.first().first().toString();
        QCOMPARE(stored().address, at(first));

        QTRY_VERIFY(box.mayTrust());
        QUrl elsewhere = second.address();
        elsewhere.setHost(QStringLiteral("localhost"));
        box.saveKnownByWhatIsShown(box.name(), elsewhere.toString(QUrl::FullyEncoded), QStringLiteral("admin"),
            QStringLiteral("test"), {});
        QVERIFY(answered(box));
        QVERIFY(box.isDiffering()); // asked without the yes, so it stopped again
        QCOMPARE(stored().address, at(first));

        QTRY_VERIFY(box.mayTrust());
        // The comparison now stands for the other name: a yes there, typed as the box retyped it.
        QCOMPARE(retyped.last().first().toString(), elsewhere.authority(QUrl::FullyEncoded));
        box.saveKnownByWhatIsShown(box.name(), retyped.last().first().toString(), QStringLiteral("admin"), QStringLiteral("test"), {});
        QVERIFY(answered(box));
        QVERIFY2(box.problemText().isEmpty(), qPrintable(box.problemText()));
        QCOMPARE(box.savedAsText(), QStringLiteral("\"Rack A\""));
        QCOMPARE(box.certificate(), core::certificateText(second.pin()));
        QCOMPARE(stored().address, elsewhere.toString(QUrl::FullyEncoded));
        QCOMPARE(stored().certificate, second.pin());
        QCOMPARE(there, second.address().authority(QUrl::FullyEncoded));
    }

    void aRefusedChangeLeavesTheRecord()
    {
        EditKvmView box;
        rig->own->serve(box);
        box.openFor(QStringLiteral("0000000a"), false);
        const QJsonArray before = rig->kvmsInFile();
        box.save(QStringLiteral("Rack Z"), QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()),
            QStringLiteral("admin"), QStringLiteral("test"), {});
        QVERIFY(answered(box));
        QVERIFY(!box.problemText().isEmpty() || box.isDiffering());
        QCOMPARE(rig->kvmsInFile(), before);
        QCOMPARE(stored().name, QStringLiteral("Rack A"));
    }

    void aRemovalTakesRecordAndPassword()
    {
        EditKvmView box;
        EditKvmView other;
        rig->own->serve(box);
        rig->own->serve(other);
        other.openFor(QStringLiteral("0000000a"), false);
        box.openToRemove(QStringLiteral("0000000a"));
        QVERIFY(box.isRemovesOnly());
        QSignalSpy done(&box, &EditKvmView::done);
        box.remove();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("removed"));
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("Rack A"));
        QVERIFY(rig->kvmsInFile().isEmpty());
        QVERIFY(!rig->secrets.entries.contains(core::secretNameOf(QStringLiteral("0000000a"))));
        QVERIFY(other.isGone());
    }

    // The question before a guest's removal says which boot order removing forgets; when the
    // order kept changed since it was shown, nothing is removed and the question is asked again.
    void aGuestsBootOrderAskedAgain()
    {
        core::OwnKvm guest = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("proxmox"),
                                          QStringLiteral("https://127.0.0.1:9"));
        guest.user = QStringLiteral("wall@pve!zorv");
        guest.node = QStringLiteral("pve1");
        guest.vmid = 101;
        guest.boot_order_was = core::BootOrderWas{"scsi0;net0", "ide2;scsi0;net0", 101, QString()};
        QVERIFY(rig->write({stored(), guest}));
        rig->open();
        EditKvmView box;
        rig->own->serve(box);
        box.openToRemove(QStringLiteral("0000000b"));
        QCOMPARE(box.bootOrderWas(), QStringLiteral("scsi0;net0"));
        QCOMPARE(box.bootOrderWritten(), QStringLiteral("ide2;scsi0;net0"));

        core::SettingsValues values = rig->settings->values();
        values.kvms[1].boot_order_was = core::BootOrderWas{"scsi0;ide2", "ide2;scsi0", 101, QString()};
        QVERIFY(rig->settings->save(values).ok());
        QSignalSpy done(&box, &EditKvmView::done);
        box.remove();
        QCOMPARE(done.count(), 0);
        QCOMPARE(box.problemText(), QStringLiteral("The guest's boot order changed meanwhile: read the question again."));
        QCOMPARE(box.bootOrderWas(), QStringLiteral("scsi0;ide2"));
        QCOMPARE(rig->kvmsInFile().size(), 2);

        box.remove();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("removed"));
        QCOMPARE(rig->kvmsInFile().size(), 1);
    }
};

QTEST_GUILESS_MAIN(OwnWallEditingTest)
#include "tst_own_wall_editing.moc"
