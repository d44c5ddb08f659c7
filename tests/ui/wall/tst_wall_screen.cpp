// test-needs: keyring
#include "core/secrets/secret_store.h"
#include "ui/wall/wall_screen.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using core::SecretStore;
using ui::WallScreen;

namespace {

const QString listName = QStringLiteral("wall screen");

// The system's store whose erase of one name fails, to see where end() stops.
class RefusingErase : public SecretStore {
public:
    RefusingErase(SecretStore& real, QString refused) : real(real), refused(std::move(refused)) {}
    base::Result<void> keep(const QString& n, const QByteArray& b) override { return real.keep(n, b); }
    QByteArray find(const QString& n) override { return real.find(n); }
    base::Result<std::optional<QByteArray>> read(const QString& n) override { return real.read(n); }
    void forget(const QString& n) override { real.forget(n); }
    base::Result<QStringList> names() override { return real.names(); }
    base::Result<void> erase(const QString& n) override
    {
        if (n == refused)
            return base::Error("secrets", "The keyring said no.");
        return real.erase(n);
    }

private:
    SecretStore& real;
    QString refused;
};

} // namespace

class TestWallScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<SecretStore> store = core::windowsSecrets(QStringLiteral("ZORV Devozid"));

    QStringList names() { return store->names().value(); }
    bool kept(const QString& name) { return store->read(name).value().has_value(); }

private Q_SLOTS:
    void init()
    {
        const auto all = store->names();
        QVERIFY2(all.ok(), all.ok() ? "" : all.error().message.c_str());
        for (const QString& name : all.value())
            QVERIFY(store->erase(name).ok());
    }

    void theKeptListReadsBack_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("none") << QByteArray() << QStringList{};
        QTest::newRow("two") << QByteArray("https://a.example/\nhttps://b.example:8787/")
                             << QStringList{"https://a.example/", "https://b.example:8787/"};
        QTest::newRow("empty lines") << QByteArray("\nhttps://a.example/\n\nhttps://b.example/\n")
                                     << QStringList{"https://a.example/", "https://b.example/"};
        QTest::newRow("UTF-8") << QByteArray("https://zörv.example/") << QStringList{"https://zörv.example/"};
    }
    void theKeptListReadsBack()
    {
        QFETCH(QByteArray, kept);
        QFETCH(QStringList, addresses);
        if (!kept.isEmpty())
            QVERIFY(store->keep(listName, kept).ok());
        WallScreen screen(*store);
        QCOMPARE(screen.addresses(), addresses);
    }

    void addingAndRemoving()
    {
        WallScreen screen(*store);
        QSignalSpy changed(&screen, &WallScreen::changed);
        screen.add(QStringLiteral("https://a.example/"));
        screen.add(QStringLiteral("https://a.example/"));
        screen.add(QString());
        QCOMPARE(changed.size(), 1);
        screen.add(QStringLiteral("https://b.example/"));
        QCOMPARE(changed.size(), 1); // only empty to non-empty is told
        QCOMPARE(store->find(listName), QByteArray("https://a.example/\nhttps://b.example/"));

        // A restart finds the list.
        QCOMPARE(WallScreen(*store).addresses(), screen.addresses());

        store->forget(listName);
        screen.remove(QStringLiteral("https://c.example/")); // not listed: nothing is written
        QVERIFY(!kept(listName));
        QCOMPARE(changed.size(), 1);

        screen.remove(QStringLiteral("https://a.example/"));
        QCOMPARE(store->find(listName), QByteArray("https://b.example/"));
        QCOMPARE(changed.size(), 1);
        screen.remove(QStringLiteral("https://b.example/"));
        QVERIFY(!kept(listName));
        QCOMPARE(changed.size(), 2);
        QVERIFY(screen.addresses().isEmpty());
    }

    void endForgetsEveryDisplayLinkAndSession()
    {
        const QString a = QStringLiteral("https://a.example/");
        const QString c = QStringLiteral("https://c.example/");
        // c's display link is kept although c is not on the list; d's session is a person's.
        for (const QString& name : QStringList{"session at " + a, "display link at " + c, "session at " + c,
                 "session at https://d.example/", "kvm:0000000a"})
            QVERIFY(store->keep(name, "x").ok());
        WallScreen screen(*store);
        screen.add(a);
        QSignalSpy changed(&screen, &WallScreen::changed);

        QVERIFY(screen.end().ok());
        QCOMPARE(changed.size(), 1);
        QVERIFY(screen.addresses().isEmpty());
        QStringList left = names();
        left.sort();
        QCOMPARE(left, QStringList({"kvm:0000000a", "session at https://d.example/"}));

        // Nothing left to forget: it still forgets the list's entry and tells.
        QVERIFY(screen.end().ok());
        QCOMPARE(changed.size(), 2);
    }

    void endStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("left"); // besides what was refused

        QTest::newRow("a link's session")
            << "session at https://c.example/" << "The system could not forget the display links."
            << QStringList{"display link at https://c.example/", "session at https://a.example/", "wall screen"};
        QTest::newRow("a link") << "display link at https://c.example/" << "The system could not forget the display links."
                                << QStringList{"session at https://a.example/", "wall screen"};
        QTest::newRow("a listed session") << "session at https://a.example/"
                                          << "The system could not forget a display session." << QStringList{"wall screen"};
    }
    void endStopsAtTheFirstFailure()
    {
        QFETCH(QString, refused);
        QFETCH(QString, message);
        QFETCH(QStringList, left);

        for (const QString& name : QStringList{"session at https://a.example/", "display link at https://c.example/",
                 "session at https://c.example/"})
            QVERIFY(store->keep(name, "x").ok());
        RefusingErase refusing(*store, refused);
        WallScreen screen(refusing);
        screen.add(QStringLiteral("https://a.example/"));
        QSignalSpy changed(&screen, &WallScreen::changed);

        const base::Result<void> ended = screen.end();
        QVERIFY(!ended.ok());
        QCOMPARE(ended.error().codeText(), QStringLiteral("secrets"));
        QCOMPARE(ended.error().messageText(), message);
        QVERIFY(changed.isEmpty());
        QCOMPARE(screen.addresses(), QStringList({"https://a.example/"}));
        left.append(refused);
        left.sort();
        QStringList now = names();
        now.sort();
        QCOMPARE(now, left);
    }
};

QTEST_GUILESS_MAIN(TestWallScreen)
#include "tst_wall_screen.moc"
