#include "core/bmc/server_screen.h"
#include "core/rfb/packed_picture_read.h"

#include "aspeed/aspeed_encoder.h"
#include "support/held_pool.h"
#include "support/held_thread.h"
#include "support/test_peer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::bmc::aspeed::FrameHead;
using zorv::bmc::aspeed::Picture;
using zorv::bmc::aspeed::Rect;
using zorv::core::KeysDown;
using zorv::core::ServerScreen;
using zorv::test::AspeedEncoder;

namespace {

QJsonObject send(int type, int status = 0, const QByteArray& body = {})
{
    return {{"send", QJsonObject{{"type", type}, {"status", status}, {"body", QString::fromLatin1(body.toHex())}}}};
}

FrameHead headOf(int width, int height)
{
    return AspeedEncoder::headOf(width, height, false, 7, 7);
}

AspeedEncoder::Rgb stripes(int width, int height)
{
    AspeedEncoder::Rgb picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixels.data() + (std::size_t(y) * width + x) * 3;
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 4);
            p[2] = 128;
        }
    return picture;
}

// A fake controller on loopback over TLS, a screen that asks it for a way in, and a clock the
// test moves by hand.
class Rig {
public:
    Rig()
    {
        limits.watchInterval = 10;
        limits.typingHold = 1;
        limits.combinationHold = 2;
    }
    // A session being given back outlives its screen until its line is gone: wait for that,
    // so that no test's line closes into the next one.
    ~Rig()
    {
        if (screen)
            screen->leave();
        delete screen;
        QTRY_COMPARE_WITH_TIMEOUT(*givenBackCount, asked, 10000);
    }

    bool start(const QJsonArray& lines)
    {
        plan(lines);
        const QString pem = zorv::test::certificatePath(QStringLiteral("self-plain.pem"));
        pin = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
        if (!peer.start(QStringLiteral("bmc/bmc_console_peer.py"),
                QStringList{QStringLiteral("--plan"), folder.filePath("plan.json"), QStringLiteral("--record"),
                    folder.filePath("record.jsonl"), QStringLiteral("--cert"), pem, QStringLiteral("--key"),
                    zorv::test::certificatePath(QStringLiteral("self-plain.key"))}
                    + peerOptions))
            return false;
        screen = new ServerScreen(
            [this](ServerScreen::Reply reply, ServerScreen::MayStillUse) {
                ++asked;
                ServerScreen::WayIn way;
                way.address = peer.url(QStringLiteral("https"));
                way.knownByCertificate = true;
                way.certificate = pin;
                way.cookie = "SESSION=abc";
                way.pass = pass;
                way.clientIp = "10.1.2.3";
                way.serverIp = "127.0.0.1";
                way.session = "kvm-session-1";
                way.givenBack = [count = givenBackCount] { ++*count; };
                reply(std::move(way));
            },
            [this](const Picture& picture, std::span<const Rect> rects) {
                ++pictures;
                lastPicture = picture;
                lastRects.assign(rects.begin(), rects.end());
            },
            limits);
        screen->useClock([this] {
            ++clockReads;
            return clock;
        });
        connect();
        return true;
    }

