// The JetKVM device against the fake JetKVM: which JetKVM answers, the sign-in and its pacing,
// and the signalling line's road with the session refused, not set up or without a password.
#include "core/net/device_line.h"
#include "support/jetkvm_rig.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSignalSpy>

using zorv::base::Result;
using zorv::core::DeviceLine;
using zorv::core::JetKvmDevice;
using zorv::core::JetKvmDeviceProbe;
using zorv::core::Status;
using namespace zorv::test;

namespace {

Result<QByteArray> tokenOf(JetKvmDevice& device)
{
    return answerTo<QByteArray>([&](auto answer) { device.withToken(answer); });
}

// The signalling line, closed again at once; true when one came.
Result<bool> lineOf(JetKvmDevice& device)
{
    const Result<DeviceLine*> line = answerTo<DeviceLine*>([&](auto answer) { device.lineForConnection(answer); });
    if (!line.ok())
        return line.error();
    line.value()->close();
    line.value()->deleteLater();
    return true;
}

const QString ours = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");

// "jetkvm:" and the first 32 hexadecimal digits of the SHA-256 of the id's UTF-8.
QString numberOf(const QString& id)
{
    return QStringLiteral("jetkvm:")
        + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString notSetUpWords()
{
    return QStringLiteral("This JetKVM has not been set up yet. Open its own page once and choose how it is signed in "
                          "to; then it can be added here.");
}

} // namespace

class TestJetKvmSignIn : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void oneSignInServesEveryAsker();
    void wrongPasswordIsPaced();
    void tooManyHoldsForRetryAfter_data();
    void tooManyHoldsForRetryAfter();
    void signInWithoutAToken_data();
    void signInWithoutAToken();
    void notSetUp();
    void jetKvmWithoutAPassword();
    void passwordAskedAndNoneSaved_data();
    void passwordAskedAndNoneSaved();
    void identifyTellsWhichAndItsVersion();
    void anotherMachineAnswers_data();
    void anotherMachineAnswers();
    void lineRefused_data();
    void lineRefused();
    void sessionEndedIsSignedInAnew();
    void pageAndProgramSignInByTurns();
    void cardTellsTheSignInsOutcome_data();
    void cardTellsTheSignInsOutcome();
    void numbersOfDeviceIds_data();
    void numbersOfDeviceIds();
    void aCardSavedBeforeKeepsItsJetKvm_data();
    void aCardSavedBeforeKeepsItsJetKvm();
};

void TestJetKvmSignIn::oneSignInServesEveryAsker()
{
    const auto device = rig.device();
    const int before = rig.count(QStringLiteral("POST /auth/login-local"));
    QList<QByteArray> tokens;
    for (int i = 0; i < 5; ++i)
        device->withToken([&](Result<QByteArray> got) { tokens.append(got.ok() ? got.value() : QByteArray("-")); });
    QVERIFY(QTest::qWaitFor([&] { return tokens.size() == 5; }, 60000));
    QVERIFY(!tokens.first().isEmpty() && tokens.first() != "-");
    QCOMPARE(tokens.count(tokens.first()), 5);
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), before + 1);
    // Over plain HTTP the JetKVM was first asked whether it wants a password at all.
    const QStringList seen = rig.seen();
    QCOMPARE(seen.at(seen.lastIndexOf(QStringLiteral("POST /auth/login-local")) - 1), QStringLiteral("GET /device"));
}

void TestJetKvmSignIn::wrongPasswordIsPaced()
{
    const auto device = rig.device(QStringLiteral("not the password"));
    const int before = rig.count(QStringLiteral("POST /auth/login-local"));
    const Result<QByteArray> first = tokenOf(*device);
    QCOMPARE(codeOf(first), QStringLiteral("auth_failed"));
    QCOMPARE(messageOf(first), QStringLiteral("Login rejected - check the password"));

    // While the wait lasts nothing is sent, from this device object or a new one.
    rig.clock += rig.paces.wrongPasswordWait / 2;
    QCOMPARE(messageOf(tokenOf(*device)), QStringLiteral("Login rejected - check the password"));
    QCOMPARE(codeOf(tokenOf(*rig.device(QStringLiteral("not the password")))), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), before + 1);

    rig.clock += rig.paces.wrongPasswordWait;
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), before + 2);
}

