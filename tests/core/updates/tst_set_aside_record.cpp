#include "core/updates/set_aside_record.h"

#include <QTest>

using namespace zorv::core;

namespace {

QByteArray recordOf(const QByteArray& middle)
{
    return "Zorv Setup 0.3.0\nZorv Devozid set-aside record 1\n" + middle + "end of the record\n";
}

} // namespace

class SetAsideRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRecordIsReadByItsRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QList<QByteArray>>("asides");
        QTest::addColumn<QList<QByteArray>>("copies");
        QTest::addColumn<QByteArray>("ending");
        using Names = QList<QByteArray>;
        QTest::newRow("asides and copies") << recordOf("ending .old-update\naside zorv\ncopy zorv\ncopy lib/x.so\n")
                                           << true << Names{"zorv"} << Names{"zorv", "lib/x.so"} << QByteArray(".old-update");
        QTest::newRow("carriage returns and empty lines at the end")
            << QByteArray("first\r\nZorv Devozid set-aside record 1\r\nending .3.old-update\r\n\r\nnoise\r\nend of the record\r\n\r\n\n")
            << true << Names{} << Names{} << QByteArray(".3.old-update");
        QTest::newRow("a last line without its line feed")
            << QByteArray("x\nZorv Devozid set-aside record 1\nending .old-update\nend of the record") << true << Names{}
            << Names{} << QByteArray(".old-update");
        QTest::newRow("no ending") << recordOf("aside zorv\n") << false << Names{} << Names{} << QByteArray();
        QTest::newRow("two endings") << recordOf("ending .old-update\nending .2.old-update\n") << false << Names{} << Names{}
                                     << QByteArray();
        QTest::newRow("an ending with the digit 1") << recordOf("ending .1.old-update\n") << false << Names{} << Names{}
                                                    << QByteArray();
        QTest::newRow("an ending with two digits") << recordOf("ending .22.old-update\n") << false << Names{} << Names{}
                                                   << QByteArray();
        QTest::newRow("another second line") << QByteArray("x\nZorv set-aside record 1\nending .old-update\nend of the record\n")
                                             << false << Names{} << Names{} << QByteArray();
        QTest::newRow("another last line") << QByteArray("x\nZorv Devozid set-aside record 1\nending .old-update\nend\n")
                                           << false << Names{} << Names{} << QByteArray();
        QTest::newRow("three lines") << QByteArray("Zorv Devozid set-aside record 1\nending .old-update\nend of the record\n")
                                     << false << Names{} << Names{} << QByteArray();
        for (const char* bad : {"../zorv", "lib/../zorv", "/zorv", "lib//zorv", "-zorv", "zorv.", "zorv ", "lib\\zorv",
                                "zörv", "lib/"})
            QTest::newRow(qPrintable(QStringLiteral("the name ") + QString::fromUtf8(bad)))
                << recordOf("ending .old-update\naside " + QByteArray(bad) + '\n') << false << Names{} << Names{}
                << QByteArray();
        QTest::newRow("a record over 1 MiB") << recordOf("ending .old-update\n" + QByteArray(1048576, '\n')) << false
                                             << Names{} << Names{} << QByteArray();
    }
    void aRecordIsReadByItsRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        QFETCH(QList<QByteArray>, asides);
        QFETCH(QList<QByteArray>, copies);
        QFETCH(QByteArray, ending);
        const auto record = parseSetAsideRecord(bytes);
        QCOMPARE(record.has_value(), read);
        if (!record)
            return;
        QCOMPARE(record->asides, asides);
        QCOMPARE(record->copies, copies);
        QCOMPARE(record->ending, ending);
    }

    void aWrittenRecordReadsBack()
    {
        const SetAsideRecord record{".2.old-update", {"zorv", "share/zorv.svg"}, {"zorv", "zorv-setup", "share/zorv.svg"}};
        QCOMPARE(parseSetAsideRecord(setAsideRecordText("Zorv Setup 0.3.0", record)), record);
        // Once every copy is in, the record says so.
        SetAsideRecord finishing = record;
        finishing.finishing = true;
        QCOMPARE(parseSetAsideRecord(setAsideRecordText("Zorv Setup 0.3.0", finishing)), finishing);
        QVERIFY(isSafeRelativeName("share/icons/zorv_1.2+x-y.svg"));
    }
};

QTEST_GUILESS_MAIN(SetAsideRecordTest)
#include "tst_set_aside_record.moc"
