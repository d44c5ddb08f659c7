#include "core/updates/install_marker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv::core;

class InstallMarkerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyAnIntactMarkerMeansSetup_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no marker
        QTest::addColumn<bool>("setup");
        QTest::newRow("intact") << QByteArray("setup\n") << true;
        QTest::newRow("no marker") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("without the line feed") << QByteArray("setup") << false;
        QTest::newRow("something after") << QByteArray("setup\nx") << false;
        QTest::newRow("two line feeds") << QByteArray("setup\n\n") << false;
        QTest::newRow("carriage return") << QByteArray("setup\r\n") << false;
        QTest::newRow("capitals") << QByteArray("Setup\n") << false;
        QTest::newRow("another word") << QByteArray("portable\n") << false;
    }
    void onlyAnIntactMarkerMeansSetup()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setup);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!content.isNull()) {
            QFile marker(QDir(folder.path()).filePath(QStringLiteral("zorv-devozid.installed")));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            QCOMPARE(marker.write(content), content.size());
        }
        QCOMPARE(packagingOf(folder.path()), setup ? Packaging::setup : Packaging::portable);
    }

    void aMarkerThatIsAFolderIsNone()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("zorv-devozid.installed")));
        QCOMPARE(packagingOf(folder.path()), Packaging::portable);
        QCOMPARE(packagingOf(QString()), Packaging::portable);
    }
};

QTEST_GUILESS_MAIN(InstallMarkerTest)
#include "tst_install_marker.moc"