void TestJetKvmSignIn::tooManyHoldsForRetryAfter_data()
{
    QTest::addColumn<QJsonValue>("retryAfter");
    QTest::addColumn<qint64>("held");
    QTest::newRow("two minutes") << QJsonValue(QStringLiteral("120")) << qint64(120000);
    QTest::newRow("less than the wrong-password base") << QJsonValue(QStringLiteral("5")) << qint64(60000);
    QTest::newRow("no header") << QJsonValue() << qint64(60000);
    QTest::newRow("beyond the cap") << QJsonValue(QStringLiteral("99999")) << qint64(3600000);
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("soon")) << qint64(60000);
}

void TestJetKvmSignIn::tooManyHoldsForRetryAfter()
{
    QFETCH(QJsonValue, retryAfter);
    QFETCH(qint64, held);
    QVERIFY(rig.set({{"login", "too_many"}, {"retry_after", retryAfter}}));
    const auto device = rig.device();
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("auth_failed"));
    QCOMPARE(messageOf(got),
             QStringLiteral("The JetKVM is refusing logins after too many wrong passwords - try again later"));
    QCOMPARE(rig.pacingWait(*device), held);
    // The same refusal while the hold lasts, without asking.
    const int before = rig.count(QStringLiteral("POST /auth/login-local"));
    QCOMPARE(messageOf(tokenOf(*device)), messageOf(got));
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), before);
}

void TestJetKvmSignIn::signInWithoutAToken_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("two cookies") << QStringLiteral("two_cookies");
    QTest::newRow("no cookie") << QStringLiteral("no_cookie");
}

void TestJetKvmSignIn::signInWithoutAToken()
{
    QFETCH(QString, login);
    QVERIFY(rig.set({{"login", login}}));
    const auto device = rig.device();
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("no_sign_in"));
    QVERIFY2(messageOf(got).contains(QStringLiteral("(Login failed (HTTP 200))")), qPrintable(messageOf(got)));
    QVERIFY(rig.pacingWait(*device) > 0); // a try without a verdict waits its retry base
    QVERIFY(JetKvmDeviceProbe::token(*device).isEmpty());
}

void TestJetKvmSignIn::notSetUp()
{
    QVERIFY(rig.set({{"set_up", false}}));
    const auto device = rig.device();
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("not_set_up"));
    QCOMPARE(messageOf(got), QStringLiteral("This JetKVM has not been set up yet. Open its own page once and choose how "
                                            "it is signed in to; then it can be added here."));
    // Asked again while the wrong-password wait lasts, the same words come back unasked.
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("not_set_up"));
}

void TestJetKvmSignIn::jetKvmWithoutAPassword()
{
    QVERIFY(rig.set({{"no_password", true}}));
    // A card with a saved password: over plain HTTP the JetKVM names itself on "/device" without
    // a session, so the password is never sent.
    const auto device = rig.device(QStringLiteral("test"), ours);
    const Result<QByteArray> got = tokenOf(*device);
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QVERIFY(got.value().isEmpty());
    QVERIFY(JetKvmDeviceProbe::noPassword(*device));
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 0);
    const Result<bool> line = lineOf(*device);
    QVERIFY2(line.ok(), qPrintable(messageOf(line)));
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("lines").toInt(), 1);
}

void TestJetKvmSignIn::passwordAskedAndNoneSaved_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("card without a number") << QString() << QStringLiteral("This JetKVM asks for a password and none is saved");
    QTest::newRow("card with a number") << ours
        << QStringLiteral("The JetKVM at this address asks for a password now, and this card has none saved: it may be "
                          "another JetKVM than the one this card was added for, which had none. Type its password only "
                          "if it is this card's JetKVM.");
}

void TestJetKvmSignIn::passwordAskedAndNoneSaved()
{
    QFETCH(QString, number);
    QFETCH(QString, message);
    const auto device = rig.device(QString(), number);
    const Result<bool> got = lineOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("no_password"));
    QCOMPARE(messageOf(got), message);
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 0);
}

