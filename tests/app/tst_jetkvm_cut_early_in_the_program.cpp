// test-needs: keyring display
// test-links: x11
// A JetKVM whose session's packets the path drops both ways a second after its rpc opened, while
// its signalling line holds (the fake's cut), in the real program: a plain drop, never said to be
// in use elsewhere, and the card is live again by itself, with no word on it.
#include "support/live_line.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

using namespace zorv;
using namespace person;

class JetkvmCutEarlyInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSessionCutASecondInIsLiveAgain()
    {
        test::JetKvmRig jetKvm;
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        ProgramRig rig;
        const QString name = QStringLiteral("JetKVM cut early");
        QVERIFY(live_line::holdsTheJetKvm(rig, jetKvm, QStringLiteral("0000c0a5"), name));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto signalling = [&] { return jetKvm.read(QStringLiteral("/fake/signalling")); };
        const auto words = [&] { return cardWords(reader, pid, name); };
        QVERIFY2(waitUntil([&] {
            return signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"channel", "rpc"}});
        }, 40000), qPrintable(words()));
        QTest::qWait(1000);
        QVERIFY(jetKvm.tell(QStringLiteral("/fake/session"), {{"cut", true}}));
        QElapsedTimer cutFor;
        cutFor.start();
        const QRegularExpression inUse(QStringLiteral("^In use elsewhere"));
        QString said;
        QVERIFY2(waitUntil([&] {
            const QString now = words();
            if (inUse.match(now).hasMatch())
                said = now;
            return !said.isEmpty() || (signalling().value(QStringLiteral("sessions")).toInt() > 1 && now.isEmpty());
        }, 45000), qPrintable(words()));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        qInfo("live again %.1f s after the cut", double(cutFor.elapsed()) / 1000.0);
        QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 0);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(JetkvmCutEarlyInTheProgramTest)
#include "tst_jetkvm_cut_early_in_the_program.moc"
