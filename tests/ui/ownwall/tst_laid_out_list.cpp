// The laid-out list of a read wall file (fold and note rows, first ticks, the few words of each
// entry, counts) and the wall file's names and shown texts.
#include "ui/ownwall/laid_out_list.h"
#include "ui/ownwall/wall_file_names.h"

#include <QDate>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using Entry = core::WallExchange::Entry;

namespace {

Entry device(std::int64_t place, bool canBeTaken = true)
{
    Entry entry;
    entry.place = place;
    entry.title = QStringLiteral("https://10.0.0.%1").arg(place);
    entry.address = entry.title;
    entry.trust = 2;
    entry.canBeTaken = canBeTaken;
    entry.code = canBeTaken ? QString() : QStringLiteral("duplicate");
    entry.hasPassword = true;
    return entry;
}

QVariant at(const ui::LaidOutList& list, int row, const char* role)
{
    const QHash<int, QByteArray> names = list.roleNames();
    return list.data(list.index(row), names.key(role));
}

const QString fingerprint = QStringLiteral("AB:CD:01:02:03:04:05:06:07:08:09:10:11:12:13:14:15:16:17:18:19:20:21:22:"
                                           "23:24:25:26:27:28:EF:99");

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestLaidOutList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The notes stand folded in one row before the entries until they are opened.
    void foldedNotes()
    {
        ui::LaidOutList list;
        list.fill({"one", "two", "three"}, {device(1), device(2, false)});
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(at(list, 0, "kind").toString(), QStringLiteral("fold"));
        QCOMPARE(at(list, 0, "text").toString(), QStringLiteral("3 notes about this file"));
        QCOMPARE(at(list, 1, "place").toInt(), 1);
        QCOMPARE(list.foldedNotes(), 3);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        list.unfold();
        QCOMPARE(list.rowCount(), 5);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(at(list, 2, "kind").toString(), QStringLiteral("beside"));
        QCOMPARE(at(list, 2, "text").toString(), QStringLiteral("three"));
        QCOMPARE(list.foldedNotes(), 0);

        // A refused entry cannot be ticked; a tick touches its one row.
        QVERIFY(!list.setTicked(2, true));
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QVERIFY(list.setTicked(1, false));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(list.tickedPlaces(), QList<std::int64_t>{});
        // Only what was not ticked at first wants a look.
        QCOMPARE(list.countsText(),
            QStringLiteral("2 devices of this file are in this list. None is ticked. 1 cannot be taken."));
    }