    void plan(const QJsonArray& lines)
    {
        QFile file(folder.filePath("plan.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(QJsonObject{{"lines", lines}}).toJson());
    }

    // Frames made by the test encoder, as a file the fake sends.
    QString framesFile(const QString& name, const std::vector<std::vector<std::uint8_t>>& messages)
    {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const auto& m : messages)
            file.write(reinterpret_cast<const char*>(m.data()), qint64(m.size()));
        return file.fileName();
    }

    QList<QJsonObject> records() const
    {
        QList<QJsonObject> all;
        QFile file(folder.filePath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                all.append(QJsonDocument::fromJson(line).object());
        return all;
    }
    QList<QJsonObject> messagesOfType(int type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& r : records())
            if (r.value("type").toInt(-1) == type)
                found.append(r);
        return found;
    }
    QStringList reports() const
    {
        QStringList found;
        for (const QJsonObject& r : messagesOfType(1)) {
            const QJsonObject usb = r.value("usb").toObject();
            found.append(QStringLiteral("%1:%2%3").arg(usb.value("device").toInt(), 0, 16).arg(usb.value("report").toString(),
                usb.value("sum_ok").toBool() ? QString() : QStringLiteral(" bad sum")));
        }
        return found;
    }

    // Asks the state until pictures are shown (the screen counts it as looking).
    bool showing()
    {
        for (int i = 0; i < 500; ++i) {
            if (!screen->state())
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    std::optional<Error> stateNow() { return screen->state(); }

    void connect()
    {
        QObject::connect(screen, &zorv::core::ServerConsole::ended, screen, [this](const QString& code, const QString& message) {
            ends.append(code + u'|' + message);
        });
        QObject::connect(screen, &zorv::core::ServerConsole::leftDown, screen, [this] { ++leftDowns; });
    }

    // Lets the event loop run until the screen read its clock that many more times: its timers
    // (every 10 ms here) have ticked a few times, whatever the machine's load. A session that
    // ended stops them: then at once.
    bool ticks(int reads = 40)
    {
        const int until = clockReads + reads;
        for (int i = 0; i < 2000 && clockReads < until && ends.isEmpty(); ++i)
            QTest::qWait(5);
        return clockReads >= until || !ends.isEmpty();
    }
    // Moves the clock on by ms in steps of a quarter second, the screen's timers ticking at each.
    bool passes(qint64 ms)
    {
        for (qint64 step = 0; step < ms; step += 250) {
            clock += std::min<qint64>(250, ms - step);
            if (!ticks(8))
                return false;
        }
        return true;
    }

    ServerScreen::Limits limits;
    QStringList peerOptions;
    QTemporaryDir folder;
    zorv::test::TestPeer peer;
    QByteArray pin;
    QByteArray pass = "P4ss!~x";
    ServerScreen* screen = nullptr;
    qint64 clock = 1000;
    int clockReads = 0;
    int leftDowns = 0;
    int asked = 0;
    std::shared_ptr<int> givenBackCount = std::make_shared<int>(0);
    int pictures = 0;
    Picture lastPicture;
    std::vector<Rect> lastRects;
    QStringList ends;
};

std::int64_t epochOf(ServerScreen* screen)
{
    std::optional<Result<std::int64_t>> got;
    screen->whenOpen([&](Result<std::int64_t> r) { got.emplace(std::move(r)); });
    for (int i = 0; i < 500 && !got; ++i)
        QTest::qWait(10);
    return got && got->ok() ? got->value() : -1;
}

} // namespace

class ServerScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsPicturesAndSendsInput()
    {
        Rig rig;
        const FrameHead head = headOf(64, 48);
        AspeedEncoder encoder(head);
        const AspeedEncoder::Rgb source = stripes(64, 48);
        const QString frames = rig.framesFile("frames", {AspeedEncoder::messages(head, encoder.whole(source), 500)});
        QVERIFY2(rig.start({QJsonObject{{"pass", "P4ss!~x"}, {"status19", 0},
                     {"after", QJsonArray{send(50, 6), QJsonObject{{"file", frames}, {"split", 333}}}}}}),
            qPrintable(rig.peer.trouble()));
        QVERIFY(rig.showing());
        QTRY_VERIFY(rig.pictures > 0);
        QCOMPARE(rig.lastPicture.width, 64);
        QCOMPARE(rig.lastRects, (std::vector<Rect>{{0, 0, 64, 48}}));
        double error = 0;
        for (std::size_t i = 0; i < source.pixels.size(); ++i)
            error += std::abs(int(source.pixels[i]) - int(rig.lastPicture.pixels[i]));
        QVERIFY(error / double(source.pixels.size()) < 2.0);

        const QJsonObject open = rig.records().first();
        QCOMPARE(open.value("path").toString(), QStringLiteral("/kvm"));
        QCOMPARE(open.value("protocol").toString(), QStringLiteral("binary"));
        QCOMPARE(open.value("cookie").toString(), QStringLiteral("SESSION=abc"));
        const QJsonObject signIn = rig.messagesOfType(18).value(0).value("sign_in").toObject();
        QCOMPARE(signIn.value("pass").toString(), QStringLiteral("P4ss!~x"));
        QCOMPARE(signIn.value("client").toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(signIn.value("user").toString(), QStringLiteral("domain/username"));
        QCOMPARE(signIn.value("mac").toString(), QStringLiteral("00-00-00-00-00-00"));
        QCOMPARE(signIn.value("server").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(signIn.value("size").toInt(), 438);
        QVERIFY(rig.messagesOfType(58).isEmpty());
        QCOMPARE(rig.messagesOfType(6).size(), 1);

        const std::int64_t epoch = epochOf(rig.screen);
        QVERIFY(epoch > 0);
        QVERIFY(!rig.screen->trouble(epoch));
        QVERIFY(rig.screen->sendKeys(KeysDown{0x02, {0x04}}, epoch).ok());
        QVERIFY(rig.screen->sendKeys(KeysDown{}, epoch).ok());
        QVERIFY(rig.screen->sendPointer(1, 40000, -5, 3, epoch).ok());
        QVERIFY(rig.screen->sendPointer(0, 16384, 8192, 0, epoch).ok());
        QCOMPARE(rig.screen->sendKeys(KeysDown{0, {4, 5, 6, 7, 8, 9, 10}}, epoch).error().code, std::string("invalid"));
        std::optional<Result<void>> typed;
        rig.screen->type(QStringLiteral("aB"), {}, [&](Result<void> r) { typed.emplace(std::move(r)); }, true);
        QTRY_VERIFY(typed.has_value());
        QVERIFY(typed->ok());
        std::optional<Result<void>> pressed;
        rig.screen->press(QStringLiteral("ControlLeft,AltLeft,Delete"), {}, [&](Result<void> r) { pressed.emplace(std::move(r)); });
        QTRY_VERIFY(pressed.has_value());
        QVERIFY(pressed->ok());
        const QStringList expected{
            "30:0200040000000000", "30:0000000000000000", "31:01ff7f000003", "31:000040002000",
            "30:0000040000000000", "30:0000000000000000", "30:0200050000000000", "30:0000000000000000",
            "30:0000280000000000", "30:0000000000000000", "30:05004c0000000000", "30:0000000000000000"};
        QTRY_COMPARE(rig.reports(), expected);
        // Report numbers count up from 1 within the session.
        const auto reports = rig.messagesOfType(1);
        for (int i = 0; i < reports.size(); ++i)
            QCOMPARE(reports[i].value("usb").toObject().value("sequence").toInt(), i + 1);
        // A still for the wall is the screen packed whole, at its own width when that is narrower.
        std::optional<Result<QByteArray>> still;
        rig.screen->watch(480, [&](Result<QByteArray> r) { still.emplace(std::move(r)); });
        QTRY_VERIFY(still.has_value());
        const auto layout = zorv::core::packedLayout(still->value());
        QVERIFY(layout && layout->whole);
        QCOMPARE(layout->width, 64);

        // Pictures shown are acknowledged with message 60.
        rig.clock += 2000;
        QTRY_VERIFY(!rig.messagesOfType(60).isEmpty());

        // Leaving says goodbye (message 8) and gives the way in back once the line is gone.
        rig.screen->leave();
        QTRY_VERIFY(!rig.messagesOfType(8).isEmpty());
        QTRY_COMPARE(*rig.givenBackCount, 1);
        QCOMPARE(rig.stateNow()->message, std::string("This server's screen is not looked at any more"));
        QVERIFY(rig.ends.isEmpty());
    }

    void answersTheConsole()
    {
        Rig rig;
        QVERIFY(rig.start({QJsonObject{{"before", QJsonArray{send(39), send(53), send(57), QJsonObject{{"ask_sign_in", true}}}},
            {"after", QJsonArray{send(50, 6), send(32, 1, "status!")}}}}));
        rig.stateNow();
        QTRY_COMPARE(rig.messagesOfType(11).size(), 1);
        QCOMPARE(rig.messagesOfType(11)[0].value("status").toInt(), 1);
        QTRY_COMPARE(rig.messagesOfType(21).size(), 1);
        QCOMPARE(QByteArray::fromHex(rig.messagesOfType(21)[0].value("body").toString().toLatin1()),
            QByteArray("kvm-session-1") + QByteArray(35 - 13, '\0'));
        QTRY_COMPARE(rig.messagesOfType(57).size(), 1);
        // A status of kind 1 is said back as 32 and 50, and takes the keyboard away.
        QTRY_COMPARE(rig.messagesOfType(32).size(), 1);
        QCOMPARE(rig.messagesOfType(50).value(0).value("body").toString(), QString::fromLatin1(QByteArray("status!").toHex()));
        std::optional<Result<std::int64_t>> got;
        rig.screen->whenOpen([&](Result<std::int64_t> r) { got.emplace(std::move(r)); });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->error().code, std::string("in_use"));
    }

    void endsOfTheSession_data()
    {
        QTest::addColumn<QJsonObject>("line");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("rest");
        QTest::newRow("time up") << QJsonObject{{"after", QJsonArray{send(8, 9)}}}
                                 << "console_time_up|The controller ended the console session (the session's time was up)" << 30000;
        QTest::newRow("no reason text") << QJsonObject{{"after", QJsonArray{send(8, 4)}}}
                                        << "dropped|The controller ended the console session (its reason: 4)" << 30000;
        QTest::newRow("refused") << QJsonObject{{"after", QJsonArray{send(59, 3)}}}
                                 << "dropped|The controller ended the console session (refused, its reason: 3)" << 30000;
        QTest::newRow("every seat taken") << QJsonObject{{"before", QJsonArray{send(22)}}}
                                          << "in_use|Every console seat of this controller is taken" << 30000;
        QTest::newRow("pass refused") << QJsonObject{{"refuse", 5}}
                                      << "no_picture|The controller refused: its console answered 5" << 600000;
        QTest::newRow("pass taken twice") << QJsonObject{{"after", QJsonArray{send(19, 0, QByteArray(1, 1))}}}
                                          << "bad_response|The server's console said its pass was taken a second time" << 30000;
        QTest::newRow("somebody at the console")
            << QJsonObject{{"after", QJsonArray{send(32, 0x0104, "x")}}}
            << "console_held|Somebody is using this server's console. The wall keeps out of their way, and looks again in 10 minutes"
            << 600000;
        QTest::newRow("closed") << QJsonObject{{"after", QJsonArray{QJsonObject{{"close", true}}}}}
                                << "dropped|The controller closed its console" << 30000;
        QTest::newRow("garbled") << QJsonObject{{"after", QJsonArray{QJsonObject{{"raw", "1900" "01008000" "0000"}}}}}
                                 << "bad_response|The controller's console sent a message of 8388609 bytes" << 30000;
    }

    // Each end is told once through ended, and the screen rests for its time before it opens again.
    void endsOfTheSession()
    {
        QFETCH(QJsonObject, line);
        QFETCH(QString, end);
        QFETCH(int, rest);
        Rig rig;
        QVERIFY(rig.start({line, QJsonObject{}}));
        rig.stateNow();
        QTRY_COMPARE(rig.ends, QStringList{end});
        QTRY_COMPARE(*rig.givenBackCount, 1);
        const auto failure = rig.stateNow();
        QCOMPARE(QString::fromStdString(failure->code + "|" + failure->message), end);
        rig.clock += rest - 1;
        QCOMPARE(QString::fromStdString(rig.stateNow()->message), end.section(u'|', 1));
        QCOMPARE(rig.asked, 1);
        rig.clock += 1;
        const auto opening = rig.stateNow();
        QCOMPARE(QString::fromStdString(opening->message), QStringLiteral("Opening the server's console"));
        QCOMPARE(rig.asked, 2);
    }

    // A line that falls after the sign-in went out and before it was answered: the next session
    // signs in the other way, with the reconnect message first.
    void aFallenSignInTriesTheOtherForm()
    {
        Rig rig;
        QVERIFY(rig.start({QJsonObject{{"silent", true}, {"before", QJsonArray{QJsonObject{{"ask_sign_in", true}},
                               QJsonObject{{"wait_record", QJsonObject{{"type", 18}}}}, QJsonObject{{"close", true}}}}},
            QJsonObject{}}));
        std::optional<Result<QByteArray>> early;
        rig.screen->watch(480, [&](Result<QByteArray> r) { early.emplace(std::move(r)); });
        QVERIFY(!early); // never inside the call
        rig.stateNow();
        QTRY_COMPARE(rig.ends, QStringList{"dropped|The controller closed its console"});
        QCOMPARE(early->error().message, std::string("The server's screen is not shown yet"));
        QVERIFY(rig.messagesOfType(58).isEmpty());
        rig.clock += rig.limits.failureWaits[0];
        rig.stateNow();
        QTRY_COMPARE(rig.messagesOfType(58).size(), 1);
        QCOMPARE(rig.messagesOfType(58)[0].value("line").toInt(), 1);
    }

    void threeUnreadablePicturesEndTheSession()
    {
        Rig rig;
        const FrameHead head = headOf(32, 32);
        const std::vector<std::uint8_t> nonsense{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
        AspeedEncoder encoder(head);
        const auto good = AspeedEncoder::messages(head, encoder.whole(stripes(32, 32)));
        const auto bad = AspeedEncoder::messages(head, nonsense);
        const QString frames = rig.framesFile("frames", {good, bad, bad, good, bad, bad, bad});
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6), QJsonObject{{"file", frames}}}}}}));
        rig.stateNow();
        QTRY_COMPARE(rig.ends,
            QStringList{"no_picture|The controller sends a picture this program does not read yet (a code that stands for nothing)"});
        QVERIFY(rig.pictures >= 1); // the good frames, shown one by one or together
    }

    void aScreenThatKeepsChangingSizeEndsTheSession()
    {
        Rig rig;
        std::vector<std::vector<std::uint8_t>> frames;
        for (int i = 0; i < 6; ++i) {
            const FrameHead head = headOf(32 + 8 * i, 32);
            AspeedEncoder encoder(head);
            frames.push_back(AspeedEncoder::messages(head, encoder.whole(stripes(head.width, 32))));
        }
        const QString file = rig.framesFile("frames", frames);
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6), QJsonObject{{"file", file}}}}}}));
        rig.stateNow();
        QTRY_COMPARE(rig.ends, QStringList{"no_picture|The controller's screen changes its size more often than a server's does"});
    }

    void inputWaitsForTheKeyboard()
    {
        Rig rig;
        // The pass is taken, but the keyboard never comes: another session holds the console.
        QVERIFY(rig.start({QJsonObject{}}));
        std::optional<Result<std::int64_t>> got;
        rig.screen->whenOpen([&](Result<std::int64_t> r) { got.emplace(std::move(r)); });
        QTRY_COMPARE(rig.messagesOfType(18).size(), 1);
        QTest::qWait(100);
        QVERIFY(!got);
        rig.clock += rig.limits.takenElsewhereWait + 1;
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->error().message,
            std::string("Another session holds this server's console: this program shows its screen and types nothing into it"));
        // Reports are refused while the keyboard is not there.
        QCOMPARE(rig.screen->sendKeys(KeysDown{0, {4}}, 1).error().code, std::string("dropped"));
        QVERIFY(rig.reports().isEmpty());
    }

    void anAttachDelayHoldsInputBack()
    {
        Rig rig;
        QVERIFY(rig.start({QJsonObject{{"status19", 2}, {"after", QJsonArray{send(50, 6)}}}}));
        std::optional<Result<std::int64_t>> got;
        rig.screen->whenOpen([&](Result<std::int64_t> r) { got.emplace(std::move(r)); });
        QTRY_COMPARE(rig.messagesOfType(18).size(), 1);
        QTest::qWait(100);
        QVERIFY(!got);
        rig.clock += rig.limits.attachWait;
        QTRY_VERIFY(got.has_value());
        QVERIFY(got->ok());
        QVERIFY(!rig.screen->trouble(got->value()));
    }

    // A controller that keeps the screen waiting for its way in: typing gives up after the input
    // wait, and a combination it cannot read is refused on a later turn, never inside the call.
    void typingWhileTheConsoleKeepsOpening()
    {
        ServerScreen::Limits limits;
        limits.watchInterval = 10;
        qint64 clock = 0;
        ServerScreen::Reply kept;
        ServerScreen screen([&](ServerScreen::Reply reply, ServerScreen::MayStillUse) { kept = std::move(reply); },
            [](const Picture&, std::span<const Rect>) {}, limits);
        screen.useClock([&] { return clock; });
        std::optional<Result<void>> typed;
        screen.type(QStringLiteral("hello"), {}, [&](Result<void> r) { typed.emplace(std::move(r)); }, false);
        std::optional<Result<void>> pressed;
        screen.press(QStringLiteral("ControlLeft,NoSuchKey"), {}, [&](Result<void> r) { pressed.emplace(std::move(r)); });
        QVERIFY(!pressed);
        QTRY_VERIFY(pressed.has_value());
        QCOMPARE(pressed->error().message, std::string("This server's console has no NoSuchKey key"));
        QTest::qWait(50);
        QVERIFY(!typed);
        QCOMPARE(screen.state()->message, std::string("Opening the server's console"));
        clock += limits.inputWait;
        QTRY_VERIFY(typed.has_value());
        QCOMPARE(typed->error().code, std::string("no_stream"));
        QCOMPARE(typed->error().message, std::string("Waiting for the server's console"));
        // A way in that comes after the screen was left is given back at once.
        screen.leave();
        int givenBack = 0;
        ServerScreen::WayIn late;
        late.pass = "late";
        late.givenBack = [&] { ++givenBack; };
        kept(std::move(late));
        QCOMPARE(givenBack, 1);
    }

    // A key let go of must be on the wire within the release deadline, or the session is ended to
    // let go of it. The time the report waits for this program's own line thread to get a turn (a
    // loaded machine) is not the controller's: it ends nothing, and the report goes out late.
    void aReleaseWaitingOnThisProgramEndsNothing()
    {
        Rig rig;
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6)}}}}));
        const std::int64_t epoch = epochOf(rig.screen);
        QVERIFY(epoch > 0);
        QVERIFY(rig.screen->lineThreadForTests());
        zorv::test::HeldThread held(rig.screen->lineThreadForTests());
        QVERIFY(rig.screen->sendKeys(KeysDown{0, {0x04}}, epoch).ok());
        QVERIFY(rig.screen->sendKeys(KeysDown{}, epoch).ok());
        QVERIFY(rig.passes(rig.limits.releaseDeadline + 1));
        // Nor does a backlog on this side refuse the next key as the console not keeping up.
        QVERIFY(rig.passes(rig.limits.sendBacklog + 1));
        const QStringList endedWhileHeld = rig.ends;
        const bool pressed = rig.screen->sendKeys(KeysDown{0, {0x05}}, epoch).ok();
        const bool letGo = rig.screen->sendKeys(KeysDown{}, epoch).ok();
        held.release();
        QCOMPARE(endedWhileHeld, QStringList());
        QVERIFY(pressed && letGo);
        QTRY_COMPARE(rig.reports(), (QStringList{"30:0000040000000000", "30:0000000000000000", "30:0000050000000000",
                                        "30:0000000000000000"}));
        QVERIFY(rig.ticks());
        QCOMPARE(rig.ends, QStringList());
        QCOMPARE(rig.leftDowns, 0);
        QVERIFY(!rig.screen->trouble(epoch));
    }

    // A controller that stops taking what it is told keeps a release from going out: once its line
    // thread has taken it, the release deadline later the session ends, after leftDown.
    void aReleaseTheControllerDoesNotTakeEndsTheSession()
    {
        Rig rig;
        rig.peerOptions = QStringList{QStringLiteral("--small-window")};
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6), QJsonObject{{"stop_reading", true}}}}}}));
        const std::int64_t epoch = epochOf(rig.screen);
        QVERIFY(epoch > 0);
        // A held button and moves enough to fill what the controller's small window takes.
        QVERIFY(rig.screen->sendPointer(1, 100, 100, 0, epoch).ok());
        for (int i = 0; i < 400; ++i)
            QVERIFY(rig.screen->sendPointer(1, 100 + i, 100, 0, epoch).ok());
        QVERIFY(rig.screen->sendPointer(0, 500, 100, 0, epoch).ok());
        QVERIFY(rig.ticks());
        QCOMPARE(rig.ends, QStringList());
        QVERIFY(rig.passes(rig.limits.releaseDeadline + 1));
        QTRY_COMPARE(rig.ends, QStringList{"dropped|The server's console took nothing for so long that a key or a "
                                           "button it was told to let go of may have stayed down: its session was "
                                           "ended, which lets go of it"});
        QCOMPARE(rig.leftDowns, 1);
    }

    // While the reader is behind (its thread pool busy on a loaded machine) the line's incoming
    // waits at the line: that time is not the controller's quiet. Once read again, a controller
    // that sends nothing for the quiet time still ends the session.
    void quietIsCountedOnlyWhileListening()
    {
        Rig rig;
        const FrameHead head = headOf(64, 48);
        AspeedEncoder encoder(head);
        const auto frame = AspeedEncoder::messages(head, encoder.whole(stripes(64, 48)), 500);
        const QString frames = rig.framesFile("frames", {frame, frame, frame, frame});
        zorv::test::HeldPool pool;
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6), QJsonObject{{"file", frames}}}}}}));
        rig.stateNow();
        QTRY_VERIFY(rig.screen->holdsIncomingForTests());
        rig.clock += rig.limits.quietAfter + 1;
        rig.stateNow();
        QVERIFY(rig.ticks());
        const QStringList endedWhileHeld = rig.ends;
        pool.release();
        QCOMPARE(endedWhileHeld, QStringList());
        QTRY_VERIFY(rig.pictures > 0);
        QTRY_VERIFY(!rig.screen->holdsIncomingForTests());
        QVERIFY(rig.ticks());
        QCOMPARE(rig.ends, QStringList());
        rig.clock += rig.limits.quietAfter + 1;
        rig.stateNow();
        QTRY_COMPARE(rig.ends, QStringList{"dropped|The controller's console went quiet"});
    }

    void nobodyLookingGivesTheConsoleBack()
    {
        Rig rig;
        QVERIFY(rig.start({QJsonObject{{"after", QJsonArray{send(50, 6)}}}}));
        rig.stateNow();
        QTRY_COMPARE(rig.messagesOfType(18).size(), 1);
        rig.clock += rig.limits.givenBackAfter + 1;
        QTRY_COMPARE(rig.ends, QStringList{"|Nobody looks at the server's screen: its console was given back"});
        QTRY_COMPARE(*rig.givenBackCount, 1);
        QTRY_VERIFY(!rig.messagesOfType(8).isEmpty());
        // A give-back is no failure: the next look opens at once.
        const auto opening = rig.stateNow();
        QCOMPARE(QString::fromStdString(opening->message), QStringLiteral("Opening the server's console"));
    }
};

QTEST_MAIN(ServerScreenTest)
#include "tst_server_screen.moc"
