// test-needs: keyring display
// test-links: x11
// A JetKVM taken by a person at its own page in the first seconds of the real program's session,
// and one whose session's packets the path drops then. Taken a few seconds in, the JetKVM tells
// the session, and the card comes to say it is in use elsewhere and stays so: the program neither
// reads it Online nor opens a session of its own while the other holds it. Taken as the session's
// answer goes, the JetKVM's word is lost and nothing tells a taking from a cut: the card says
// only that its video does not come through, names nobody, and the program opens no session of
// its own. (A session cut off early is a plain drop: tst_jetkvm_cut_early_in_the_program.)
#include "support/live_line.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace zorv;
using namespace person;

class JetkvmTakenEarlyInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inUseElsewhereHoweverEarly_data()
    {
        QTest::addColumn<QString>("takeAt");
        QTest::newRow("a few seconds in") << "";
    }
    void inUseElsewhereHoweverEarly()
    {
        QFETCH(QString, takeAt);
        test::JetKvmRig jetKvm;
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        if (!takeAt.isEmpty())
            QVERIFY(jetKvm.set({{"take_at", takeAt}}));
        ProgramRig rig;
        const QString name = QStringLiteral("JetKVM taken early");
        QVERIFY(live_line::holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a3"), name));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto signalling = [&] { return jetKvm.read(QStringLiteral("/fake/signalling")); };
        const auto words = [&] { return cardWords(reader, pid, name); };
        // A few seconds after the JetKVM told the session its states as its "rpc" opened.
        QVERIFY2(waitUntil([&] {
            return signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"channel", "rpc"}});
        }, 40000), qPrintable(words()));
        if (takeAt.isEmpty()) {
            QTest::qWait(3000);
            QVERIFY(jetKvm.tell(QStringLiteral("/fake/take"), {}));
        }
        QVERIFY2(waitUntil([&] { return signalling().value(QStringLiteral("taken")).toInt() == 1; }, 20000),
                 qPrintable(words()));
        const QRegularExpression inUse(QStringLiteral("^In use elsewhere"));
        QVERIFY2(waitUntil([&] { return inUse.match(words()).hasMatch(); }, 30000), qPrintable(words()));
        // It stays so while the other holds it.
        for (int look = 0; look < 20; ++look) {
            QVERIFY2(inUse.match(words()).hasMatch(), qPrintable(words()));
            QTest::qWait(250);
        }
        QCOMPARE(signalling().value(QStringLiteral("sessions")).toInt(), 1);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    void aTakingNothingTellsNamesNobody()
    {
        test::JetKvmRig jetKvm;
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        QVERIFY(jetKvm.set({{"take_at", "answer"}}));
        ProgramRig rig;
        const QString name = QStringLiteral("JetKVM taken untold");
        QVERIFY(live_line::holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a4"), name));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto signalling = [&] { return jetKvm.read(QStringLiteral("/fake/signalling")); };
        const auto words = [&] { return cardWords(reader, pid, name); };
        QVERIFY2(waitUntil([&] { return signalling().value(QStringLiteral("taken")).toInt() == 1; }, 40000),
                 qPrintable(words()));
        const QRegularExpression notThrough(QStringLiteral("^No video from here"));
        QVERIFY2(waitUntil([&] { return notThrough.match(words()).hasMatch(); }, 30000), qPrintable(words()));
        // It stays so, naming nobody, and no session of the program's takes the JetKVM back.
        for (int look = 0; look < 20; ++look) {
            QVERIFY2(notThrough.match(words()).hasMatch() && !words().contains(QStringLiteral("Someone")),
                     qPrintable(words()));
            QTest::qWait(250);
        }
        QCOMPARE(signalling().value(QStringLiteral("sessions")).toInt(), 1);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(JetkvmTakenEarlyInTheProgramTest)
#include "tst_jetkvm_taken_early_in_the_program.moc"
