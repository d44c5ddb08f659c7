#include "base/wipe.h"
#include "ui/ownwall/add_kvm_view.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <vector>

using zorv::ui::AddKvmView;

namespace {

// Every block the wipe zeroed while this test listened, with whether it was all zero then.
std::vector<std::pair<qint64, bool>> wiped;

void noteWipe(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    bool zero = true;
    for (qint64 at = 0; at < length; ++at)
        zero = zero && bytes[at] == 0;
    wiped.emplace_back(length, zero);
}

} // namespace

// The add box's view model on its own: what it sends while idle and busy, how answers land,
// and a box closed over its request.
class AddKvmViewTest : public QObject {
    Q_OBJECT

    struct Asked {
        QString address, user, password, group;
        bool keepBoth = false;
    };

    static void listen(AddKvmView& view, QList<Asked>& asked)
    {
        QObject::connect(&view, &AddKvmView::addAsked,
            [&asked](const QString& address, const QString& user, const QString& password, const QString& group,
                bool keepBoth) { asked.append({address, user, password, group, keepBoth}); });
    }

private Q_SLOTS:
    // Texts go on exactly as typed; while busy, and keep-both without the offer, nothing goes.
    void requestsGoOnOnlyWhileIdle()
    {
        AddKvmView view;
        QList<Asked> asked;
        listen(view, asked);
        view.addKeepingBoth(QStringLiteral("kvm"), {}, QStringLiteral("pw"), {});
        QVERIFY(asked.isEmpty());
        view.add(QStringLiteral(" 10.0.0.9 "), QStringLiteral("admin "), QStringLiteral("pw"), QStringLiteral("Rack"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().address, QStringLiteral(" 10.0.0.9 "));
        QCOMPARE(asked.first().user, QStringLiteral("admin "));
        QCOMPARE(asked.first().group, QStringLiteral("Rack"));
        QVERIFY(!asked.first().keepBoth);

        view.beginAsking();
        QVERIFY(view.isBusy());
        view.add(QStringLiteral("a"), {}, {}, {});
        QSignalSpy giveUps(&view, &AddKvmView::giveUpAsked);
        view.giveUp();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(giveUps.count(), 1);

        view.refuse(QStringLiteral("This says it is the same device as \"Desk\"."), true, {});
        QVERIFY(view.keepBothOffered());
        view.addKeepingBoth(QStringLiteral("kvm"), {}, QStringLiteral("pw"), {});
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked.last().keepBoth);
        view.giveUp();
        QCOMPARE(giveUps.count(), 1); // idle: nothing to give up
    }

    // The password's buffer is zeroed once the request has been handed on.
    void thePasswordIsWipedOnceHandedOn()
    {
        AddKvmView view;
        QString seen;
        QObject::connect(&view, &AddKvmView::addAsked,
            [&seen](const QString&, const QString&, const QString& password) { seen = QString(password.constData(), password.size()); });
        wiped.clear();
        zorv::base::setWipeWatcher(&noteWipe);
        view.add(QStringLiteral("kvm"), {}, QString::fromLatin1("pass-word-17"), {});
        zorv::base::setWipeWatcher(nullptr);
        QCOMPARE(seen, QStringLiteral("pass-word-17"));
        QVERIFY(std::find(wiped.begin(), wiped.end(), std::pair<qint64, bool>(24, true)) != wiped.end());
    }