void TestJetKvmSignIn::identifyTellsWhichAndItsVersion()
{
    const auto device = rig.device();
    QSignalSpy known(device.get(), &JetKvmDevice::knownAs);
    const Result<JetKvmDevice::Identity> said =
        answerTo<JetKvmDevice::Identity>([&](auto answer) { device->identify(answer); });
    QVERIFY2(said.ok(), qPrintable(messageOf(said)));
    QCOMPARE(said.value().model, QStringLiteral("JetKVM"));
    QCOMPARE(said.value().version, QStringLiteral("0.4.8"));
    QCOMPARE(said.value().number, std::optional<QString>(ours));
    QVERIFY(QTest::qWaitFor([&] { return known.size() == 1; }, 10000));
    QCOMPARE(known.first().at(1).toString(), QString());
    QCOMPARE(known.first().at(2).toString(), ours);
    QCOMPARE(device->status().about.version, QString()); // the card's status comes from its looks

    // Asked again, the number is the card's already: no second knownAs.
    QVERIFY(answerTo<JetKvmDevice::Identity>([&](auto answer) { device->identify(answer); }).ok());
    QTest::qWait(50);
    QCOMPARE(known.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return rig.read(QStringLiteral("/fake/signalling")).value("open").toInt() == 0; },
                            10000));
}

void TestJetKvmSignIn::anotherMachineAnswers_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("start");
    QTest::newRow("another number") << QJsonObject{{"device_id", "ffeeddccbbaa0099"}}
                                    << QStringLiteral("Another JetKVM answers at this address: it gives another number");
    QTest::newRow("no number") << QJsonObject{{"device", 404}}
                               << QStringLiteral("The JetKVM at this address does not say which it is, and the JetKVM "
                                                 "this card was added for did.");
}

void TestJetKvmSignIn::anotherMachineAnswers()
{
    QFETCH(QJsonObject, told);
    QFETCH(QString, start);
    QVERIFY(rig.set(told));
    const auto device = rig.device(QStringLiteral("test"), ours);
    const Result<bool> got = lineOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("another_machine"));
    QVERIFY2(messageOf(got).startsWith(start), qPrintable(messageOf(got)));
    QVERIFY(messageOf(got).contains(QStringLiteral("Nothing is done to it: no key, no power button")));
    QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("lines").toInt(), 0);

    // The card's own JetKVM back: the line opens again.
    QVERIFY(rig.set({{"device_id", "jetkvm-a1b2c3d4e5f60718"}, {"device", 200}}));
    QVERIFY(lineOf(*device).ok());
}

void TestJetKvmSignIn::lineRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("403") << 403 << QStringLiteral("bad_response") << QStringLiteral("The JetKVM refused (HTTP 403)");
    QTest::newRow("500") << 500 << QStringLiteral("bad_response") << QStringLiteral("The JetKVM refused");
    QTest::newRow("401 twice") << 401 << QStringLiteral("auth_failed")
                               << QStringLiteral("The JetKVM keeps rejecting the session");
}

void TestJetKvmSignIn::lineRefused()
{
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QVERIFY(rig.set({{"line", status}}));
    const auto device = rig.device();
    const Result<bool> got = lineOf(*device);
    QCOMPARE(codeOf(got), code);
    QCOMPARE(messageOf(got), message);
    // A refused session is signed in anew once before the road gives up.
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), status == 401 ? 2 : 1);
}

void TestJetKvmSignIn::sessionEndedIsSignedInAnew()
{
    const auto device = rig.device();
    QVERIFY(lineOf(*device).ok());
    const QByteArray first = JetKvmDeviceProbe::token(*device);
    QVERIFY(rig.set({{"expire", true}}));
    // Nobody acted: the session that ended is not taken back by itself.
    QCOMPARE(codeOf(lineOf(*device)), QStringLiteral("session_taken"));
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 1);
    device->takeSessionBack();
    QVERIFY(lineOf(*device).ok());
    QVERIFY(JetKvmDeviceProbe::token(*device) != first);
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 2);
}

