// The fake PiKVM of tests/peers/kvmd/ runs and answers the device asker, over HTTP and over
// HTTPS with a pinned self-made certificate, so the driver's tests can lean on it.
#include "core/drivers/kvmd/kvmd_mjpeg.h"
#include "core/net/device_asker.h"
#include "support/kvmd_fake.h"
#include "support/test_peer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QNetworkCookie>
#include <QSslCertificate>
#include <QTest>

#include <algorithm>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::DeviceAsker;
using namespace zorv::test;

namespace {

using Ask = DeviceAsker::Ask;
using Reply = DeviceAsker::Reply;

constexpr int longEnough = 60000;

Result<Reply> askOf(DeviceAsker& asker, const Ask& ask, const QByteArray& credential = {})
{
    std::optional<Result<Reply>> got;
    asker.send(ask, credential, [&](Result<Reply> result) { got = std::move(result); });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, longEnough))
        return Error("test:no_answer", "no answer came");
    return std::move(*got);
}

Ask askFor(const QByteArray& verb, const QString& path, const QByteArray& body = {})
{
    Ask ask;
    ask.verb = verb;
    ask.path = path;
    ask.body = body;
    if (!body.isEmpty())
        ask.type = "application/x-www-form-urlencoded";
    ask.limit = 2097152;
    return ask;
}

} // namespace

class TestKvmdPeer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signsInAndChecks_data();
    void signsInAndChecks();
    void sessionsLastAsTheLoginAsked_data();
    void sessionsLastAsTheLoginAsked();
    void streamsPictures();
    void snapshotsFollowTheScreen_data();
    void snapshotsFollowTheScreen();
};

void TestKvmdPeer::signsInAndChecks_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("http") << QString();
    QTest::newRow("https") << QStringLiteral("self-plain");
}

void TestKvmdPeer::signsInAndChecks()
{
    QFETCH(QString, certificate);
    QStringList arguments;
    DeviceAsker::Where where;
    if (certificate.isEmpty()) {
        where.address.setScheme(QStringLiteral("http"));
    } else {
        QVERIFY(!certificateFolder().isEmpty());
        arguments << QStringLiteral("--cert") << certificatePath(certificate + u".pem") << QStringLiteral("--key")
                  << certificatePath(certificate + u".key");
        where.address.setScheme(QStringLiteral("https"));
        where.pinned = true;
        where.pin = QSslCertificate::fromPath(certificatePath(certificate + u".pem"))
                        .value(0)
                        .digest(QCryptographicHash::Sha256);
    }
    TestPeer peer;
    QVERIFY2(peer.start(QStringLiteral("kvmd/kvmd_peer.py"), arguments), qPrintable(peer.trouble()));
    where.address = peer.url(where.address.scheme());
    DeviceAsker asker(where, {10000, 20000, 10000}, QByteArray("auth_token"));

    const auto before = askOf(asker, askFor("GET", QStringLiteral("/api/auth/check")));
    QVERIFY2(before.ok(), qPrintable(before.ok() ? QString() : before.error().messageText()));
    QCOMPARE(before->status, 401);

    const auto refused = askOf(asker, askFor("POST", QStringLiteral("/api/auth/login"), "user=admin&passwd=nope"));
    QVERIFY(refused.ok());
    QCOMPARE(refused->status, 403);

    const auto login = askOf(asker, askFor("POST", QStringLiteral("/api/auth/login"), "user=admin&passwd=test"));
    QVERIFY(login.ok());
    QCOMPARE(login->status, 200);
    // kvmd 4.x gives the token only as the cookie, 64 hex digits; the answer's result is empty.
    QCOMPARE(QJsonDocument::fromJson(login->body).object().value("result").toObject(), QJsonObject());
    QByteArray token;
    for (const QNetworkCookie& c : login->cookies) {
        if (c.name() == "auth_token")
            token = c.value();
    }
    QCOMPARE(token.size(), 64);

    const auto checked = askOf(asker, askFor("GET", QStringLiteral("/api/auth/check")), token);
    QVERIFY(checked.ok());
    QCOMPARE(checked->status, 200);
    QCOMPARE(QJsonDocument::fromJson(checked->body).object().value("ok").toBool(), true);
}

void TestKvmdPeer::sessionsLastAsTheLoginAsked_data()
{
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<QByteArray>("field"); // what the login's form adds to user and passwd
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("seconds"); // how long the session lasts; 0: it does not end

    // kvmd 4.53 and later (the fake answers as 4.197): the form's "expire", read as a whole
    // number of 0 or more, before the password.
    QTest::newRow("none asked") << QStringList() << QByteArray() << 200 << 0;
    QTest::newRow("0: no end") << QStringList() << QByteArray("&expire=0") << 200 << 0;
    QTest::newRow("a minute") << QStringList() << QByteArray("&expire=60") << 200 << 60;
    QTest::newRow("a day") << QStringList() << QByteArray("&expire=86400") << 200 << 86400;
    QTest::newRow("hex") << QStringList() << QByteArray("&expire=0x3c") << 200 << 60;
    QTest::newRow("blanks around it") << QStringList() << QByteArray("&expire=%2060%20") << 200 << 60;
    QTest::newRow("below 0") << QStringList() << QByteArray("&expire=-1") << 400 << 0;
    QTest::newRow("no number") << QStringList() << QByteArray("&expire=soon") << 400 << 0;
    QTest::newRow("empty") << QStringList() << QByteArray("&expire=") << 400 << 0;
    // The Comet's kvmd (3.x) reads no such field.
    QTest::newRow("comet") << kvmdComet << QByteArray("&expire=60") << 200 << 0;
    QTest::newRow("comet, no number") << kvmdComet << QByteArray("&expire=soon") << 200 << 0;
}