    // A secret the password line hands over comes in the line's own buffer, which the script
    // engine shares: it stays as the line shows it while the box is open, and is zeroed once
    // the box has closed, whether a request took it or the line let go of it.
    void aLinesBufferIsZeroedOnceTheBoxClosed_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a listing") << "listing";
        QTest::newRow("a listing trusting what was shown") << "trusting";
        QTest::newRow("the ticked guests") << "guests";
        QTest::newRow("an add") << "add";
        QTest::newRow("the line cleared") << "cleared";
    }
    void aLinesBufferIsZeroedOnceTheBoxClosed()
    {
        QFETCH(QString, road);
        const QString line = QString::fromLatin1("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
        const QString engine = line;
        AddKvmView view;
        if (road == u"listing")
            view.listGuests(QStringLiteral("https://pve"), QStringLiteral("a@pve!t"), engine, {});
        else if (road == u"trusting")
            view.listGuestsTrusting(QStringLiteral("https://pve"), QStringLiteral("a@pve!t"), engine, {});
        else if (road == u"guests")
            view.addGuests(QStringLiteral("https://pve"), QStringLiteral("a@pve!t"), engine, {}, QVariantList{100});
        else if (road == u"add")
            view.add(QStringLiteral("kvm"), {}, engine, {});
        else
            view.lineClearing(engine);
        QCOMPARE(line, QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"));
        view.closed();
        QVERIFY(std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.isNull(); }));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("keepBoth");
        QTest::addColumn<QString>("https");
        QTest::addColumn<bool>("closedFirst");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("mayKeepBoth");
        QTest::addColumn<QString>("useInstead");
        QTest::newRow("plain refusal") << "Wrong password." << false << "" << false << "Wrong password." << false << "";
        QTest::newRow("same device") << "Same." << true << "" << false << "Same." << true << "";
        QTest::newRow("sent on to HTTPS") << "HTTPS only." << false << "https://k/" << false << "HTTPS only." << false
                                          << "https://k/";
        QTest::newRow("an empty sentence offers nothing") << "" << true << "https://k/" << false << "" << false << "";
        QTest::newRow("closed over it: nothing shown") << "Same." << true << "https://k/" << true << "" << false << "";
    }
    void refusals()
    {
        QFETCH(QString, sentence);
        QFETCH(bool, keepBoth);
        QFETCH(QString, https);
        QFETCH(bool, closedFirst);
        AddKvmView view;
        view.beginAsking();
        if (closedFirst)
            view.closed();
        view.refuse(sentence, keepBoth, https);
        QVERIFY(!view.isBusy());
        QVERIFY(!view.wasClosedWhileAsking());
        QTEST(view.problemText(), "problem");
        QTEST(view.keepBothOffered(), "mayKeepBoth");
        QTEST(view.useInsteadText(), "useInstead");
    }

    // What a refusal offers in place of what was typed shows only beside its sentence, and goes
    // with the next request.
    void theOffersOfARefusal()
    {
        AddKvmView view;
        view.beginAsking();
        view.refuseOffering(QStringLiteral("Nothing answers over HTTPS."), false,
            {QStringLiteral("https://k"), QStringLiteral("vnc://k:443"), QStringLiteral("http://k"),
                QStringLiteral("https://p:8006")});
        QCOMPARE(view.useInsteadText(), QStringLiteral("https://k"));
        QCOMPARE(view.unencryptedVncText(), QStringLiteral("vnc://k:443"));
        QCOMPARE(view.plainHttpText(), QStringLiteral("http://k"));
        QCOMPARE(view.proxmoxAtText(), QStringLiteral("https://p:8006"));
        view.beginAsking();
        QVERIFY(view.plainHttpText().isEmpty() && view.proxmoxAtText().isEmpty());
        view.refuseOffering({}, false, {{}, {}, QStringLiteral("http://k"), QStringLiteral("https://p:8006")});
        QVERIFY(view.plainHttpText().isEmpty() && view.proxmoxAtText().isEmpty());
        view.beginAsking();
        view.closed();
        view.refuseOffering(QStringLiteral("Nothing answers over HTTPS."), false,
            {{}, {}, QStringLiteral("http://k"), QStringLiteral("https://p:8006")});
        QVERIFY(view.problemText().isEmpty() && view.plainHttpText().isEmpty() && view.proxmoxAtText().isEmpty());
    }

    // An add, a second add, and a give-up that leaves the earlier outcome standing.
    void addedOnesAreCounted()
    {
        AddKvmView view;
        QSignalSpy changes(&view, &AddKvmView::changed);
        view.reset();
        QCOMPARE(changes.count(), 0); // nothing to forget
        view.beginAsking();
        view.takeAdded(QStringLiteral("\"A\" added"), QStringLiteral("AB:CD"));
        view.beginAsking();
        QCOMPARE(view.addedText(), QStringLiteral("\"A\" added")); // stays while the next is asked
        view.takeAdded(QStringLiteral("\"B\" added"), {});
        QCOMPARE(view.addedCount(), 2);
        QCOMPARE(view.addedText(), QStringLiteral("\"B\" added"));
        QVERIFY(view.certificateText().isEmpty());
        view.beginAsking();
        view.gaveUp();
        QVERIFY(!view.isBusy());
        QCOMPARE(view.addedText(), QStringLiteral("\"B\" added"));
        view.reset();
        QCOMPARE(view.addedCount(), 0);
        QVERIFY(view.addedText().isEmpty());
    }

    // Closed by the screen and then by the window maker over one request: one give-up; the add
    // that still went through is told through addedAsItClosed, after a change showing idle.
    void closedOverARequest()
    {
        AddKvmView view;
        view.beginAsking();
        QSignalSpy giveUps(&view, &AddKvmView::giveUpAsked);
        QSignalSpy closes(&view, &AddKvmView::closeAsked);
        QStringList order;
        QObject::connect(&view, &AddKvmView::changed, [&] { order << (view.isBusy() ? "busy" : "idle"); });
        QObject::connect(&view, &AddKvmView::addedAsItClosed,
            [&](const QString& said, const QString& certificate) { order << said + u'|' + certificate; });
        view.closed();
        view.close();
        QCOMPARE(giveUps.count(), 1);
        QCOMPARE(closes.count(), 1);
        QVERIFY(view.isBusy()); // until the own wall answers
        order.clear();
        view.takeAdded(QStringLiteral("\"A\" added"), QStringLiteral("AB:CD"));
        QCOMPARE(order, (QStringList{"idle", "\"A\" added|AB:CD"}));
        QCOMPARE(view.addedCount(), 0);
        QVERIFY(view.addedText().isEmpty());
        QVERIFY(view.certificateText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AddKvmViewTest)
#include "tst_add_kvm_view.moc"
