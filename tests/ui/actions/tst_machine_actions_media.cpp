// The machine actions and the window's media box: opened from a machine's menu on its source's
// media place, followed while the wall changes, and let go with the source.
#include "media/scripted_place.h"
#include "support/actions_rig.h"

#include "ui/actions/machine_actions.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;

namespace {

// A source of the wall that is its own media place, as this PC's wall and a server are.
class PlaceSource : public test::ActingSource, public test::ScriptedPlace {};

} // namespace

class MachineActionsMediaTest : public QObject {
    Q_OBJECT

    PlaceSource pc;

    std::unique_ptr<test::ActionsRig> rigOf()
    {
        auto rig = std::make_unique<test::ActionsRig>(QStringList{QStringLiteral("pc/a"), QStringLiteral("pc/b")});
        rig->wall.sources.insert(QStringLiteral("pc"), &pc);
        rig->wall.states[QStringLiteral("pc/a")].media_offered = true;
        pc.listings.clear();
        pc.changes.clear();
        pc.asked.clear();
        return rig;
    }
    static void openBox(test::ActionsRig& rig)
    {
        rig.view.open(QStringLiteral("pc/a"));
        rig.view.choose(QStringLiteral("media"));
    }

private Q_SLOTS:
    // The menu offers the media box where the source has a media side and the drive is offered.
    void opensFromTheMenu()
    {
        auto rig = rigOf();
        openBox(*rig);
        ui::MediaView* box = rig->view.media();
        QVERIFY(box->opened());
        QCOMPARE(box->title(), QStringLiteral("Virtual media of a"));
        QCOMPARE(pc.asked, QStringList{QStringLiteral("list a")});
        QVERIFY(rig->view.menu().isEmpty());

        // No media side offered: the menu has no such row.
        box->close();
        rig->view.open(QStringLiteral("pc/b"));
        rig->view.choose(QStringLiteral("media"));
        QVERIFY(!box->opened());
    }

    void followsTheWall()
    {
        auto rig = rigOf();
        openBox(*rig);
        ui::MediaView* box = rig->view.media();
        // Renamed where it stands: the title follows.
        rig->wall.list[0].name = QStringLiteral("Desk");
        Q_EMIT rig->wall.wallChanged();
        QVERIFY(box->opened());
        QCOMPARE(box->title(), QStringLiteral("Virtual media of Desk"));
        // At another address: closed with a notice.
        rig->wall.list[0].host = QStringLiteral("elsewhere.lan");
        Q_EMIT rig->wall.wallChanged();
        QVERIFY(!box->opened());
        QCOMPARE(rig->notices().last(), QStringLiteral("Desk: its media box was closed: it is at another address now. "
                                                       "Open it again from its menu."));
        // Gone from the wall: closed without a word.
        rig->wall.list[0].host = QStringLiteral("a.lan");
        openBox(*rig);
        QVERIFY(box->opened());
        const qsizetype told = rig->notices().size();
        rig->wall.remove(QStringLiteral("pc/a"));
        QVERIFY(!box->opened());
        QCOMPARE(rig->notices().size(), told);
    }

    // A change's answer has the wall look again; the source going away lets the box go, and
    // with it the change under way.
    void changesAndTheSourceGoing()
    {
        auto rig = rigOf();
        openBox(*rig);
        ui::MediaView* box = rig->view.media();
        core::MediaList list;
        list.images = {core::MediaImage{QStringLiteral("x.iso"), QStringLiteral("x.iso"), {}, 1000000, false, {}}};
        list.offers.drives = {QStringLiteral("cd")};
        list.identity = pc.identity;
        pc.list(list);
        box->pick(QStringLiteral("x.iso"));
        box->mount();
        box->answer(true);
        QVERIFY(box->busy());
        pc.change(core::MediaDone{});
        QCOMPARE(rig->wall.soon, QStringList{QStringLiteral("pc/a")});

        pc.list(list);
        box->mount();
        box->answer(true);
        QVERIFY(box->busy());
        rig->actions->resetSource(QStringLiteral("pc"));
        QVERIFY(!box->opened());
        QVERIFY(!box->busy());
        QSignalSpy done(box, &ui::MediaView::done);
        pc.change(core::MediaDone{});
        QCOMPARE(done.count(), 0);
    }
};

QTEST_MAIN(MachineActionsMediaTest)

#include "tst_machine_actions_media.moc"
