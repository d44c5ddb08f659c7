#include "core/store/machine_ref.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using zorv::core::MachineRef;
using zorv::core::PictureScale;

namespace {

const QString serverScope = QStringLiteral("server-") + QString(64, QLatin1Char('a'));

QJsonObject ref(const QString& scope, const QString& machine)
{
    return {{"scope", scope}, {"machine", machine}};
}

QJsonObject scale(const QString& machine, const QJsonValue& value)
{
    return {{"scope", "pc"}, {"machine", machine}, {"scale", value}};
}

QJsonArray refs(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(ref("pc", QStringLiteral("m%1").arg(i)));
    return array;
}

} // namespace

class MachineListsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aReferenceIsTakenOnlyInItsForm_data()
    {
        QTest::addColumn<QJsonValue>("element");
        QTest::addColumn<bool>("taken");
        QTest::newRow("pc") << QJsonValue(ref("pc", "0a1b2c3d")) << true;
        QTest::newRow("server") << QJsonValue(ref(serverScope, "7")) << true;
        QTest::newRow("PC") << QJsonValue(ref("PC", "m")) << false;
        QTest::newRow("63 digits") << QJsonValue(ref(serverScope.chopped(1), "m")) << false;
        QTest::newRow("65 digits") << QJsonValue(ref(serverScope + 'a', "m")) << false;
        QTest::newRow("upper-case digits") << QJsonValue(ref(serverScope.toUpper().replace("SERVER", "server"), "m")) << false;
        QTest::newRow("no scope") << QJsonValue(QJsonObject{{"machine", "m"}}) << false;
        QTest::newRow("@source") << QJsonValue(ref("pc", "@source")) << false;
        QTest::newRow("empty machine") << QJsonValue(ref("pc", "")) << false;
        QTest::newRow("machine a number") << QJsonValue(QJsonObject{{"scope", "pc"}, {"machine", 5}}) << false;
        QTest::newRow("512 characters") << QJsonValue(ref("pc", QString(512, QLatin1Char('m')))) << true;
        QTest::newRow("513 characters") << QJsonValue(ref("pc", QString(513, QLatin1Char('m')))) << false;
        QTest::newRow("lone surrogate") << QJsonValue(ref("pc", QString(QChar(0xD800)))) << false;
        QTest::newRow("not an object") << QJsonValue("pc") << false;
    }
    void aReferenceIsTakenOnlyInItsForm()
    {
        QFETCH(QJsonValue, element);
        QFETCH(bool, taken);
        QCOMPARE(zorv::core::readMachineRefs(QJsonArray{element}, 32).size(), taken ? 1 : 0);
        // A picture scale names its machine by the very same rule.
        QJsonObject withScale = element.toObject();
        withScale.insert("scale", "100");
        QCOMPARE(zorv::core::readPictureScales(QJsonArray{element.isObject() ? QJsonValue(withScale) : element}).size(),
            taken ? 1 : 0);
    }

    void onlyTheFirstElementsUpToTheLimitAreLookedAt()
    {
        QCOMPARE(zorv::core::readMachineRefs(refs(40), zorv::core::favoritesHeld).size(), 32);
        QCOMPARE(zorv::core::readMachineRefs(refs(12), zorv::core::recentMachinesHeld).size(), 10);
        QJsonArray array = refs(40);
        array[5] = ref("pc", "@source");
        const QList<MachineRef> read = zorv::core::readMachineRefs(array, 32);
        QCOMPARE(read.size(), 31);
        QCOMPARE(read.last().machine, QStringLiteral("m31"));
        QVERIFY(zorv::core::readMachineRefs(QJsonObject(), 32).isEmpty());
    }

    void aMachineIsListedOnceInTheFilesOrder()
    {
        const QJsonArray array{ref("pc", "b"), ref("pc", "a"), ref("pc", "b"), ref(serverScope, "b")};
        const QList<MachineRef> read = zorv::core::readMachineRefs(array, 10);
        QCOMPARE(read, (QList<MachineRef>{{"pc", "b"}, {"pc", "a"}, {serverScope, "b"}}));
        QCOMPARE(zorv::core::machineRefsJson(read, 10), (QJsonArray{array[0], array[1], array[3]}));
        QCOMPARE(zorv::core::machineRefsJson(read, 2).size(), 2);
    }

    void pictureScalesFollowTheirRules()
    {
        const QJsonArray array{
            scale("a", "75"),
            scale("a", "200"),
            scale("b", 100),
            scale("c", "100%"),
            scale("d", "140"),
            QJsonObject{{"scope", "pc"}, {"machine", "e"}},
        };
        const QList<PictureScale> read = zorv::core::readPictureScales(array);
        QCOMPARE(read, (QList<PictureScale>{{"pc", "a", "75"}, {"pc", "d", "140"}}));
        QCOMPARE(zorv::core::pictureScalesJson(read), (QJsonArray{array[0], array[4]}));
        for (const char* word : {"50", "75", "100", "125", "140", "200"})
            QCOMPARE(zorv::core::readPictureScales(QJsonArray{scale("x", word)}).size(), 1);
    }

    void twoHundredPictureScalesAreKept()
    {
        QJsonArray array;
        for (int i = 0; i < 250; ++i)
            array.append(scale(QStringLiteral("m%1").arg(i), "125"));
        const QList<PictureScale> read = zorv::core::readPictureScales(array);
        QCOMPARE(read.size(), 200);
        QCOMPARE(read.last().machine, QStringLiteral("m199"));
        QCOMPARE(zorv::core::pictureScalesJson(read + read).size(), 200);
    }
};

QTEST_GUILESS_MAIN(MachineListsTest)
#include "tst_machine_lists.moc"
