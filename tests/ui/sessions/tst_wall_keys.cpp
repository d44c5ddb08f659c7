#include "ui/sessions/merged_key.h"
#include "ui/sessions/server_identity.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTest>
#include <QUrl>

using namespace zorv::ui;

class TestWallKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void join_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("key"); // "-" for none

        QTest::newRow("this pc") << "pc" << "a1b2c3d4" << "pc/a1b2c3d4";
        QTest::newRow("server") << "server" << "7" << "server/7";
        QTest::newRow("machine with slashes") << "server" << "rack/2/node" << "server/rack/2/node";
        QTest::newRow("empty machine") << "pc" << "" << "pc/";
        QTest::newRow("empty source") << "" << "a" << "-";
        QTest::newRow("source with slash") << "p/c" << "a" << "-";
        QTest::newRow("source a slash") << "/" << "a" << "-";
    }
    void join()
    {
        QFETCH(QString, source);
        QFETCH(QString, machine);
        QFETCH(QString, key);
        const std::optional<QString> joined = joinKey(source, machine);
        QCOMPARE(joined.value_or(QStringLiteral("-")), key);
        if (!joined)
            return;
        // Every joined key splits back into its parts, however many slashes the machine has.
        const std::optional<KeyParts> parts = splitKey(*joined);
        QVERIFY(parts);
        QCOMPARE(parts->source, source);
        QCOMPARE(parts->machine, machine);
    }

    void splitRefuses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("no slash") << "pc";
        QTest::newRow("empty") << "";
        QTest::newRow("no source") << "/a";
    }
    void splitRefuses()
    {
        QFETCH(QString, key);
        QVERIFY(!splitKey(key));
    }

    void identity()
    {
        const QUrl server(QStringLiteral("https://zorv.example:8787/"));
        const QString alice = serverIdentity(server, QStringLiteral("alice"));
        // "server-" and the digest of the fully encoded address, a line feed and the name.
        QCOMPARE(alice, QStringLiteral("server-")
                + QString::fromLatin1(QCryptographicHash::hash("https://zorv.example:8787/\nalice",
                                          QCryptographicHash::Sha256).toHex()));
        QCOMPARE(alice.size(), 7 + 64);

        // Another account, another scheme, nobody known yet: each a key of its own.
        const QStringList keys = {alice, serverIdentity(server, QStringLiteral("bob")),
            serverIdentity(QUrl(QStringLiteral("http://zorv.example:8787/")), QStringLiteral("alice")),
            serverIdentity(server, QString())};
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
    }
};

QTEST_GUILESS_MAIN(TestWallKeys)
#include "tst_wall_keys.moc"