void TestJetKvmSignIn::pageAndProgramSignInByTurns()
{
    const auto device = rig.device();
    QVERIFY(lineOf(*device).ok());
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 1);
    const QByteArray page = QByteArrayLiteral("{\"password\":\"test\"}");
    // The JetKVM's own page signs in, by turns with the card's looks and pictures, which nobody
    // asked for: the program never signs the page out.
    for (int turn = 0; turn < 3; ++turn) {
        QVERIFY(rig.post(QStringLiteral("/auth/login-local"), page).contains("Login successful"));
        for (int look = 0; look < 2; ++look) {
            QCOMPARE(codeOf(lineOf(*device)), QStringLiteral("session_taken"));
            const Status status = lookedAt(*device);
            QCOMPARE(status.state, QStringLiteral("busy"));
            QCOMPARE(status.error.code, QStringLiteral("session_taken"));
            QCOMPARE(status.error.message, JetKvmDevice::sessionTakenError().messageText());
        }
        // Nor does a device made again for the same JetKVM.
        QCOMPARE(codeOf(lineOf(*rig.device())), QStringLiteral("session_taken"));
    }
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 1 + 3);
    // Somebody acts on it from here: the program signs in anew, once.
    device->takeSessionBack();
    QVERIFY(lineOf(*device).ok());
    QCOMPARE(rig.count(QStringLiteral("POST /auth/login-local")), 1 + 3 + 1);
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
}

void TestJetKvmSignIn::cardTellsTheSignInsOutcome_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString tooMuch = QStringLiteral("The device sent far more data than this program accepts");
    const QString noSignIn = QStringLiteral("The device does not sign Zorv in (%1). It is asked again shortly.");
    QTest::newRow("wrong password") << "not the password" << QJsonObject() << "auth" << "auth_failed"
                                    << "Login rejected - check the password";
    QTest::newRow("too many") << "test" << QJsonObject{{"login", "too_many"}} << "auth" << "auth_failed"
        << "The JetKVM is refusing logins after too many wrong passwords - try again later";
    QTest::newRow("not set up") << "test" << QJsonObject{{"set_up", false}} << "error" << "not_set_up"
                                << notSetUpWords();
    QTest::newRow("endless sign-in") << "test" << QJsonObject{{"login", "endless"}} << "error" << "no_sign_in"
                                     << noSignIn.arg(tooMuch);
    QTest::newRow("huge sign-in") << "test" << QJsonObject{{"login", "huge"}} << "error" << "no_sign_in"
                                  << noSignIn.arg(tooMuch);
    QTest::newRow("sign-in without a cookie") << "test" << QJsonObject{{"login", "no_cookie"}} << "error"
                                              << "no_sign_in" << noSignIn.arg(QStringLiteral("Login failed (HTTP 200)"));
    QTest::newRow("sign-in redirected") << "test" << QJsonObject{{"login", "redirect"}} << "error" << "no_sign_in"
                                        << noSignIn.arg(QStringLiteral("Login failed (HTTP 302)"));
    QTest::newRow("silent sign-in") << "test" << QJsonObject{{"login", "silent"}} << "error" << "no_sign_in"
                                    << noSignIn.arg(QStringLiteral("Device did not respond in time"));
    QTest::newRow("endless /device") << "test" << QJsonObject{{"device", "endless"}} << "error" << "dropped"
                                     << tooMuch;
    QTest::newRow("/device answers 500") << "test" << QJsonObject{{"device", 500}} << "error" << "bad_response"
                                         << "The JetKVM did not say which it is (HTTP 500)";
}

void TestJetKvmSignIn::cardTellsTheSignInsOutcome()
{
    QFETCH(QString, password);
    QFETCH(QJsonObject, told);
    QFETCH(QString, state);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QVERIFY(rig.set(told));
    // A silent JetKVM is given up after the transfer time, short for that row alone: on a loaded
    // machine an endless answer can pause that long, and must still end at its limit.
    const auto restore = qScopeGuard([this, was = rig.paces] { rig.paces = was; });
    if (told.value(QStringLiteral("login")) == QStringLiteral("silent"))
        rig.paces.wait = 400;
    // The card knows which JetKVM it was added for, so a "/device" that does not say is an error.
    const auto device = rig.device(password, ours);
    QCOMPARE(codeOf(lineOf(*device)), code);
    const Status status = lookedAt(*device);
    QCOMPARE(status.state, state);
    QCOMPARE(status.error.code, code);
    QCOMPARE(status.error.message, message);
    QVERIFY(!status.media_offered);
}

