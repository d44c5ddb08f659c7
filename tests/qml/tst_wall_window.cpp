// test-needs: keyring display
// The wall's QML over this PC's wall with three fake PiKVMs: each device's machine becomes a
// card with its name and state, the cards in sight have their pictures asked at the width the
// wall draws them, and a card dragged to another place while the order is made is saved there
// by the local wall.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "ui/support/one_source_wall.h"

#include "ui/actions/actions_view.h"
#include "ui/live/video_tile.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <array>

void qml_register_types_Zorv();

using namespace zorv;
using zorv::test::KvmdFake;

namespace {

const char* const windowQml = R"(
    import QtQuick
    import Zorv
    Window {
        id: window
        required property WallView wallView
        required property ActionsView actionsView
        width: 1000
        height: 700
        visible: true
        Wall {
            objectName: "wall"
            anchors.fill: parent
            view: window.wallView
            actions: window.actionsView
            ownWall: true
        }
    })";

// The cards the wall has made, by key.
QHash<QString, QQuickItem*> cardsOf(QQuickItem* wall)
{
    QHash<QString, QQuickItem*> cards;
    const auto content = wall->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* grid : content->childItems())
        for (QQuickItem* item : grid->childItems())
            if (item->metaObject()->indexOfProperty("beingDragged") >= 0)
                cards.insert(item->property("key").toString(), item);
    return cards;
}

} // namespace

class TestWallWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Zorv();
        ui::registerVideoTile();
    }

    void cardsOfTheFakesAskedInSightAndReorderedByADrag()
    {
        std::array<KvmdFake, 3> fakes;
        QList<core::OwnKvm> records;
        const QStringList names{QStringLiteral("Rack A"), QStringLiteral("Rack B"), QStringLiteral("Rack C")};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(fakes[i].start(), qPrintable(fakes[i].trouble()));
            core::OwnKvm record = fixture::kvm(QStringLiteral("0000000%1").arg(i + 1), QStringLiteral("kvmd"),
                                               fakes[i].url().toString(QUrl::FullyEncoded));
            record.name = names.at(i);
            records.append(record);
        }
        test::WallRig rig;
        QVERIFY(rig.write(records));
        for (const core::OwnKvm& record : records)
            QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        rig.open();
        for (const core::OwnKvm& record : records)
            QCOMPARE(rig.settled(record.id).state, QStringLiteral("online"));

        ui::PcSource source(rig.wall.get(), 4000);
        ui::WallView view(nullptr, 20000);
        ui::ActionsView actions;
        test::OneSourceWall wall(source, view);
        source.enter();
        source.feed().start();
        QTRY_COMPARE(view.machines()->online(), 3);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/WallWindow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"wallView", QVariant::fromValue(&view)}, {"actionsView", QVariant::fromValue(&actions)}}));
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* flick = window->findChild<QQuickItem*>(QStringLiteral("wall"));
        QVERIFY(flick);

        // Three cards with the devices' names, in sight, their pictures asked at twice the
        // width the wall draws them.
        QTRY_COMPARE(cardsOf(flick).size(), 3);
        const QHash<QString, QQuickItem*> cards = cardsOf(flick);
        for (const core::OwnKvm& record : records) {
            const QString key = source.key() + u'/' + record.id;
            QVERIFY(cards.contains(key));
            QCOMPARE(cards.value(key)->property("name").toString(), record.name);
            QCOMPARE(cards.value(key)->property("status").toString(), QStringLiteral("online"));
        }
        QCOMPARE(view.keysInSight().size(), 3);
        const int width = std::max(480, 2 * view.cardPixels());
        QVERIFY(view.cardPixels() > 0);
        const auto askedAtWidth = [&](KvmdFake& fake) {
            const QStringList seen = fake.requestsSeen();
            return std::any_of(seen.cbegin(), seen.cend(), [&](const QString& request) {
                return request.startsWith(u"GET /api/streamer/snapshot")
                    && request.contains(QStringLiteral("preview_max_width=%1").arg(width));
            });
        };
        for (KvmdFake& fake : fakes)
            QTRY_VERIFY_WITH_TIMEOUT(askedAtWidth(fake), 10000);

        // While the order is made, the first card dragged onto the right half of the last is
        // placed after it, and the local wall keeps that order.
        QObject::connect(&view, &ui::WallView::orderAsked, &view, [&](const QStringList& keys) {
            QList<QString> ids;
            for (const QString& key : keys)
                ids.append(ui::splitKey(key)->machine);
            rig.wall->arrange(ids, [&](base::Result<QList<QString>> kept) {
                if (kept.ok())
                    view.orderSaved();
                else
                    view.orderNotSaved();
            });
        });
        view.setOrderSource(source.key());
        view.arrange();
        QVERIFY(view.arranging());
        QTest::qWait(400); // the arranging layers come in
        const QHash<QString, QQuickItem*> arranged = cardsOf(flick);
        QQuickItem* first = arranged.value(source.key() + u'/' + records.at(0).id);
        QQuickItem* last = arranged.value(source.key() + u'/' + records.at(2).id);
        const QPoint from = first->mapToScene(QPointF(12, 12)).toPoint();
        const QPoint to = last->mapToScene(QPointF(last->width() * 0.75, 20)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, from + QPoint(20, 20));
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        const QString a = source.key() + u'/' + records.at(0).id;
        const QString b = source.key() + u'/' + records.at(1).id;
        const QString c = source.key() + u'/' + records.at(2).id;
        QCOMPARE(view.arrangement(), (QStringList{b, c, a}));
        view.saveOrder();
        QTRY_VERIFY(!view.arranging());
        QTRY_COMPARE(ui::keysShown(*view.shown()), (QStringList{b, c, a}));
        rig.close();
        rig.open();
        QStringList order;
        for (const core::Machine& machine : test::answerTo<core::Wall>([&](auto answer) {
                 rig.wall->askWall(std::move(answer));
             }).value().machines)
            order.append(machine.id);
        QCOMPARE(order, (QStringList{records.at(1).id, records.at(2).id, records.at(0).id}));
    }
};

QTEST_MAIN(TestWallWindow)
#include "tst_wall_window.moc"
