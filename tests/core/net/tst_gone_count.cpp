#include "core/net/gone_count.h"

#include <QtTest/QTest>

using zorv::core::line::GoneCount;

// Moments of a socket: handed, plain, sealed, sealedOut, unsent.
using Moments = QList<QList<qint64>>;
Q_DECLARE_METATYPE(Moments)

namespace {

// 4 TLS records of 16384 bytes, 22 bytes larger each once sealed.
constexpr qint64 four = 65536;
constexpr qint64 fourSealed = 65536 + 4 * 22;
constexpr qint64 recordSealed = 16384 + 22;

} // namespace

class GoneCountTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The bytes gone as the last moment says, and with what the system holds unsent later;
    // every expected count is what really left.
    void countsWhatLeft_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<Moments>("moments");
        QTest::addColumn<qint64>("unsentNow");
        QTest::addColumn<qint64>("gone");
        QTest::addColumn<qint64>("goneNow");

        // 600 bytes in the socket, 300 in the system: then the socket passes the system 400
        // more, which it holds along with the rest.
        const Moments plainMoment{{1000, 600, 0, 0, 300}};
        QTest::newRow("plain, passed on after the moment")
            << false << plainMoment << qint64(700) << qint64(100) << qint64(100);
        QTest::newRow("plain, sent since the moment")
            << false << plainMoment << qint64(50) << qint64(100) << qint64(350);
        QTest::newRow("tls, all still sealed in the socket")
            << true << Moments{{0, 0, 0, 0, 0}, {four, 0, fourSealed, 0, 0}} << qint64(0) << qint64(0)
            << qint64(0);
        const Moments passedOn{{0, 0, 0, 0, 0}, {four, 0, 0, fourSealed, fourSealed}};
        QTest::newRow("tls, two of four records sent")
            << true << passedOn << 2 * recordSealed << qint64(0) << qint64(32768);
        QTest::newRow("tls, all sent") << true << passedOn << qint64(0) << qint64(0) << four;
        // A record more, sealed while two wait: what went before does not count again.
        QTest::newRow("tls, a new piece while two records wait")
            << true
            << Moments{{0, 0, 0, 0, 0},
                       {four, 0, 0, fourSealed, fourSealed},
                       {four, 0, 0, fourSealed, 2 * recordSealed},
                       {four + 16384, 0, 0, fourSealed + recordSealed, 3 * recordSealed}}
            << 3 * recordSealed << qint64(32768) << qint64(32768);
        QTest::newRow("tls, the new piece sealed, not yet passed on")
            << true
            << Moments{{0, 0, 0, 0, 0},
                       {four, 0, 0, fourSealed, fourSealed},
                       {four, 0, 0, fourSealed, 2 * recordSealed},
                       {four + 16384, 0, recordSealed, fourSealed, 2 * recordSealed}}
            << qint64(0) << qint64(32768) << four;
    }

    void countsWhatLeft()
    {
        QFETCH(bool, encrypted);
        QFETCH(Moments, moments);
        QFETCH(qint64, unsentNow);
        QFETCH(qint64, gone);
        QFETCH(qint64, goneNow);
        GoneCount count(encrypted);
        qint64 before = 0;
        for (const auto& m : moments) {
            count.note({m[0], m[1], m[2], m[3], m[4]});
            QVERIFY(count.gone() >= before);
            before = count.gone();
        }
        QCOMPARE(count.gone(), gone);
        QCOMPARE(count.goneWith(unsentNow), goneNow);
    }

    // Encrypted bytes the socket passed on without saying so leave the count low, never high,
    // and only until everything went.
    void untoldBytesCountLate()
    {
        GoneCount count(true);
        count.note({0, 0, 0, 0, 0});
        count.note({four, 0, 0, fourSealed - 5000, fourSealed});
        QCOMPARE(count.gone(), qint64(0));
        for (qint64 unsent = fourSealed; unsent > 0; unsent -= 1000) {
            const qint64 sentPlain = (fourSealed - unsent) / recordSealed * 16384; // whole records
            QVERIFY(count.goneWith(unsent) <= std::max(sentPlain, (fourSealed - unsent) * four / fourSealed));
        }
        QCOMPARE(count.goneWith(0), four);
    }
};

QTEST_GUILESS_MAIN(GoneCountTest)
#include "tst_gone_count.moc"