void TestJetKvmSignIn::numbersOfDeviceIds_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QString>("number");
    QTest::newRow("the fake's own") << QJsonValue("jetkvm-a1b2c3d4e5f60718") << ours;
    // A serial of hexadecimal digits, as the firmware reads it from the processor, is hashed too.
    QTest::newRow("a serial") << QJsonValue("A1B2C3D4E5F60718") << numberOf(QStringLiteral("A1B2C3D4E5F60718"));
    QTest::newRow("eight code points, four different") << QJsonValue("abcdabcd") << numberOf(QStringLiteral("abcdabcd"));
    QTest::newRow("beyond the Basic Plane") << QJsonValue(QString::fromUtf8("\U0001F600\U0001F601\U0001F602\U0001F603xxxx"))
                                          << numberOf(QString::fromUtf8("\U0001F600\U0001F601\U0001F602\U0001F603xxxx"));
    QTest::newRow("sixty-four code points") << QJsonValue(QString(60, u'a') + "bcde")
                                           << numberOf(QString(60, u'a') + "bcde");
    QTest::newRow("seven code points") << QJsonValue("abcdabc") << QString();
    QTest::newRow("one letter eight times") << QJsonValue("aaaaaaaa") << QString();
    QTest::newRow("three different") << QJsonValue("abcabcabc") << QString();
    QTest::newRow("sixty-five code points") << QJsonValue(QString(61, u'a') + "bcde") << QString();
    QTest::newRow("a number") << QJsonValue(qint64(12345678901)) << QString();
}

void TestJetKvmSignIn::numbersOfDeviceIds()
{
    QFETCH(QJsonValue, id);
    QFETCH(QString, number);
    QVERIFY(rig.set({{"device_id", id}}));
    const auto device = rig.device();
    QVERIFY(lineOf(*device).ok());
    QCOMPARE(JetKvmDeviceProbe::number(*device), number);
}

void TestJetKvmSignIn::aCardSavedBeforeKeepsItsJetKvm_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("kept"); // the number the card holds after; empty: today's form
    const QString serial = QStringLiteral("a1b2c3d4e5f60718");
    QTest::newRow("a serial, saved as it was") << serial << QStringLiteral("jetkvm:a1b2c3d4e5f60718") << QString();
    QTest::newRow("another id, saved as its whole digest")
        << QStringLiteral("jetkvm-a1b2c3d4e5f60718")
        << QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4eedb35afe0dfe2e31b2050290ef68603a") << QString();
    // Too few different characters give no number today: the card keeps the one it was saved with.
    QTest::newRow("a serial that gives no number today")
        << QStringLiteral("0000000000000001") << QStringLiteral("jetkvm:0000000000000001")
        << QStringLiteral("jetkvm:0000000000000001");
}

void TestJetKvmSignIn::aCardSavedBeforeKeepsItsJetKvm()
{
    QFETCH(QString, id);
    QFETCH(QString, saved);
    QFETCH(QString, kept);
    QVERIFY(rig.set({{"device_id", id}}));
    const auto device = rig.device(QStringLiteral("test"), saved);
    QSignalSpy known(device.get(), &JetKvmDevice::knownAs);
    QVERIFY(lineOf(*device).ok());
    if (!kept.isEmpty()) {
        // The same JetKVM, asked again: still let in, and nothing for the wall to save anew.
        QVERIFY(lineOf(*device).ok());
        QCoreApplication::processEvents();
        QCOMPARE(JetKvmDeviceProbe::number(*device), kept);
        QVERIFY(known.isEmpty());
    } else {
        // The same JetKVM: the card takes the number's form of today, and the wall is told to save it.
        QCOMPARE(JetKvmDeviceProbe::number(*device), numberOf(id));
        QVERIFY(known.wait(5000) || known.size() == 1);
        QCOMPARE(known.size(), 1);
        QCOMPARE(known.at(0).at(1).toString(), saved);
        QCOMPARE(known.at(0).at(2).toString(), numberOf(id));
    }
    // Another JetKVM at the address is still told apart.
    QVERIFY(rig.set({{"device_id", "0f1e2d3c4b5a6978"}}));
    const Result<bool> other = lineOf(*device);
    QCOMPARE(codeOf(other), QStringLiteral("another_machine"));
    QVERIFY(messageOf(other).startsWith(QStringLiteral("Another JetKVM answers at this address")));
}

QTEST_GUILESS_MAIN(TestJetKvmSignIn)
#include "tst_jetkvm_sign_in.moc"
