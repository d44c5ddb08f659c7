// The gate before the setup program starts: only the list of an update, in its own order, with
// every value there and none holding a zero character or a text the setup would read as another.
#include "core/updates/setup_arguments.h"

#include <QTest>

using namespace zorv::core;

class SetupArgumentsGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyTheUpdateListPasses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("allowed");
        const QStringList good = setupArguments(u"/home/u/.local/share/zorv"_qs, u"/home/u/.config/zorv/updates/setup-0.3.0.log"_qs,
                                                u"0.3.0"_qs, QString(64, u'a'), u"/dev/fd/3"_qs);
        QTest::newRow("an update") << good << true;
        for (const int at : {3, 5, 7, 9, 10}) {
            QStringList empty = good;
            empty[at].clear();
            QTest::newRow(qPrintable(u"value %1 empty"_qs.arg(at))) << empty << false;
            QStringList zero = good;
            zero[at].insert(2, QChar(0));
            QTest::newRow(qPrintable(u"value %1 with a zero character"_qs.arg(at))) << zero << false;
            // The setup program would read the system's bytes of it as another text.
            QStringList lone = good;
            lone[at].insert(1, QChar(0xd800));
            QTest::newRow(qPrintable(u"value %1 with a lone surrogate"_qs.arg(at))) << lone << false;
        }
        QStringList swapped = good;
        swapped.swapItemsAt(2, 4);
        QTest::newRow("switches in another order") << swapped << false;
        QTest::newRow("one more") << (QStringList(good) << u"--update"_qs) << false;
        QTest::newRow("one less") << good.mid(1) << false;
        QStringList switchLike = good;
        switchLike[10] = u"--dir"_qs;
        QTest::newRow("a package that reads as a switch") << switchLike << false;
        QStringList capital = good;
        capital[9] = QString(64, u'A');
        QTest::newRow("a digest in capitals") << capital << false;
        QStringList shortDigest = good;
        shortDigest[9].chop(1);
        QTest::newRow("a digest a digit short") << shortDigest << false;
        QTest::newRow("the list without its digest") << (good.mid(0, 8) << good.at(10)) << false;
        QTest::newRow("the install list of another system")
            << QStringList{u"--install"_qs, u"/p"_qs, u"--version"_qs, u"0.3.0"_qs} << false;
    }
    void onlyTheUpdateListPasses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, allowed);
        QCOMPARE(setupArgumentsAllowed(arguments), allowed);
    }
};

QTEST_GUILESS_MAIN(SetupArgumentsGateTest)
#include "tst_setup_arguments_gate.moc"