    // What a device shows in a few words, and whether it is ticked at first.
    void inShort_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("inShort");
        QTest::addColumn<bool>("ticked");
        Entry plain = device(1);
        plain.inTheClear = true;
        plain.address = QStringLiteral("http://10.0.0.1");
        plain.hasPassword = false;
        QTest::newRow("plain http") << plain << "Plain HTTP: its password goes in the clear \u00b7 No password in the file"
                                    << false;
        Entry vncHere = device(1);
        vncHere.inTheClear = true;
        vncHere.address = QStringLiteral("vnc://127.0.0.1");
        vncHere.addressKind = 1;
        QTest::newRow("vnc on this PC") << vncHere
                                        << "Unencrypted (vnc): what is seen and typed goes in the clear \u00b7 Its address "
                                           "is this PC itself"
                                        << false;
        Entry pinned = device(1);
        pinned.trust = 1;
        pinned.fingerprint = fingerprint;
        QTest::newRow("known by its certificate") << pinned << "Known by its certificate AB:CD \u2026 EF:99" << true;
        Entry review = device(1);
        review.certificateToReview = true;
        QTest::newRow("to review") << review << "Known by the system's word, not by what it shows first" << true;
        Entry same = device(1, false);
        same.code = QStringLiteral("same_device");
        same.saysSame = true;
        QTest::newRow("says it is the same")
            << same << "Cannot be taken: says it is the same device as another, on the wall or earlier in this file"
            << false;
    }
    void inShort()
    {
        QFETCH(Entry, entry);
        QFETCH(QString, inShort);
        QFETCH(bool, ticked);
        ui::LaidOutList list;
        list.fill({}, {entry, device(9)});
        QCOMPARE(at(list, 0, "inShort").toString(), inShort);
        QCOMPARE(at(list, 0, "ticked").toBool(), ticked);
        QCOMPARE(at(list, 0, "wantsALook").toBool(), entry.canBeTaken && !ticked);
        QCOMPARE(at(list, 0, "fingerprint").toString().count(u'\n'), entry.trust == 1 ? 3 : 0);
    }

    // Where no device that can be taken has its password, the counts say it once.
    void noPasswordForAny()
    {
        Entry first = device(1);
        first.hasPassword = false;
        Entry second = device(2);
        second.hasPassword = false;
        ui::LaidOutList list;
        list.fill({}, {first, second});
        QCOMPARE(at(list, 0, "inShort").toString(), QStringLiteral("Known by the system's word"));
        QVERIFY(list.countsText().endsWith(u"The file has no password for any of them."));
        QCOMPARE(list.countsForms({}).size(), 3);
    }

    void widestNumber()
    {
        QList<qreal> widths(10, 6.0);
        QCOMPARE(ui::LaidOutList::widestNumber(2, 9, widths), 9);
        widths[8] = 7.0;
        QCOMPARE(ui::LaidOutList::widestNumber(2, 9, widths), 8);
        QCOMPARE(ui::LaidOutList::widestNumber(2, 9, {1.0}), 9);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain over .zorv") << "wall.zorv" << false << "wall.json";
        QTest::newRow("sealed over .JSON") << "wall.JSON" << true << "wall.zorv";
        QTest::newRow("own case kept") << "Wall.ZORV" << true << "Wall.ZORV";
        QTest::newRow("added") << "wall.txt" << true << "wall.txt.zorv";
        QTest::newRow("trailing dot") << "wall.zorv." << false << "wall.json";
        QTest::newRow("only an extension") << ".zorv" << false << ".json";
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, sealed);
        QFETCH(QString, kept);
        QCOMPARE(ui::withWallFileExtension(name, sealed), kept);
    }

    void shownTexts()
    {
        QCOMPARE(ui::tidyFileName(QStringLiteral(". . ")), QString());
        QCOMPARE(ui::tidyFileName(QStringLiteral("a\t")), QStringLiteral("a\t"));
        QCOMPARE(ui::exportedText(false, QString()), QStringLiteral("Exported, without passwords"));
        const QString name = QStringLiteral("a\u00a0b\u200bc\u00b7d");
        QCOMPARE(ui::visibleText(name, ui::ShownAs::text), QStringLiteral("a<U+00A0>b<U+200B>c<U+00B7>d"));
        QCOMPARE(ui::visibleTyping(QStringLiteral("x\u00b7\ny")), QStringLiteral("x\u00b7\u21b5\ny"));
        QCOMPARE(ui::visibleText(QStringLiteral("\u00e9"), ui::ShownAs::place), QStringLiteral("<U+00E9>"));
        QCOMPARE(ui::visibleText(QString::fromUcs4(U"\U0001F600"), ui::ShownAs::place), QStringLiteral("<U+1F600>"));
        // A pair shows as its one character; a half of one shows escaped, as do a tab and a carriage return.
        QCOMPARE(ui::visibleText(QString::fromUcs4(U"\U0001F600"), ui::ShownAs::text), QString::fromUcs4(U"\U0001F600"));
        QCOMPARE(ui::visibleTyping(QString(QChar(0xd83d)) + QStringLiteral("a\t\r")),
                 QStringLiteral("<U+D83D>a<U+0009><U+000D>"));
        QCOMPARE(ui::exportedText(true, QStringLiteral("w.zorv")),
                 QStringLiteral("Exported to w.zorv. The file opens with its passphrase only: keep the two apart."));
        QVERIFY(ui::defaultWallFileName(true).endsWith(QString(QDate::currentDate().toString(Qt::ISODate) + u".zorv")));
    }
};

QTEST_GUILESS_MAIN(TestLaidOutList)
#include "tst_laid_out_list.moc"
