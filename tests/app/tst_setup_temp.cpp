// The temporary folder a setup program's run may leave to a copy it starts is given up at start:
// only a "setup-temp-" folder of six letters or digits directly in the Downloads cache counts.
#include "app/setup_temp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class SetupTempTest : public QObject {
    Q_OBJECT

    QTemporaryDir base;
    QString downloads() const { return base.filePath(u"cache/zorv/Downloads"_qs); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(downloads() + u"/setup-temp-Ab12Cd"_qs));
        QVERIFY(QFile::link(base.filePath(u"cache"_qs), base.filePath(u"through"_qs)));
    }

    void onlyItsOwnFolderIsRecognised_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("recognised");
        const QString folder = base.filePath(u"cache/zorv/Downloads/"_qs);
        QTest::newRow("the folder") << folder + u"setup-temp-Ab12Cd" << true;
        QTest::newRow("with a separator at its end") << folder + u"setup-temp-Ab12Cd/" << true;
        QTest::newRow("with doubled separators") << base.filePath(u"cache//zorv/Downloads//setup-temp-Ab12Cd"_qs) << true;
        QTest::newRow("through a link to the cache") << base.filePath(u"through/zorv/Downloads/setup-temp-Ab12Cd"_qs) << true;
        QTest::newRow("one not made yet") << folder + u"setup-temp-Zz9900" << true;
        QTest::newRow("five characters") << folder + u"setup-temp-Ab12C" << false;
        QTest::newRow("seven characters") << folder + u"setup-temp-Ab12Cde" << false;
        QTest::newRow("an underscore") << folder + u"setup-temp-Ab_2Cd" << false;
        QTest::newRow("another prefix") << folder + u"Setup-Temp-Ab12Cd" << false;
        QTest::newRow("a folder below it") << folder + u"setup-temp-Ab12Cd/more" << false;
        QTest::newRow("elsewhere") << base.filePath(u"setup-temp-Ab12Cd"_qs) << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void onlyItsOwnFolderIsRecognised()
    {
        QFETCH(QString, path);
        QFETCH(bool, recognised);
        QCOMPARE(zorv::ui::isSetupTempFolder(path, downloads()), recognised);
    }

    void eachVariableNamingOneIsTakenAway()
    {
        qputenv("TMPDIR", QFile::encodeName(downloads() + u"/setup-temp-Ab12Cd"_qs));
        qputenv("TEMP", "/var/tmp");
        qputenv("TMP", QFile::encodeName(downloads() + u"/setup-temp-Ab12Cd/"_qs));
        QVERIFY(zorv::ui::resetSetupTemp(downloads()));
        QVERIFY(!qEnvironmentVariableIsSet("TMPDIR"));
        QCOMPARE(qgetenv("TEMP"), QByteArray("/var/tmp"));
        QVERIFY(!qEnvironmentVariableIsSet("TMP"));
        QVERIFY(!zorv::ui::resetSetupTemp(downloads()));
    }
};

QTEST_GUILESS_MAIN(SetupTempTest)
#include "tst_setup_temp.moc"
