#include "core/secrets/sign_in_pacing.h"

#include <QCryptographicHash>
#include <QTest>
#include <QUrl>

using zorv::core::SignInPacing;

namespace {

const QUrl device(QStringLiteral("https://kvm.example:8443"));

SignInPacing::Key keyFor(const QString& secret, const QString& road = QStringLiteral("login"),
                         const QUrl& address = device)
{
    return SignInPacing::keyOf(road, address, u"admin", secret);
}

// A record on a clock the test moves by hand.
struct Fixture {
    qint64 now = 1000000;
    SignInPacing pacing{8192, [this] { return now; }};
};

} // namespace

class SignInPacingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysAreTargets()
    {
        const SignInPacing::Key login = keyFor(QStringLiteral("pw"));
        QCOMPARE(login.digest,
                 QCryptographicHash::hash(QByteArray("login\0https://kvm.example:8443\0admin\0pw", 39),
                                          QCryptographicHash::Sha256));
        QCOMPARE(login.address, QStringLiteral("https://kvm.example:8443"));
        QVERIFY(login == keyFor(QStringLiteral("pw")));
        QVERIFY(!(login == keyFor(QStringLiteral("pw"), QStringLiteral("session"))));
        QVERIFY(!(login == keyFor(QStringLiteral("other"))));
        // Empty parts keep their separators: a user cannot slide into the password.
        QVERIFY(!(SignInPacing::keyOf(u"login", device, u"ab", u"") == SignInPacing::keyOf(u"login", device, u"a", u"b")));
    }

    // A script of steps: "+N" moves the clock, "op" runs an operation and "op=N" also checks
    // the wait it answers. start answers the wait it set; undo, ask and hold use the last Try;
    // other-ask ends the try with a Try that is not its own.
    void verdicts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("wrongWait");
        QTest::addColumn<qint64>("failWait");
        QTest::addColumn<qint64>("tryTime");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("noes");
        QTest::addColumn<int>("silent");
        QTest::addColumn<qint64>("waitLeft");
        QTest::addColumn<bool>("underWay");

        QTest::newRow("wrong passwords step up, then stay")
            << "wrong=1000 wrong=5000 wrong=15000 wrong=60000 wrong=60000" << 1000LL << 1000LL << 0LL
            << true << 5 << 0 << 60000LL << false;
        QTest::newRow("a wrong password replaces a longer wait")
            << "wrong wrong wrong=15000 +1000 wrong=60000 forget wrong=1000" << 1000LL << 1000LL << 0LL
            << true << 1 << 0 << 1000LL << false;
        QTest::newRow("sends that fail back off to 30 F")
            << "before=1000 +1000 before=2000 +2000 before=4000 +4000 before=8000 +8000 before=16000 "
               "+16000 before=30000 +30000 before=30000"
            << 1000LL << 1000LL << 0LL << true << 0 << 7 << 30000LL << false;
        QTest::newRow("a try holds the target for twice its time")
            << "start=6000" << 1000LL << 1000LL << 3000LL << true << 0 << 1 << 6000LL << true;
        QTest::newRow("a try's wait runs out")
            << "start=6000 +6000" << 1000LL << 1000LL << 3000LL << true << 0 << 1 << 0LL << false;
        QTest::newRow("signed in") << "start forget" << 1000LL << 1000LL << 3000LL << false << 0 << 0 << 0LL << false;
        QTest::newRow("a new target's try taken back") << "start undo" << 1000LL << 1000LL << 3000LL << false << 0 << 0 << 0LL << false;
        QTest::newRow("a held target's try taken back")
            << "before=1000 +400 start=2000 undo" << 0LL << 1000LL << 0LL << true << 0 << 1 << 600LL << false;
        QTest::newRow("taking back after a verdict does nothing")
            << "start wrong=1000 undo" << 1000LL << 1000LL << 3000LL << true << 1 << 0 << 1000LL << false;
        QTest::newRow("own try without verdict")
            << "start=6000 ask=1000" << 1000LL << 1000LL << 3000LL << true << 0 << 1 << 1000LL << false;
        QTest::newRow("own try without verdict, twice")
            << "start ask=1000 +1000 start ask=2000" << 1000LL << 1000LL << 0LL << true << 0 << 2 << 2000LL << false;
        QTest::newRow("another try's failure keeps the try")
            << "start=6000 other-ask=6000" << 1000LL << 1000LL << 3000LL << true << 0 << 1 << 6000LL << true;
        QTest::newRow("refused") << "refused=1000 refused=1000" << 1000LL << 1000LL << 0LL << true << 0 << 1 << 1000LL << false;
        QTest::newRow("the device asks for a pause")
            << "start hold=5000" << 1000LL << 1000LL << 3000LL << true << 0 << 0 << 5000LL << false;
        QTest::newRow("a pause keeps the wrong passwords")
            << "wrong +1000 start hold=500" << 1000LL << 1000LL << 0LL << true << 1 << 0 << 500LL << false;
        QTest::newRow("a wrong password is never a try under way")
            << "wrong start" << 1000LL << 1000LL << 3000LL << true << 1 << 1 << 6000LL << false;
    }

    void verdicts()
    {
        QFETCH(QString, script);
        QFETCH(qint64, wrongWait);
        QFETCH(qint64, failWait);
        QFETCH(qint64, tryTime);
        Fixture f;
        const SignInPacing::Key key = keyFor(QStringLiteral("pw"));
        const SignInPacing::Paces paces{wrongWait, failWait, tryTime};
        SignInPacing::Try tried;
        for (const QString& step : script.split(u' ')) {
            if (step.startsWith(u'+')) {
                f.now += step.mid(1).toLongLong();
                continue;
            }
            const QString op = step.section(u'=', 0, 0);
            qint64 answer = -1;
            if (op == u"start") {
                tried = f.pacing.startTry(key, paces);
                answer = tried.after.until - f.now;
            } else if (op == u"wrong") {
                answer = f.pacing.wrongPassword(key, paces);
            } else if (op == u"ask") {
                answer = f.pacing.failedToAsk(key, paces, tried);
            } else if (op == u"other-ask") {
                answer = f.pacing.failedToAsk(key, paces, SignInPacing::Try{});
            } else if (op == u"refused") {
                answer = f.pacing.refused(key, paces);
            } else if (op == u"before") {
                answer = f.pacing.failedBefore(key, paces);
            } else if (op == u"hold") {
                answer = f.pacing.holdFor(key, step.section(u'=', 1).toLongLong(), tried);
            } else if (op == u"undo") {
                f.pacing.undoTry(key, tried);
            } else if (op == u"forget") {
                f.pacing.forget(key);
            } else {
                QFAIL(qPrintable(u"unknown step " + step));
            }
            if (step.contains(u'='))
                QCOMPARE(answer, step.section(u'=', 1).toLongLong());
        }
        const auto state = f.pacing.stateOf(key);
        QTEST(state.has_value(), "held");
        QTEST(int(state ? state->noes : 0), "noes");
        QTEST(int(state ? state->silent : 0), "silent");
        QTEST(f.pacing.waitLeft(key), "waitLeft");
        QTEST(f.pacing.anotherUnderWay(key), "underWay");
        QTEST(int(f.pacing.wrongCount(key)), "noes");
    }

    // Taking a try back restores the state from before only when nothing else touched the target.
    void aTryTakenBackAfterAnotherChangeIsNotRestored()
    {
        Fixture f;
        const auto key = keyFor(QStringLiteral("pw"));
        const SignInPacing::Paces paces{1000, 1000, 0};
        f.pacing.failedBefore(key, paces);
        const SignInPacing::Try tried = f.pacing.startTry(key, paces);
        f.pacing.failedBefore(key, paces); // the token stays, the counts changed
        f.pacing.undoTry(key, tried);
        QVERIFY(!f.pacing.stateOf(key));
    }

    void theOldestHarmlessTargetsGoFirst()
    {
        qint64 now = 0;
        SignInPacing pacing(2, [&] { return now; });
        const SignInPacing::Paces paces{1000, 1000, 0};
        const auto a = keyFor(QStringLiteral("a"));
        const auto b = keyFor(QStringLiteral("b"));
        const auto c = keyFor(QStringLiteral("c"));
        pacing.failedBefore(a, paces);
        pacing.failedBefore(b, paces);
        now += 60000;
        pacing.failedBefore(c, paces);
        QVERIFY(!pacing.stateOf(a));
        QVERIFY(pacing.stateOf(b));
        QVERIFY(pacing.stateOf(c));

        // Wrong passwords are never dropped, even when the table stays above its capacity.
        now += 60000;
        const auto w1 = keyFor(QStringLiteral("w1"));
        const auto w2 = keyFor(QStringLiteral("w2"));
        const auto w3 = keyFor(QStringLiteral("w3"));
        pacing.wrongPassword(w1, paces);
        pacing.wrongPassword(w2, paces);
        pacing.wrongPassword(w3, paces);
        QCOMPARE(pacing.kept().size(), 3);
        QVERIFY(pacing.stateOf(w1) && pacing.stateOf(w2) && pacing.stateOf(w3));
    }

    void keptAndTakenIn()
    {
        Fixture f;
        const SignInPacing::Paces paces{1000, 1000, 0};
        const auto a = keyFor(QStringLiteral("a"));
        const auto b = keyFor(QStringLiteral("b"));
        f.pacing.wrongPassword(a, paces);
        f.pacing.wrongPassword(a, paces);
        f.pacing.wrongPassword(a, paces);
        f.pacing.failedBefore(b, paces);
        f.now += 2000;
        int changes = 0;
        f.pacing.onChange([&] { ++changes; });

        QList<SignInPacing::Held> list = f.pacing.kept();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].digest, a.digest);
        QCOMPARE(list[0].road, QStringLiteral("login"));
        QCOMPARE(list[0].address, a.address);
        QCOMPARE(list[0].user, QStringLiteral("admin"));
        QCOMPARE(list[0].wait, 13000);
        QCOMPARE(list[1].wait, 0); // never negative

        const auto c = keyFor(QStringLiteral("c"));
        f.pacing.takeIn({
            {a.digest, a.road, a.address, a.user, 2, 4, 20000}, // held: larger counts and wait win
            {c.digest, c.road, c.address, c.user, 0, 0, 0},     // nothing to hold
            {QByteArray(), u"login"_qs, a.address, a.user, 5, 0, 0},
            {c.digest, c.road, c.address, c.user, -3, 1, -5},
        });
        QCOMPARE(changes, 1);
        QCOMPARE(f.pacing.wrongCount(a), 3);
        QCOMPARE(f.pacing.stateOf(a)->silent, 4);
        QCOMPARE(f.pacing.waitLeft(a), 20000);
        QCOMPARE(f.pacing.stateOf(c)->noes, 0);
        QCOMPARE(f.pacing.stateOf(c)->silent, 1);
        QCOMPARE(f.pacing.waitLeft(c), 0);
        QCOMPARE(f.pacing.kept().last().digest, c.digest);
    }

    void forgettingAnAddressLeavesATryUnderWay()
    {
        Fixture f;
        const SignInPacing::Paces paces{1000, 1000, 3000};
        const auto trying = keyFor(QStringLiteral("a"));
        const auto idle = keyFor(QStringLiteral("b"));
        const auto elsewhere = keyFor(QStringLiteral("a"), QStringLiteral("login"), QUrl(u"https://other"_qs));
        f.pacing.wrongPassword(trying, paces);
        f.pacing.startTry(trying, paces);
        f.pacing.wrongPassword(idle, paces);
        f.pacing.wrongPassword(elsewhere, paces);
        f.pacing.forgetAddress(device);
        QVERIFY(f.pacing.stateOf(trying));
        QVERIFY(!f.pacing.stateOf(idle));
        QVERIFY(f.pacing.stateOf(elsewhere));

        const qint64 left = f.pacing.waitLeft(trying);
        f.pacing.forgetSecret(device, u"admin", u"a");
        QCOMPARE(f.pacing.stateOf(trying)->noes, 0);
        QCOMPARE(f.pacing.stateOf(trying)->silent, 0);
        QCOMPARE(f.pacing.waitLeft(trying), left);

        const auto session = keyFor(QStringLiteral("b"), QStringLiteral("session"));
        f.pacing.wrongPassword(session, paces);
        f.pacing.forgetSecret(device, u"admin", u"b");
        QVERIFY(!f.pacing.stateOf(session));
    }

    void waitersAreCalledLater()
    {
        Fixture f;
        QObject context;
        const auto key = keyFor(QStringLiteral("pw"));
        int calls = 0;
        f.pacing.callWhenDue(key, &context, 60000, [&] { ++calls; });
        QCOMPARE(calls, 0); // never from inside the call
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);

        // With a try under way: called when it ends, once.
        const SignInPacing::Paces paces{1000, 1000, 3000};
        const auto tried = f.pacing.startTry(key, paces);
        f.pacing.callWhenDue(key, &context, 60000, [&] { ++calls; });
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        f.pacing.failedToAsk(key, paces, tried);
        QCOMPARE(calls, 1);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
        f.pacing.forget(key);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 2);
    }

    void aWaiterIsCalledWhenItsTimeRunsOut()
    {
        Fixture f;
        QObject context;
        const auto key = keyFor(QStringLiteral("pw"));
        f.pacing.startTry(key, {1000, 1000, 3000});
        int calls = 0;
        f.pacing.callWhenDue(key, &context, 0, [&] { ++calls; });
        QTRY_COMPARE(calls, 1);
        f.pacing.forget(key);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

    void aWaiterWhoseContextIsGoneIsNeverCalled()
    {
        Fixture f;
        const auto key = keyFor(QStringLiteral("pw"));
        const auto tried = f.pacing.startTry(key, {1000, 1000, 3000});
        int calls = 0;
        {
            QObject context;
            f.pacing.callWhenDue(key, &context, 0, [&] { ++calls; });
        }
        f.pacing.undoTry(key, tried);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(SignInPacingTest)
#include "tst_sign_in_pacing.moc"
