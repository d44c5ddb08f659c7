// test-needs: keyring
// The media box over this PC's wall and the fake kvmd's drive: listing, mounting as CD and as
// flash drive, unmounting, deleting, and uploads with their progress, their stop, a device that
// goes away, and a second upload while one is under way.
#include "ui/support/media_rig.h"

#include "ui/media/media_view.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using test::MediaRig;

namespace {

constexpr int longWait = 30000;

bool listed(const ui::MediaView& view)
{
    return QTest::qWaitFor([&] { return view.now() != u"Looking..." && !view.busy(); }, longWait);
}

bool idle(const ui::MediaView& view)
{
    return QTest::qWaitFor([&] { return !view.busy(); }, longWait);
}

QJsonObject oneImage(qint64 size)
{
    return {{"set", QJsonObject{{"images", QJsonObject{{"a.iso", QJsonObject{{"size", size}, {"complete", true}}}}}}}};
}

} // namespace

class MediaOnKvmdTest : public QObject {
    Q_OBJECT

    MediaRig rig;
    ui::MediaView::UnderWay table;

    void openOn(ui::MediaView& view)
    {
        view.open(rig.wall(), rig.id(), QStringLiteral("Desk"), QStringLiteral("pc/") + rig.id(), &table,
                  QStringLiteral("pc/") + rig.id());
    }
    // Asks the pending question's yes and waits for its answer and the new listing.
    bool yes(ui::MediaView& view)
    {
        view.answer(true);
        return QTest::qWaitFor([&] { return !view.busy() && !view.said().endsWith(QLatin1String("...")); }, longWait);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(rig.start(), qPrintable(rig.trouble())); }
    void init() { rig.drive(oneImage(700000)); }