// A session ends after the seconds its login asked for, on the device's clock, and its token is
// refused from then on, as kvmd refuses one it no longer knows.
void TestKvmdPeer::sessionsLastAsTheLoginAsked()
{
    QFETCH(QStringList, mode);
    QFETCH(QByteArray, field);
    QFETCH(int, status);
    QFETCH(int, seconds);
    KvmdFake fake;
    QVERIFY2(fake.start({}, mode), qPrintable(fake.trouble()));
    DeviceAsker asker({fake.url(), false, {}}, {10000, 20000, 10000}, QByteArray("auth_token"));
    const auto login = askOf(asker, askFor("POST", QStringLiteral("/api/auth/login"), "user=admin&passwd=test" + field));
    QVERIFY(login.ok());
    QCOMPARE(login->status, status);
    const QJsonArray sessions = fake.read(QStringLiteral("/fake/sessions")).value("sessions").toArray();
    if (status != 200) {
        QVERIFY(sessions.isEmpty());
        return;
    }
    QByteArray token;
    for (const QNetworkCookie& c : login->cookies) {
        if (c.name() == "auth_token")
            token = c.value();
    }
    QVERIFY(!token.isEmpty());
    QCOMPARE(sessions.size(), 1);
    const QJsonObject session = sessions.at(0).toObject();
    if (seconds == 0)
        QVERIFY(session.value("left").isNull());
    else
        QVERIFY2(session.value("left").toInt() >= seconds - 1 && session.value("left").toInt() <= seconds,
                 qPrintable(QString::number(session.value("left").toInt())));

    const auto checked = [&] {
        const auto check = askOf(asker, askFor("GET", QStringLiteral("/api/auth/check")), token);
        return check.ok() ? check->status : 0;
    };
    QCOMPARE(checked(), 200);
    // Two seconds short of its end, then past it (the device counts whole seconds).
    const int before = seconds == 0 ? 100000 : seconds - 2;
    QVERIFY(fake.tell(QStringLiteral("/fake/clock"), {{"ahead", before}}));
    QCOMPARE(checked(), 200);
    QVERIFY(fake.tell(QStringLiteral("/fake/clock"), {{"ahead", 2}}));
    QCOMPARE(checked(), seconds == 0 ? 200 : 403);
    QCOMPARE(fake.read(QStringLiteral("/fake/sessions")).value("sessions").toArray().size(), seconds == 0 ? 1 : 0);
}

void TestKvmdPeer::streamsPictures()
{
    TestPeer peer;
    QVERIFY2(peer.start(QStringLiteral("kvmd/kvmd_peer.py")), qPrintable(peer.trouble()));
    DeviceAsker asker({peer.url(QStringLiteral("http")), false, {}}, {10000, 20000, 10000}, QByteArray("auth_token"));
    const auto login = askOf(asker, askFor("POST", QStringLiteral("/api/auth/login"), "user=admin&passwd=test"));
    QVERIFY(login.ok());
    const QByteArray token = login->cookies.value(0).value();

    Ask stream = askFor("GET", QStringLiteral("/streamer/stream"));
    stream.query.addQueryItem(QStringLiteral("count"), QStringLiteral("4"));
    stream.wantAsSent = {"content-type"};
    const auto answer = askOf(asker, stream, token);
    QVERIFY(answer.ok());
    QCOMPARE(answer->status, 200);
    const auto boundary = zorv::core::kvmd::boundaryOf(answer->asSent.value("content-type"));
    QVERIFY(boundary);

    zorv::core::kvmd::PictureParts parts(*boundary);
    QList<QByteArray> pictures;
    qsizetype at = 0;
    while (parts.problem() == zorv::core::kvmd::PictureParts::Problem::none && at < answer->body.size()) {
        at += parts.feed(answer->body.constData() + at, answer->body.size() - at);
        if (auto picture = parts.takePicture())
            pictures.append(*picture);
    }
    QCOMPARE(parts.problem(), zorv::core::kvmd::PictureParts::Problem::ended);
    QCOMPARE(pictures.size(), 4);
    for (const QByteArray& picture : pictures)
        QVERIFY(picture.startsWith("\xff\xd8") && picture.endsWith("\xff\xd9"));
}

void TestKvmdPeer::snapshotsFollowTheScreen_data()
{
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<bool>("moves");
    QTest::newRow("a screen that changes") << QStringList() << true;
    QTest::newRow("a still screen") << kvmdStill << false;
}

// A real kvmd's snapshot is the picture its streamer has now: a wall's card moves with the
// machine's screen, as its stream does.
void TestKvmdPeer::snapshotsFollowTheScreen()
{
    QFETCH(QStringList, mode);
    QFETCH(bool, moves);
    KvmdFake fake;
    QVERIFY2(fake.start({}, mode), qPrintable(fake.trouble()));
    DeviceAsker asker({fake.url(), false, {}}, {10000, 20000, 10000}, QByteArray("auth_token"));
    const QByteArray token = fake.signIn();
    QVERIFY(!token.isEmpty());
    // The fake's screen shows each picture for 20 ms: asked on and on, a changing one shows
    // another picture soon.
    QSet<QByteArray> pictures;
    for (int i = 0; i < (moves ? 400 : 40) && pictures.size() < 2; ++i) {
        const auto answer = askOf(asker, askFor("GET", QStringLiteral("/api/streamer/snapshot")), token);
        QVERIFY(answer.ok() && answer->status == 200);
        pictures.insert(answer->body);
    }
    QCOMPARE(pictures.size() > 1, moves);
}

QTEST_GUILESS_MAIN(TestKvmdPeer)
#include "tst_kvmd_peer.moc"
