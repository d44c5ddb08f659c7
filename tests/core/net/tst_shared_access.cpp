#include "core/net/shared_access.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

using zorv::core::SharedAccess;

// The askers of a thread share a few network access managers, and never a place (scheme, host
// and port) whose connections one of them may still find there, unless they trust its
// certificates the same way.
class SharedAccessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fewManagersForManyDevices()
    {
        std::vector<std::unique_ptr<SharedAccess>> held;
        for (int i = 0; i < 40; ++i)
            held.push_back(std::make_unique<SharedAccess>(QUrl(QStringLiteral("http://127.1.0.%1").arg(i + 1)), "system"));
        QCOMPARE(SharedAccess::managers(), SharedAccess::lasting);
        // Spread by load.
        QHash<QNetworkAccessManager*, int> load;
        for (const auto& one : held)
            ++load[one->get()];
        for (const int count : load)
            QCOMPARE(count, 40 / SharedAccess::lasting);
    }

    void placesAreNotShared()
    {
        const QUrl place(QStringLiteral("https://127.1.1.1:8443"));
        const QUrl samePlace(QStringLiteral("https://127.1.1.1:8443/"));
        std::vector<std::unique_ptr<SharedAccess>> held;
        QSet<QNetworkAccessManager*> seen;
        for (int i = 0; i < SharedAccess::lasting; ++i) {
            held.push_back(std::make_unique<SharedAccess>(i == 0 ? place : samePlace, "pin:a"));
            seen.insert(held.back()->get());
        }
        QCOMPARE(seen.size(), SharedAccess::lasting); // each on a manager of its own
        // One more at that place: a manager made for it alone, gone with it.
        auto extra = std::make_unique<SharedAccess>(place, "pin:a");
        QVERIFY(!seen.contains(extra->get()));
        QCOMPARE(SharedAccess::managers(), SharedAccess::lasting + 1);
        extra.reset();
        QCOMPARE(SharedAccess::managers(), SharedAccess::lasting);

        // A place given back is taken again only with the same trust.
        QNetworkAccessManager* left = held.front()->get();
        held.erase(held.begin());
        SharedAccess same(place, "pin:a");
        QCOMPARE(same.get(), left);
        SharedAccess otherPlace(QUrl(QStringLiteral("https://127.1.1.1:8444")), "pin:b");
        QVERIFY(otherPlace.get() != nullptr);
        held.clear();
        SharedAccess otherTrust(place, "pin:b");
        // Every lasting manager had the place with the other pin: one is made for it alone.
        QCOMPARE(SharedAccess::managers(), SharedAccess::lasting + 1);
        QVERIFY(otherTrust.get() != left);
    }
};

QTEST_GUILESS_MAIN(SharedAccessTest)
#include "tst_shared_access.moc"
