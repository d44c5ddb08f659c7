// Whether a machine offers a graphics card: a DRM render node in its device folder, and
// nothing else there (a card's primary node, a folder that is missing) counts.
#include "platform/render_nodes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestRenderNodes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRenderNodeIsAGraphicsCard_data()
    {
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<bool>("card");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("primary node only") << QStringList{QStringLiteral("card0")} << false;
        QTest::newRow("render node") << QStringList{QStringLiteral("card0"), QStringLiteral("renderD128")} << true;
    }
    void aRenderNodeIsAGraphicsCard()
    {
        QFETCH(QStringList, nodes);
        QFETCH(bool, card);
        QTemporaryDir dri;
        for (const QString& node : nodes) {
            QFile file(dri.filePath(node));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(zorv::platform::hasRenderNodes(dri.path()), card);
    }
    void aMissingFolderIsNoCard()
    {
        QVERIFY(!zorv::platform::hasRenderNodes(QStringLiteral("/nonexistent/dri")));
    }
};

QTEST_GUILESS_MAIN(TestRenderNodes)

#include "tst_render_nodes.moc"
