#include "ui/ownwall/discovery_view.h"

#include <QSignalSpy>
#include <QTest>

using zorv::core::Discovery;
using zorv::ui::DiscoveryView;

// The LAN search's view model on networks the test hands it. Every search started here is
// stopped before the event loop turns, so nothing is ever sent; devices are told to the view
// through its own search's signal.
class DiscoveryViewTest : public QObject {
    Q_OBJECT

    static QList<Discovery::Network> networks()
    {
        return {{QStringLiteral("eth0"), QStringLiteral("Office"), QStringLiteral("10.20.0.7"),
                    QStringLiteral("10.20.0.0/24"), 24, 254},
            {QStringLiteral("eth1"), QStringLiteral("Lab"), QStringLiteral("192.168.5.2"),
                QStringLiteral("192.168.5.0/30"), 30, 2}};
    }
    static void prepared(DiscoveryView& view)
    {
        view.useNetworks(&networks);
        view.setActive(true);
        view.prepare();
    }
    static void tell(DiscoveryView& view, const QString& address, int family)
    {
        Discovery* search = view.findChild<Discovery*>();
        Q_EMIT search->found(Discovery::Device{QUrl(address), family, {}, false});
    }

private Q_SLOTS:
    void theNetworksToTick()
    {
        DiscoveryView view;
        prepared(view);
        QVariantList listed = view.networkList();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).toMap().value("cidr").toString(), QStringLiteral("10.20.0.0/24"));
        QCOMPARE(listed.at(0).toMap().value("hostCount").toULongLong(), 254u);
        QCOMPARE(listed, view.networkList());
        view.selectNetwork(1, true);
        view.selectNetwork(2, true); // no such network
        QVERIFY(view.networkList().at(1).toMap().value("selected").toBool());
        QVERIFY(!view.networkList().at(0).toMap().value("selected").toBool());
        view.start(false);
        QVERIFY(view.isBusy());
        QCOMPARE(view.totalCount(), 2);
        view.selectNetwork(0, true); // ignored while busy
        QVERIFY(!view.networkList().at(0).toMap().value("selected").toBool());
        view.stop();
        QVERIFY(!view.isBusy());
    }

    // 256 addresses start at once; 257 ask first, a tick withdraws the question, and only a
    // confirmed start over a pending question starts.
    void largeSearchesAreConfirmed()
    {
        DiscoveryView view;
        prepared(view);
        view.selectNetwork(0, true);
        view.setManualScope(QStringLiteral("10.30.0.1-10.30.0.2"));
        view.start(false); // 256
        QVERIFY(view.isBusy());
        QCOMPARE(view.totalCount(), 256);
        view.stop();
        QCOMPARE(view.stateWord(), QStringLiteral("stopped"));

        view.setManualScope(QStringLiteral("10.30.0.1-10.30.0.3")); // 257
        view.start(true); // no question was asked yet
        QVERIFY(!view.isBusy());
        QVERIFY(view.asksConfirmation());
        QCOMPARE(view.plannedCount(), 257);
        view.selectNetwork(1, true);
        QVERIFY(!view.asksConfirmation());
        view.start(true);
        QVERIFY(!view.isBusy());
        QCOMPARE(view.plannedCount(), 259);
        view.start(true);
        QVERIFY(view.isBusy());
        QCOMPARE(view.stateWord(), QStringLiteral("searching"));
        QVERIFY(!view.asksConfirmation());
        view.setManualScope(QStringLiteral("10.30.0.9")); // ignored while busy
        QCOMPARE(view.typedScope(), QStringLiteral("10.30.0.1-10.30.0.3"));
        view.setActive(false);
        QVERIFY(!view.isBusy());
        QCOMPARE(view.stateWord(), QStringLiteral("stopped"));
    }

    // Found devices while active and searching; choosing one stops the search first.
    void foundAndChosen()
    {
        DiscoveryView view;
        prepared(view);
        view.setManualScope(QStringLiteral("10.30.0.1-10.30.0.9"));
        view.start();
        tell(view, QStringLiteral("https://10.30.0.4"), 0);
        tell(view, QStringLiteral("http://10.30.0.5"), 1);
        QCOMPARE(view.rowTotal(), 2);
        QCOMPARE(view.data(view.index(0), DiscoveryView::FamilyRole).toString(), QStringLiteral("kvmd"));
        QVERIFY(view.data(view.index(0), DiscoveryView::EncryptedRole).toBool());
        QVERIFY(!view.data(view.index(1), DiscoveryView::EncryptedRole).toBool());
        QSignalSpy chosen(&view, &DiscoveryView::addressChosen);
        QStringList order;
        connect(&view, &DiscoveryView::addressChosen, this, [&] { order << view.stateWord(); });
        view.choose(2);
        view.choose(-1);
        QCOMPARE(chosen.count(), 0);
        view.choose(1);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("http://10.30.0.5"));
        QCOMPARE(chosen.first().at(1).toString(), QStringLiteral("jetkvm"));
        QCOMPARE(order, QStringList{QStringLiteral("stopped")});

        view.start();
        view.setActive(false);
        tell(view, QStringLiteral("https://10.30.0.6"), 2); // no longer taken in
        QCOMPARE(view.rowTotal(), 0);
        view.choose(0);
        QCOMPARE(chosen.count(), 1);

        view.setActive(true);
        view.start();
        view.closed();
        QCOMPARE(view.stateWord(), QStringLiteral("idle")); // not "stopped"
        QVERIFY(view.networkList().isEmpty());
        QVERIFY(view.typedScope().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DiscoveryViewTest)
#include "tst_discovery_view.moc"
