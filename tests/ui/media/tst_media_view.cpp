// The media box's view model over a place whose answers the test gives: the rules of its
// choices, its texts, its questions and the answers that no longer belong to what it shows.
#include "scripted_place.h"

#include "ui/media/media_view.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using core::MediaImage;
using core::MediaList;
using core::MountedMedia;
using test::ScriptedPlace;

namespace {

const QString stamp = QStringLiteral("0123456789abcdef0123456789abcdef");

MediaList kvmList()
{
    MediaList list;
    list.images = {MediaImage{QStringLiteral("a.iso"), QStringLiteral("a.iso"), {}, 650000000, false, {}},
                   MediaImage{QStringLiteral("b.img"), QStringLiteral("b.img"), {}, 2359293953, false, {}},
                   MediaImage{QStringLiteral("c.iso"), QStringLiteral("c.iso"), {}, 1000, true, {}}};
    list.offers.drives = {QStringLiteral("cd"), QStringLiteral("flash")};
    list.offers.writable = {QStringLiteral("flash")};
    list.offers.restart = true;
    list.offers.upload = true;
    list.offers.deletes = true;
    list.offers.where = QStringLiteral("device");
    list.free = 5000000000;
    list.size = 8000000000;
    list.listed = stamp;
    list.identity = QStringLiteral("kvm at 10.0.0.5");
    return list;
}

QString rowValue(const QVariantList& rows, int at, const char* key)
{
    return rows.at(at).toMap().value(QLatin1String(key)).toString();
}

QStringList enabledValues(const QVariantList& rows)
{
    QStringList values;
    for (const QVariant& row : rows) {
        if (row.toMap().value(QStringLiteral("enabled")).toBool())
            values << row.toMap().value(QStringLiteral("value")).toString();
    }
    return values;
}

} // namespace

Q_DECLARE_METATYPE(zorv::core::MediaList)

class MediaViewTest : public QObject {
    Q_OBJECT

    ScriptedPlace place;
    ui::MediaView::UnderWay table;

    void openOn(ui::MediaView& view, const MediaList& list = kvmList())
    {
        view.open(place, QStringLiteral("kvm1"), QStringLiteral("Desk"), QStringLiteral("pc/kvm1"), &table,
                  QStringLiteral("pc/kvm1"));
        place.list(list);
    }

private Q_SLOTS:
    void init()
    {
        place.asked.clear();
        place.listings.clear();
        place.changes.clear();
        place.uploads.clear();
        place.key = "first sign-in";
        table.clear();
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 bytes";
        QTest::newRow("most bytes") << qint64(999) << "999 bytes";
        QTest::newRow("one kB") << qint64(1000) << "1.0 kB";
        QTest::newRow("kB and a half") << qint64(1500) << "1.5 kB";
        QTest::newRow("ten kB") << qint64(10000) << "10 kB";
        QTest::newRow("just under a MB") << qint64(999999) << "1000 kB";
        QTest::newRow("GB and a half") << qint64(1500000000) << "1.5 GB";
        QTest::newRow("beyond TB") << qint64(2000000000000000) << "2000 TB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ui::sizeText(bytes), text);
    }