    void mountsAndUnmounts_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("sent");
        QTest::newRow("cd") << "cd" << "in its CD-ROM drive, read-only" << "cdrom=1&rw=0";
        QTest::newRow("flash") << "flash" << "as a USB flash drive, read-only" << "cdrom=0&rw=0";
        QTest::newRow("flash writable") << "flash_rw"
                                        << "as a USB flash drive, writable: the machine can change and delete what "
                                           "is on it"
                                        << "cdrom=0&rw=1";
    }
    void mountsAndUnmounts()
    {
        QFETCH(QString, drive);
        QFETCH(QString, how);
        QFETCH(QString, sent);
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        openOn(view);
        QVERIFY(listed(view));
        QCOMPARE(view.where().section(u' ', 0, 4), QStringLiteral("On the KVM's own storage"));
        QCOMPARE(view.images().size(), 1);
        QCOMPARE(view.now(), QStringLiteral("Nothing is mounted."));
        view.pick(QStringLiteral("a.iso"));
        view.chooseDrive(drive);
        QCOMPARE(view.drive(), drive);
        view.mount();
        QCOMPARE(view.question().value("text").toString(),
                 QStringLiteral("Desk gets a.iso %1, and nothing else is done: pick the KVM's drive in its boot menu "
                                "at its next start.")
                     .arg(how));
        QVERIFY(yes(view));
        QVERIFY2(!view.saidBad(), qPrintable(view.said()));
        QCOMPARE(told.last().at(0).toString(), QStringLiteral("Desk: Mount a.iso done"));
        QVERIFY2(rig.log().filter(QStringLiteral("set_params")).join(u' ').contains(sent),
                 qPrintable(rig.log().join(u'\n')));
        QVERIFY(QTest::qWaitFor([&] { return view.now().startsWith(QLatin1String("a.iso")); }, longWait));
        QVERIFY(view.canUnmount());

        view.unmount();
        QCOMPARE(view.question().value("text").toString(),
                 QStringLiteral("a.iso is taken out of the drive of Desk. A system running from it loses it."));
        QVERIFY(yes(view));
        QVERIFY2(!view.saidBad(), qPrintable(view.said()));
        QTRY_COMPARE_WITH_TIMEOUT(view.now(), QStringLiteral("Nothing is mounted."), longWait);
    }

    void restartOfferedAsTheBoardAllows_data()
    {
        QTest::addColumn<bool>("power");
        QTest::addColumn<bool>("offered");
        QTest::newRow("the power light off while the screen shows a picture") << false << false;
        QTest::newRow("the power light on") << true << true;
    }
    // The box offers a restart only where the KVM would press for it: a board that says off
    // while the screen shows a picture would have its press refused.
    void restartOfferedAsTheBoardAllows()
    {
        QFETCH(bool, power);
        rig.fake.tell(QStringLiteral("/fake/board"), {{"power", power}});
        // The wall's clock moves on past each look's time, so that the board is looked at anew.
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.walls.clock += 20000;
                return rig.walls.statuses().value(rig.id()).refuses.contains(QStringLiteral("atx_power")) != power;
            },
            longWait));
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        QTEST(view.restartEnabled(), "offered");
        view.chooseRestart(true);
        QTEST(view.restart(), "offered");
        QVERIFY2(!view.foot().contains(QStringLiteral("restart it from here")) || power, qPrintable(view.foot()));
    }

    void deletes()
    {
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        view.pick(QStringLiteral("a.iso"));
        view.remove();
        QCOMPARE(view.question().value("title").toString(), QStringLiteral("Delete a.iso"));
        QVERIFY(yes(view));
        QVERIFY2(!view.saidBad(), qPrintable(view.said()));
        QVERIFY(!rig.images().contains(QStringLiteral("a.iso")));
        QCOMPARE(view.nothing().left(38), QStringLiteral("No images on the KVM's own storage yet"));
    }

    // The image arrives whole, and the box says its digest.
    void uploads()
    {
        const QString path = rig.fileOf(QStringLiteral("whole.iso"), 5 * 1048576 + 3);
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        view.chooseFile = [&] { return base::Result<QString>(path); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, longWait));
        QVERIFY(yes(view));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        const QJsonObject got = rig.held().value("uploads").toObject().value("whole.iso").toObject();
        QCOMPARE(got.value("received").toInteger(), 5 * 1048576 + 3);
        QCOMPARE(got.value("sha256").toString(), digest);
        QCOMPARE(view.said(), QStringLiteral("whole.iso is on the KVM, SHA-256 ") + digest);
        QVERIFY(rig.images().value("whole.iso").toObject().value("complete").toBool());
        rig.drive({{"set", QJsonObject{{"images", QJsonObject()}}}});
    }

    // Progress is shown while the drive takes the image; a second window may not upload
    // meanwhile; closing the box stops the upload and the KVM keeps nothing of it.
    void uploadShownThenStopped()
    {
        const QString path = rig.fileOf(QStringLiteral("paused.iso"), 8 * 1048576);
        rig.drive({{"pause_at", 2 * 1048576}});
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        openOn(view);
        QVERIFY(listed(view));
        view.chooseFile = [&] { return base::Result<QString>(path); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, longWait));
        view.answer(true);
        QVERIFY(QTest::qWaitFor([&] { return view.said().startsWith(QLatin1String("Uploading paused.iso: ")); },
                                longWait));
        QVERIFY2(QRegularExpression(QStringLiteral(" of 8.4 MB \\(\\d\\d? %\\)$")).match(view.said()).hasMatch(),
                 qPrintable(view.said()));

        ui::MediaView other;
        openOn(other);
        QVERIFY(listed(other));
        QVERIFY2(other.said().contains(QLatin1String("paused.iso is being uploaded by this PC: ")),
                 qPrintable(other.said()));
        const QString second = rig.fileOf(QStringLiteral("second.iso"), 1000);
        other.chooseFile = [&] { return base::Result<QString>(second); };
        other.upload();
        QVERIFY(QTest::qWaitFor([&] { return other.said().endsWith(QLatin1String("Wait for it to finish.")); }, longWait));
        QCOMPARE(other.said(),
                 QStringLiteral("paused.iso is being uploaded to Desk at this moment, by this PC. Wait for it to finish."));

        const int toldBefore = int(told.count());
        view.close();
        rig.drive({{"resume", true}});
        QVERIFY(QTest::qWaitFor([&] { return !rig.images().contains(QStringLiteral("paused.iso")); }, longWait));
        QVERIFY(QTest::qWaitFor([&] { return table.isEmpty(); }, longWait));
        QCOMPARE(told.count(), toldBefore);
        QVERIFY(QTest::qWaitFor([&] { return rig.held().value("writing").isNull(); }, longWait));
    }

    // The device drops the upload's connection: the box says so, and no part stays.
    void deviceGoesAway()
    {
        const QString path = rig.fileOf(QStringLiteral("dropped.iso"), 8 * 1048576);
        rig.drive({{"drop_at", 1048576}});
        ui::MediaView view;
        openOn(view);
        QVERIFY(listed(view));
        view.chooseFile = [&] { return base::Result<QString>(path); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty() || view.saidBad(); }, longWait));
        QVERIFY2(!view.question().isEmpty(), qPrintable(view.said()));
        QVERIFY(yes(view));
        QVERIFY(view.saidBad());
        QVERIFY(!view.said().isEmpty());
        QVERIFY(!rig.images().contains(QStringLiteral("dropped.iso")));
    }
};

QTEST_MAIN(MediaOnKvmdTest)

#include "tst_media_on_kvmd.moc"
