// The live link against the fake Zorv server's live picture line: the ticket, the hello,
// pictures and the key picture after a gap, control and input, pings, silence and the ends.
#include "core/net/tls_checks.h"
#include "core/server/server_client.h"
#include "support/one_answer.h"
#include "zorv_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using core::Live;
using core::LiveLink;
using core::ServerClient;
using test::ZorvFake;

namespace {

constexpr int longEnough = 30000;

// A client signed in to a fake of its own. Telling the fake runs the event loop, so what the
// link emits meanwhile is already in the spies when the telling returns.
struct Rig {
    ZorvFake fake;
    ServerClient client;

    bool start()
    {
        if (!fake.start() || !client.setAddress(fake.address()).ok())
            return false;
        QString password = QStringLiteral("test");
        return test::oneAnswer<core::Account>([&](auto answer) {
            client.signIn({}, base::WipedText(password), {}, false, std::move(answer));
        }, longEnough).ok();
    }

    QJsonObject liveSeen()
    {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(fake.address() + u"/fake/live/seen")));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(longEnough);
        const QJsonObject seen = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return seen;
    }
    // The kinds ("t") of the texts the line received, in order.
    QStringList textsSeen()
    {
        QStringList kinds;
        for (const QJsonValue& text : liveSeen()[u"texts"].toArray())
            kinds << text[u"t"].toString();
        return kinds;
    }
    QJsonObject lastText(const QString& kind)
    {
        QJsonObject found;
        for (const QJsonValue& text : liveSeen()[u"texts"].toArray())
            if (text[u"t"].toString() == kind)
                found = text.toObject();
        return found;
    }
    void tellLive(const QJsonObject& told) { fake.tell(QStringLiteral("/fake/live"), told); }

    base::Result<QByteArray> ticket(const QString& id)
    {
        return test::oneAnswer<QByteArray>([&](auto answer) { client.askLive(id, std::move(answer)); }, longEnough);
    }
    std::unique_ptr<Live> open(const QString& id, Live::Need need = {640, 30})
    {
        base::Result<std::unique_ptr<Live>> live = test::oneAnswer<std::unique_ptr<Live>>(
            [&](auto answer) { client.openLive(id, need, std::move(answer)); }, longEnough);
        return live.ok() ? std::move(*live) : nullptr;
    }
};

} // namespace

class LiveLinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        core::tlsReady();
        qRegisterMetaType<Live::Picture>();
        qRegisterMetaType<Live::Video>();
    }

    void helloAndPictures()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m1"));
        QVERIFY(live);
        QSignalSpy opened(live.get(), &Live::opened);
        QSignalSpy video(live.get(), &Live::videoChanged);
        QSignalSpy pictures(live.get(), &Live::pictureCame);
        live->shape({800, 30}); // before the line is open: nothing is sent, the hello says it
        QVERIFY(opened.wait(longEnough));
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 5, longEnough);
        const QJsonObject hello = rig.lastText(QStringLiteral("hello"));
        QCOMPARE(hello[u"ticket"].toString(), QStringLiteral("<right>"));
        QCOMPARE(hello[u"v"].toInt(), 2);
        QCOMPARE(hello[u"max_w"].toInt(), 800);
        QCOMPARE(hello[u"max_fps"].toInt(), 30);
        QCOMPARE(hello[u"video"].toArray(), (QJsonArray{"h264", "jpeg"}));
        QCOMPARE(rig.textsSeen(), QStringList{"hello"});
        QCOMPARE(video.first().first().value<Live::Video>(), (Live::Video{true, 320, 240, false}));
        QCOMPARE(live->pointerMode(), 1);
        const auto first = pictures.first().first().value<Live::Picture>();
        QVERIFY(first.h264 && first.keyFrame && first.data.startsWith(QByteArray("\0\0\0\1\x09", 5)));
        for (qsizetype i = 1; i < pictures.size(); ++i)
            QCOMPARE(pictures[i].first().value<Live::Picture>().number,
                     pictures[i - 1].first().value<Live::Picture>().number + 1);

        live->shape({800, 30});
        live->shape({1024, 15});
        QTRY_COMPARE_WITH_TIMEOUT(rig.textsSeen(), (QStringList{"hello", "shape"}), longEnough);
        QCOMPARE(rig.lastText(QStringLiteral("shape"))[u"max_w"].toInt(), 1024);
    }

    // After a gap in the numbering, pictures wait for a key picture, asked for once.
    void keyPictureAfterAGap()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        rig.tellLive({{"gap_at", 4}, {"fps", 30}});
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m1"));
        QVERIFY(live);
        QSignalSpy pictures(live.get(), &Live::pictureCame);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 8, longEnough);
        QCOMPARE(rig.textsSeen().count(QStringLiteral("key_frame")), 1);
        std::int32_t previous = 0;
        for (const QList<QVariant>& one : pictures) {
            const auto picture = one.first().value<Live::Picture>();
            if (!picture.keyFrame)
                QCOMPARE(picture.number, previous + 1);
            previous = picture.number;
        }
        QVERIFY(pictures[3].first().value<Live::Picture>().keyFrame); // the picture after the gap
    }

    void controlAndInput()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m2"));
        QVERIFY(live);
        QSignalSpy opened(live.get(), &Live::opened);
        QSignalSpy control(live.get(), &Live::controlChanged);
        QSignalSpy owner(live.get(), &Live::controlOwnerChanged);
        QVERIFY(opened.wait(longEnough));
        live->key(4, true); // without control nothing goes
        live->askControl(true);
        QVERIFY(control.wait(longEnough));
        QCOMPARE(control.takeFirst(), (QList<QVariant>{true, QString(), QString()}));
        QVERIFY(live->hasControl());
        live->key(4, true);
        live->pointerAt(-5, 40000);
        live->pointerShifted(3, 4); // the pointer is absolute: nothing goes
        live->button(6, true);      // no such button
        live->button(1, true);
        live->wheel(0, -2);
        live->askControl(false);
        QVERIFY(live->hasControl()); // until the server answers
        QVERIFY(control.wait(longEnough));
        QVERIFY(!live->hasControl());
        QCOMPARE(rig.textsSeen(), (QStringList{"hello", "control", "k", "m", "mb", "mw", "up", "control"}));
        const QJsonObject moved = rig.lastText(QStringLiteral("m"));
        QCOMPARE(moved[u"x"].toInt(), 0);
        QCOMPARE(moved[u"y"].toInt(), 32767);

        // Somebody else takes control: the holder is told, and can be taken over from.
        live->askControl(true);
        QVERIFY(control.wait(longEnough));
        owner.clear();
        const qsizetype before = control.size();
        rig.tellLive({{"taken_by", QJsonObject{{"by", "  Ann \t Lee "}}}});
        QTRY_VERIFY_WITH_TIMEOUT(control.size() > before, longEnough);
        QCOMPARE(control.last().first().toBool(), false);
        QCOMPARE(control.last().at(1).toString(), QStringLiteral("taken"));
        QCOMPARE(live->controlOwner(), (Live::Owner{QStringLiteral("Ann Lee"), QStringLiteral("  Ann \t Lee "), false}));
        QCOMPARE(owner.size(), 1);
        live->takeOver(QStringLiteral("somebody else"));
        live->takeOver(QStringLiteral("  Ann \t Lee "));
        QTRY_COMPARE_WITH_TIMEOUT(rig.lastText(QStringLiteral("control"))[u"from"].toString(),
                                  QStringLiteral("  Ann \t Lee "), longEnough);
        QCOMPARE(rig.textsSeen().count(QStringLiteral("control")), 4);
    }

    void closingWhileInControlLetsGoFirst()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m1"));
        QSignalSpy opened(live.get(), &Live::opened);
        QSignalSpy control(live.get(), &Live::controlChanged);
        QSignalSpy closed(live.get(), &Live::closed);
        QVERIFY(opened.wait(longEnough));
        live->askControl(true);
        QVERIFY(control.wait(longEnough));
        live->close();
        QVERIFY(!live->isOpen() && !live->hasControl());
        QTRY_COMPARE_WITH_TIMEOUT(rig.textsSeen().join(u' '), QStringLiteral("hello control up"), longEnough);
        QTest::qWait(100);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(control.size(), 1);
    }

    // Pings go out at their interval; a server that falls silent ends the link.
    void pingsAndSilence()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        const base::Result<QByteArray> ticket = rig.ticket(QStringLiteral("m1"));
        QVERIFY(ticket.ok());
        LiveLink::Limits limits;
        limits.pingMs = 100;
        limits.silenceMs = 4000;
        std::unique_ptr<LiveLink> link = rig.client.liveLinkFor(QStringLiteral("m1"), *ticket, {320, 10}, limits);
        QSignalSpy opened(link.get(), &Live::opened);
        QSignalSpy closed(link.get(), &Live::closed);
        QVERIFY(opened.wait(longEnough));
        QTRY_VERIFY_WITH_TIMEOUT(rig.liveSeen()[u"pings"].toInt() >= 3 || !closed.isEmpty(), longEnough);
        QVERIFY2(closed.isEmpty(), qPrintable(closed.value(0).value(1).toString()));
        rig.tellLive({{"silent", true}});
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), longEnough);
        QCOMPARE(closed.first(), (QList<QVariant>{QStringLiteral("devozid:unreachable"),
                                                  QStringLiteral("Zorv stopped answering on the live picture's line.")}));
        QVERIFY(!link->isOpen());
    }

    void ends_data()
    {
        QTest::addColumn<QJsonObject>("bye");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("again");
        QTest::newRow("a word of the server's") << QJsonObject{{"code", "slow"}, {"message", "Too slow."}} << "slow"
                                                << "Too slow." << false;
        QTest::newRow("a code with a colon") << QJsonObject{{"code", "devozid:x"}, {"message", "M."}} << "unrecognised"
                                             << "M." << true;
        QTest::newRow("a number") << QJsonObject{{"code", 5}} << "unrecognised" << "" << true;
        QTest::newRow("no code") << QJsonObject{{"message", "Bye."}} << "closed" << "Bye." << false;
    }
    void ends()
    {
        QFETCH(QJsonObject, bye);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, again);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m1"));
        QSignalSpy opened(live.get(), &Live::opened);
        QSignalSpy closed(live.get(), &Live::closed);
        QVERIFY(opened.wait(longEnough));
        rig.tellLive({{"bye", bye}});
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), longEnough);
        QCOMPARE(closed.first(), (QList<QVariant>{code, message}));
        QCOMPARE(live->mayOpenAgain(code), again);
    }

    void tickets()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        rig.tellLive({{"refuse", QJsonObject{{"status", 429}, {"code", "busy"}, {"message", "Later."}, {"retry_after", 30}}}});
        QCOMPARE(test::failure(rig.ticket(QStringLiteral("m1")).error()), QStringLiteral("busy: Later."));
        QCOMPARE(test::failure(rig.ticket(QStringLiteral("m2")).error()), QStringLiteral("busy: Later."));
        QCOMPARE(rig.liveSeen()[u"tickets"].toInt(), 1);

        Rig other;
        QVERIFY2(other.start(), qPrintable(other.fake.trouble()));
        other.tellLive({{"v", 1}});
        QCOMPARE(test::failure(other.ticket(QStringLiteral("m1")).error()),
                 QStringLiteral("live_form: This Zorv sends live pictures in a way this program does not know."));
        other.tellLive({{"v", 2}});
        QVERIFY(other.ticket(QStringLiteral("m1")).ok());
        // A ticket the server does not know is refused on the line.
        std::unique_ptr<LiveLink> link =
            other.client.liveLinkFor(QStringLiteral("m1"), QByteArray(20, 'x'), {320, 10}, LiveLink::Limits());
        QSignalSpy closed(link.get(), &Live::closed);
        QVERIFY(closed.wait(longEnough));
        QCOMPARE(closed.first().first().toString(), QStringLiteral("no_pass"));
    }

    void closingBeforeOpeningSendsNothing()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        std::unique_ptr<Live> live = rig.open(QStringLiteral("m1"));
        QSignalSpy owner(live.get(), &Live::controlOwnerChanged);
        QSignalSpy opened(live.get(), &Live::opened);
        QSignalSpy closed(live.get(), &Live::closed);
        live->close();
        QTest::qWait(300);
        QCOMPARE(owner.size(), 1);
        QVERIFY(opened.isEmpty() && closed.isEmpty());
        QVERIFY(rig.textsSeen().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LiveLinkTest)
#include "tst_live_link.moc"