    // Before the first listing nothing may be done; the listing describes the place, its
    // images and what is mounted.
    void opensAndDescribes()
    {
        ui::MediaView view;
        view.open(place, QStringLiteral("kvm1"), QStringLiteral("Desk"), QStringLiteral("pc/kvm1"), &table,
                  QStringLiteral("pc/kvm1"));
        QVERIFY(view.opened());
        QCOMPARE(view.title(), QStringLiteral("Virtual media of Desk"));
        QCOMPARE(view.now(), QStringLiteral("Looking..."));
        QCOMPARE(view.nothing(), QStringLiteral("Looking for images..."));
        QCOMPARE(enabledValues(view.drives()), QStringList());
        QCOMPARE(enabledValues(view.boots()), QStringList{QStringLiteral("none")});
        QVERIFY(!view.canMount() && !view.canDelete() && !view.canUpload() && !view.canUnmount());
        QVERIFY(!view.mountOffered());

        MediaList list = kvmList();
        list.mounted = MountedMedia{QStringLiteral("cd"), QStringLiteral("a.iso"), QStringLiteral("a.iso"), {}, true,
                                    {}, QStringLiteral("admin"), {}, {}};
        place.list(list);
        QCOMPARE(view.where(), QStringLiteral("On the KVM's own storage \u00b7 5.0 GB free of 8.0 GB"));
        QCOMPARE(view.now(), QStringLiteral("a.iso \u00b7 read-only \u00b7 mounted by admin"));
        QCOMPARE(rowValue(view.images(), 0, "hint"), QStringLiteral("650 MB \u00b7 mounted now"));
        QCOMPARE(rowValue(view.images(), 2, "hint"),
                 QStringLiteral("an upload of it was cut off: only to delete \u00b7 1.0 kB"));
        QVERIFY(view.foot().startsWith(QStringLiteral("An image goes in as a CD-ROM drive (read-only) or a USB flash")));
        QVERIFY(view.foot().contains(QStringLiteral("restart it from here")));
        QVERIFY(view.canUpload() && view.canUnmount() && !view.canMount());
        QVERIFY(view.mountOffered()); // to say that an image is to be picked

        view.pick(QStringLiteral("a.iso"));
        QVERIFY(view.canMount());
        QVERIFY(!view.canDelete()); // it is mounted
        view.pick(QStringLiteral("c.iso"));
        QVERIFY(!view.canMount()); // a part of an upload
        QVERIFY(!view.mountOffered());
        QVERIFY(view.canDelete());
        view.pick(QStringLiteral("not there"));
        QVERIFY(!view.canDelete());
    }

    void choicesSettle_data()
    {
        QTest::addColumn<QStringList>("boots");
        QTest::addColumn<bool>("restartOffered");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("boot");
        QTest::addColumn<bool>("restartAsked");
        QTest::addColumn<QString>("driveAfter");
        QTest::addColumn<QString>("bootAfter");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("restartEnabled");
        const QStringList ways{QStringLiteral("once"), QStringLiteral("until_unmounted")};
        QTest::newRow("disk not offered") << QStringList() << true << "disk" << "none" << false << "cd" << "none"
                                          << false << true;
        QTest::newRow("writable flash") << QStringList() << true << "flash_rw" << "none" << true << "flash_rw"
                                        << "none" << true << true;
        QTest::newRow("no restart offered") << QStringList() << false << "cd" << "none" << true << "cd" << "none"
                                            << false << false;
        QTest::newRow("once restarts") << ways << true << "cd" << "once" << false << "cd" << "once" << true << false;
        QTest::newRow("until unmounted") << ways << true << "cd" << "until_unmounted" << true << "cd"
                                         << "until_unmounted" << true << true;
        QTest::newRow("none with ways") << ways << true << "cd" << "none" << true << "cd" << "none" << false << false;
        QTest::newRow("a way not offered") << QStringList() << true << "cd" << "once" << false << "cd" << "none"
                                           << false << true;
    }
    void choicesSettle()
    {
        QFETCH(QStringList, boots);
        QFETCH(bool, restartOffered);
        QFETCH(QString, drive);
        QFETCH(QString, boot);
        QFETCH(bool, restartAsked);
        ui::MediaView view;
        MediaList list = kvmList();
        list.offers.boot = boots;
        list.offers.restart = restartOffered;
        openOn(view, list);
        view.chooseDrive(drive);
        view.chooseBoot(boot);
        view.chooseRestart(restartAsked);
        QTEST(view.drive(), "driveAfter");
        QTEST(view.boot(), "bootAfter");
        QTEST(view.restart(), "restart");
        QTEST(view.restartEnabled(), "restartEnabled");
    }

