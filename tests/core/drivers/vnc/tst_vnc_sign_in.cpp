#include "core/drivers/vnc/vnc_sign_in.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"

#include <QTest>

using zorv::core::SignInPacing;
using zorv::core::VncPace;
using zorv::core::VncSignIn;

namespace {

const QString address = QStringLiteral("vnc://127.0.0.1:5901");

std::string refusalCode(const VncSignIn& signIn)
{
    const auto refused = signIn.refusal();
    return refused ? refused->code : std::string();
}

} // namespace

class TestVncSignIn : public QObject {
    Q_OBJECT

    qint64 now = 0;
    VncPace pace;

private Q_SLOTS:
    void init()
    {
        now = 1000000;
        pace = VncPace();
        pace.pacing = std::make_shared<SignInPacing>(64, [this] { return now; });
    }

    // Without a password nothing is paced and nothing is counted.
    void aServerWithoutPasswordIsNotPaced()
    {
        VncSignIn signIn(address, QString(), pace);
        QVERIFY(!signIn.hasPassword());
        QVERIFY(signIn.beforePassword().ok());
        QVERIFY(pace.pacing->kept().isEmpty());
        QCOMPARE(signIn.sessionEnded(QStringLiteral("auth_failed")).wait, 0);
        QVERIFY(!signIn.refusal());
    }

    // The caller's password is copied, not taken.
    void thePasswordIsCopied()
    {
        const QString typed = QStringLiteral("pw");
        VncSignIn signIn(address, typed, pace);
        QCOMPARE(typed, QStringLiteral("pw"));
        QCOMPARE(signIn.passwordCopy().view(), QStringView(u"pw"));
    }

    // A try under way keeps every other sign-in with that password back until its verdict,
    // for as long as the line's opening and the handshake may take, though the pace names no
    // try time of its own; a finished handshake forgets the counts.
    void oneTryAtATime()
    {
        QCOMPARE(pace.signInFloor, 0);
        VncSignIn first(address, QStringLiteral("pw"), pace);
        VncSignIn second(address, QStringLiteral("pw"), pace);
        VncSignIn other(address, QStringLiteral("other"), pace);
        QVERIFY(first.beforePassword().ok());
        now += pace.console.lineOpening + pace.console.handshakeTimeout - 1;
        QCOMPARE(refusalCode(second), std::string("no_stream"));
        QCOMPARE(second.refusal()->messageText(),
            QStringLiteral("Waiting for another sign-in to the VNC server to be answered"));
        QCOMPARE(second.beforePassword().error().code, std::string("no_stream"));
        QVERIFY(!other.refusal());

        first.handshakeOver();
        QVERIFY(!second.refusal());
        QVERIFY(pace.pacing->kept().isEmpty());
    }

    void howATryEndsPacesTheNext_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("wayGiven");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("answered");
        QTest::newRow("wrong password") << "auth_failed" << true << qint64(60000) << "auth_failed" << true;
        QTest::newRow("wrong password, no way handed") << "auth_failed" << false << qint64(60000) << "auth_failed"
                                                       << false;
        QTest::newRow("no verdict") << "timeout" << true << qint64(10000) << "timeout" << false;
        QTest::newRow("dropped before the verdict") << "dropped" << true << qint64(10000) << "timeout" << false;
        QTest::newRow("no password asked of a way in") << "no_password" << true << qint64(10000) << "timeout"
                                                       << true;
    }
    void howATryEndsPacesTheNext()
    {
        QFETCH(QString, code);
        QFETCH(bool, wayGiven);
        QFETCH(qint64, wait);
        QFETCH(QString, refusal);
        QFETCH(bool, answered);
        VncSignIn signIn(address, QStringLiteral("pw"), pace);
        signIn.wayAsked();
        if (wayGiven)
            signIn.wayGiven();
        QVERIFY(signIn.beforePassword().ok());
        const VncSignIn::Ended ended = signIn.sessionEnded(code);
        QCOMPARE(ended.wait, wait);
        QCOMPARE(ended.answered, answered);

        // Until the wait is over the password is not sent again, by this device or another.
        VncSignIn again(address, QStringLiteral("pw"), pace);
        QCOMPARE(QString::fromStdString(refusalCode(again)), refusal);
        QCOMPARE(QString::fromStdString(again.beforePassword().error().code), refusal);
        QCOMPARE(again.refusal()->messageText(),
            refusal == u"auth_failed" ? QStringLiteral("Login rejected - check the username and password")
                                      : QStringLiteral("The VNC server did not answer its password: it is asked "
                                                       "again later"));
        now += wait;
        QVERIFY(!again.refusal());
    }

    // Each wrong password in a row waits longer; the wait is never shorter than what is left.
    void wrongPasswordsWaitLonger()
    {
        VncSignIn signIn(address, QStringLiteral("pw"), pace);
        QList<qint64> waits;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(signIn.beforePassword().ok());
            waits.append(signIn.sessionEnded(QStringLiteral("auth_failed")).wait);
            now += waits.last();
        }
        QCOMPARE(waits, (QList<qint64>{60000, 300000, 900000, 3600000}));
        QCOMPARE(pace.pacing->wrongCount(SignInPacing::keyOf(u"login", QUrl(address), u"", u"pw")), 4);

        VncSignIn::forget(address, QStringLiteral("pw"), pace);
        QCOMPARE(pace.pacing->wrongCount(SignInPacing::keyOf(u"login", QUrl(address), u"", u"pw")), 0);
    }
};

QTEST_GUILESS_MAIN(TestVncSignIn)
#include "tst_vnc_sign_in.moc"