    void mountQuestions_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<bool>("danger");
        QTest::newRow("cd") << "a.iso" << "cd" << false
                            << "Desk gets a.iso in its CD-ROM drive, read-only, and nothing else is done: pick the "
                               "KVM's drive in its boot menu at its next start."
                            << "Mount" << false;
        QTest::newRow("flash writable, restarted")
            << "a.iso" << "flash_rw" << true
            << "Desk gets a.iso as a USB flash drive, writable: the machine can change and delete what is on it, and "
               "is restarted now with its reset button (its power button where it is off): unsaved work on it is "
               "lost. Pick the KVM's drive in its boot menu."
            << "Mount and restart" << true;
        QTest::newRow("large cd") << "b.img" << "cd" << false
                                  << "Desk gets b.img in its CD-ROM drive, read-only, and nothing else is done: pick "
                                     "the KVM's drive in its boot menu at its next start. Linux's USB gadget, which "
                                     "KVMs such as this one are built on, gives the machine only the first 2.36 GB of "
                                     "an image in a CD-ROM drive, so one this large may not be read whole. As a USB "
                                     "flash drive it is (whether the machine starts from it there is the image's to "
                                     "say)."
                                  << "Mount" << false;
    }
    // A mount is asked first; only yes sends it, with the listing's stamp, and its answer is
    // told, shown and followed by a new listing.
    void mountQuestions()
    {
        QFETCH(QString, image);
        QFETCH(QString, drive);
        QFETCH(bool, restart);
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        QSignalSpy done(&view, &ui::MediaView::done);
        openOn(view);
        view.pick(image);
        view.chooseDrive(drive);
        view.chooseRestart(restart);
        view.mount();
        const QVariantMap question = view.question();
        QCOMPARE(question.value("title").toString(), QStringLiteral("Mount ") + image);
        QTEST(question.value("text").toString(), "text");
        QTEST(question.value("yes").toString(), "yes");
        QTEST(question.value("danger").toBool(), "danger");
        QVERIFY(place.changes.isEmpty());

        view.answer(true);
        QVERIFY(view.question().isEmpty());
        QVERIFY(view.busy());
        QCOMPARE(table.value(QStringLiteral("pc/kvm1")), QStringLiteral("Mount ") + image);
        QCOMPARE(place.mounts.last().listed, stamp);
        QCOMPARE(place.mounts.last().drive, drive.section(u'_', 0, 0));
        QCOMPARE(place.mounts.last().writable, drive.endsWith(QLatin1String("_rw")));
        place.change(core::MediaDone{});
        QVERIFY(!view.busy());
        QVERIFY(table.isEmpty());
        QCOMPARE(done.count(), 1);
        QCOMPARE(told.last().at(0).toString(), QStringLiteral("Desk: Mount %1 done").arg(image));
        QCOMPARE(view.said(), QStringLiteral("Mount %1: done.").arg(image));
        QCOMPARE(place.listings.size(), 1); // listed again
        MediaList after = kvmList();
        after.left_out = 1;
        place.list(after);
        // A good result gives way to the list's own news when that is not bad.
        QCOMPARE(view.said(), QStringLiteral("1 entry was left out: no image that Zorv passes on"));
        QVERIFY(!view.saidBad());
    }

    void mountOnAnEmptyPlace_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("said");
        QTest::newRow("a KVM's own storage") << true << "There is no image here to mount: upload one first.";
        QTest::newRow("a storage Zorv does not upload to") << false << "There is no image here to mount.";
    }
    // Mount on a place with no image answers the press: it asks nothing and says why.
    void mountOnAnEmptyPlace()
    {
        QFETCH(bool, upload);
        ui::MediaView view;
        MediaList list = kvmList();
        list.images.clear();
        list.offers.upload = upload;
        openOn(view, list);
        QVERIFY(!view.canMount());
        QVERIFY(view.mountOffered());
        view.mount();
        QVERIFY(view.question().isEmpty());
        QTEST(view.said(), "said");
        QVERIFY(!view.saidBad());
        QVERIFY(place.changes.isEmpty());
    }

    void resultBesideTheListsNews_data()
    {
        QTest::addColumn<bool>("worked");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("bad");
        QTest::newRow("a mount that worked")
            << true << "It starts from the image at its next start. Not listed: local-lvm: Proxmox says it is not active"
            << false;
        QTest::newRow("a mount refused")
            << false << "The storage is full. Not listed: local-lvm: Proxmox says it is not active" << true;
    }
    // A list whose news is bad (a storage not there) and a change's result share the line: the
    // result leads, and only a bad result makes the line bad.
    void resultBesideTheListsNews()
    {
        QFETCH(bool, worked);
        ui::MediaView view;
        MediaList list = kvmList();
        list.unseen = {QStringLiteral("local-lvm: Proxmox says it is not active")};
        openOn(view, list);
        QVERIFY(view.saidBad());
        view.pick(QStringLiteral("a.iso"));
        view.mount();
        view.answer(true);
        if (worked)
            place.change(core::MediaDone{QStringLiteral("It starts from the image at its next start."), {}});
        else
            place.change(base::Error("full", "The storage is full."));
        place.list(list);
        QTEST(view.said(), "said");
        QTEST(view.saidBad(), "bad");
    }

    void unmountAndDeleteQuestions()
    {
        ui::MediaView view;
        MediaList list = kvmList();
        list.mounted = MountedMedia{QStringLiteral("cd"), QStringLiteral("a.iso"), QStringLiteral("a.iso"), {}, true,
                                    true, {}, {}, {}};
        openOn(view, list);
        view.unmount();
        QCOMPARE(view.question().value("title").toString(), QStringLiteral("Unmount a.iso"));
        QCOMPARE(view.question().value("text").toString(),
                 QStringLiteral("a.iso is taken out of the drive of Desk, and its boot order put back where it was set "
                                "from here. A system running from it loses it."));
        QCOMPARE(view.question().value("danger").toBool(), true);
        view.answer(false);
        QVERIFY(view.question().isEmpty());
        QVERIFY(place.changes.isEmpty());

        view.pick(QStringLiteral("c.iso"));
        view.remove();
        QCOMPARE(view.question().value("text").toString(),
                 QStringLiteral("c.iso is deleted from the KVM's own storage of Desk. It cannot be brought back from "
                                "here."));
        QCOMPARE(view.question().value("yes").toString(), QStringLiteral("Delete"));
        view.answer(true);
        QCOMPARE(place.asked.last(), QStringLiteral("delete kvm1 c.iso Desk ") + stamp);
        QCOMPARE(view.said(), QStringLiteral("Deleting..."));
    }

    // What comes back after the box moved on: a late answer, a lost one, another window's
    // change, another sign-in, another machine behind the id.
    void answersThatNoLongerBelong()
    {
        ui::MediaView first;
        ui::MediaView second;
        QSignalSpy told(&first, &ui::MediaView::told);
        openOn(first);
        first.pick(QStringLiteral("a.iso"));
        first.mount();
        first.answer(true);

        // Another window on the same machine is refused while the mount is under way.
        openOn(second);
        second.pick(QStringLiteral("a.iso"));
        second.mount();
        second.answer(true);
        QCOMPARE(second.said(), QStringLiteral("\"Mount a.iso\" is still under way on Desk. Wait for its answer."));
        QVERIFY(second.saidBad());

        // Closed and opened again: not busy, yet a new change waits for the first.
        first.close();
        openOn(first);
        QVERIFY(!first.busy());
        first.pick(QStringLiteral("a.iso"));
        first.mount();
        first.answer(true);
        QCOMPARE(first.said(), QStringLiteral("\"Mount a.iso\" is still under way. Wait for its answer."));
        // The late answer is told, and leaves the new opening's line alone.
        place.change(base::Error("devozid:unreachable", "Zorv did not answer."));
        QCOMPARE(first.said(), QStringLiteral("\"Mount a.iso\" is still under way. Wait for its answer."));
        QCOMPARE(told.count(), 0); // bad news for an opening that is open again is shown nowhere

        // A lost answer while the box still shows its opening.
        first.mount();
        first.answer(true);
        place.change(base::Error("devozid:unreachable", "Zorv did not answer."));
        QCOMPARE(first.said(),
                 QStringLiteral("No answer to \"Mount a.iso\": it may have been done. Look at Desk before trying again."));

        // A failure after the box was closed comes as a notice.
        place.list(kvmList());
        first.mount();
        first.answer(true);
        first.close();
        place.change(base::Error("busy", "The KVM is busy."));
        QCOMPARE(told.last().at(0).toString(), QStringLiteral("Desk: The KVM is busy."));

        // Another sign-in closes the box at its next answer.
        openOn(first);
        place.key = "second sign-in";
        first.pick(QStringLiteral("a.iso"));
        first.mount();
        first.answer(true);
        QVERIFY(!first.opened());
        QCOMPARE(told.last().at(0).toString(),
                 QStringLiteral("Desk: its media box was closed: it was opened under another sign-in than this "
                                "program's now. Open it again from its menu."));
        place.key = "first sign-in";

        // Another machine behind the id: the next listing's stamp differs.
        openOn(first);
        first.pick(QStringLiteral("a.iso"));
        first.mount();
        first.answer(true);
        place.change(core::MediaDone{});
        MediaList other = kvmList();
        other.listed = QStringLiteral("fedcba9876543210fedcba9876543210");
        place.list(other);
        QVERIFY(!first.opened());
        QVERIFY(told.last().at(0).toString().startsWith(
            QStringLiteral("Desk is not the machine its images were listed for any more")));

        // The place says the machine moved: nothing more may be changed until it is opened again.
        openOn(first);
        place.identity = QStringLiteral("kvm at 10.0.0.6");
        first.pick(QStringLiteral("a.iso"));
        first.mount();
        first.answer(true);
        QCOMPARE(first.said(), QStringLiteral("Desk is not the KVM this box was opened for any more."));
        QVERIFY(!first.canMount() && !first.canUpload() && !first.canUnmount());
        place.identity = QStringLiteral("kvm at 10.0.0.5");
    }

    void listingFailures()
    {
        ui::MediaView view;
        view.open(place, QStringLiteral("kvm1"), QStringLiteral("Desk"), QStringLiteral("pc/kvm1"), &table,
                  QStringLiteral("pc/kvm1"));
        place.list(base::Error("bad_answer", "The server answered in a way this program does not understand."));
        QCOMPARE(view.said(), QStringLiteral("The server answered in a way this program does not understand. Asked "
                                             "again in a moment."));
        QVERIFY(view.saidBad());
        QCOMPARE(view.nothing(), QStringLiteral("No images to show."));

        // A list shown stays, without what is mounted, when a later listing fails.
        view.close();
        openOn(view);
        view.pick(QStringLiteral("c.iso"));
        view.remove();
        view.answer(true);
        place.change(core::MediaDone{});
        place.list(base::Error("timeout", "The KVM did not answer in time..."));
        QCOMPARE(view.images().size(), 3);
        QCOMPARE(view.now(), QStringLiteral("Not known just now: its controller did not answer."));
        // The change's own result stands before the listing's bad news.
        QCOMPARE(view.said(),
                 QStringLiteral("Delete c.iso: done. The KVM did not answer in time. Asked again in a moment."));
    }

    void closeIfMovedAndLeave()
    {
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        openOn(view);
        view.closeIfMoved();
        QVERIFY(!view.opened());
        QCOMPARE(told.last().at(0).toString(),
                 QStringLiteral("Desk: its media box was closed: it is at another address now. Open it again from its "
                                "menu."));
        QCOMPARE(told.last().at(1).toBool(), false);

        // Leaving ends a change under way without its answer.
        openOn(view);
        view.pick(QStringLiteral("a.iso"));
        view.mount();
        view.answer(true);
        QVERIFY(table.contains(QStringLiteral("pc/kvm1")));
        view.leave();
        QVERIFY(table.isEmpty());
        QSignalSpy done(&view, &ui::MediaView::done);
        place.change(core::MediaDone{});
        QCOMPARE(done.count(), 0);
    }

    // A place that went away: its question's yes carries nothing out.
    void placeGone()
    {
        ui::MediaView view;
        auto gone = std::make_unique<ScriptedPlace>();
        view.open(*gone, QStringLiteral("kvm1"), QStringLiteral("Desk"), QStringLiteral("pc/kvm1"), nullptr, {});
        gone->list(kvmList());
        view.pick(QStringLiteral("a.iso"));
        view.mount();
        QVERIFY(!view.question().isEmpty());
        gone.reset();
        view.answer(true);
        QVERIFY(!view.busy());
        view.upload();
        QVERIFY(view.question().isEmpty());
    }

    void uploadJudged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("said");
        QTest::newRow("largest") << "big.img" << qint64(16000000000) << "";
        QTest::newRow("too large") << "big.img" << qint64(16000000001)
                                   << "big.img is 16 GB: an image carried through Zorv may be 16 GB at the most.";
        QTest::newRow("free unknown") << "big.img" << qint64(7000000000) << "";
        QTest::newRow("empty") << "e.iso" << qint64(0) << "An empty file is no image.";
        QTest::newRow("bad name") << "x.incomplete" << qint64(10)
                                  << "An image's name is of letters, digits, spaces and . _ + - ( ) [ ] ~ , (200 at the "
                                     "most), and neither begins nor ends with a space or a dot. Rename the file and "
                                     "upload it again.";
        QTest::newRow("part there") << "c.iso" << qint64(10)
                                    << "A part of an earlier upload of c.iso is on the KVM: delete it in the list "
                                       "first, or upload it under another name.";
        QTest::newRow("whole there") << "a.iso" << qint64(10)
                                     << "a.iso is on the KVM's own storage already: delete it first, or upload it "
                                        "under another name.";
        QTest::newRow("case differs") << "A.iso" << qint64(10) << "";
        QTest::newRow("room exactly") << "r.iso" << qint64(5000000000) << "";
        QTest::newRow("no room") << "r.iso" << qint64(5000000001)
                                 << "The KVM's own storage has 5.0 GB free, and r.iso is 5.0 GB: delete an image there "
                                    "first.";
    }
    // A chosen file is opened, judged and asked about; a sparse file stands in for the large.
    void uploadJudged()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, said);
        QTemporaryDir folder;
        QFile image(folder.filePath(name));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(size));
        image.close();
        ui::MediaView view;
        MediaList list = kvmList();
        if (name == u"big.img") // room is judged by the place alone
            list.free.reset();
        openOn(view, list);
        view.chooseFile = [&] { return base::Result<QString>(image.fileName()); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty() || view.saidBad(); }, 10000));
        QCOMPARE(view.said(), said);
        if (said.isEmpty()) {
            QCOMPARE(view.question().value("title").toString(), QStringLiteral("Upload ") + name);
            QCOMPARE(view.question().value("danger").toBool(), false);
        }
    }

    // On yes the images are listed again and the upload judged once more; its progress is
    // asked every second; closing the box stops it.
    void uploadCarried()
    {
        QTemporaryDir folder;
        QFile image(folder.filePath(QStringLiteral("new.iso")));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(3000, 'z')) == 3000);
        image.close();
        ui::MediaView view;
        QSignalSpy told(&view, &ui::MediaView::told);
        openOn(view);
        view.chooseFile = [&] { return base::Result<QString>(QString()); };
        view.upload();
        QVERIFY(view.question().isEmpty()); // cancelled: nothing happens
        view.chooseFile = [] { return base::Result<QString>(base::Error("box", "No box for choosing a file.")); };
        view.upload();
        QCOMPARE(view.said(), QStringLiteral("No box for choosing a file."));

        view.chooseFile = [&] { return base::Result<QString>(image.fileName()); };
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, 10000));
        QCOMPARE(view.question().value("text").toString(),
                 QStringLiteral("new.iso (3.0 kB) is carried through Zorv to the KVM's own storage of Desk as this "
                                "program reads it, and kept nowhere on the way. Keep this box open until it is done: "
                                "closing it stops the upload, and what came of it is taken off the KVM."));
        view.answer(true);
        QCOMPARE(view.said(), QStringLiteral("Uploading new.iso..."));
        QCOMPARE(place.listings.size(), 1);
        place.list(kvmList());
        QCOMPARE(place.asked.last(), QStringLiteral("upload kvm1 new.iso Desk ") + stamp);
        QVERIFY(QTest::qWaitFor([&] { return !place.progress.isEmpty(); }, 3000));
        place.progress.takeFirst()(std::optional<core::MediaUploading>(
            core::MediaUploading{QStringLiteral("new.iso"), 3, 1, QStringLiteral("this PC")}));
        QCOMPARE(view.said(), QStringLiteral("Uploading new.iso: 1 bytes of 3 bytes (33 %)"));
        place.uploads.takeFirst()(core::MediaUploaded{QStringLiteral("ab12")});
        QCOMPARE(told.last().at(0).toString(), QStringLiteral("Desk: Upload new.iso done"));
        QCOMPARE(view.said(), QStringLiteral("new.iso is on the KVM, SHA-256 ab12"));

        // Closed while the images are listed again: stopped before it went, told nowhere.
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, 10000));
        view.answer(true);
        const int toldBefore = int(told.count());
        view.close();
        QVERIFY(!view.busy());
        place.list(kvmList());
        QVERIFY(!place.asked.last().startsWith(QLatin1String("upload")));
        QCOMPARE(told.count(), toldBefore);

        // Closed while it is carried: the place's stop runs.
        place.list(kvmList());
        openOn(view);
        view.upload();
        QVERIFY(QTest::qWaitFor([&] { return !view.question().isEmpty(); }, 10000));
        view.answer(true);
        place.list(kvmList());
        view.close();
        QCOMPARE(place.asked.last(), QStringLiteral("stop"));
    }
};

QTEST_MAIN(MediaViewTest)

#include "tst_media_view.moc"
