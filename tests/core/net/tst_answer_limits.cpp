// Every road by which the program takes an answer from a device or a server, against a hostile
// peer in front of the family's fake: an answer without end or far too large is let go at the
// road's limit, and so is a head without end, at the limit of a head; what the peer could write
// stays within that limit and one read buffer. A GET
// is also held up at its start, from within the network manager's get(): what the network
// thread reads meanwhile is bounded all the same.
#include "core/localwall/one_sign_in.h"
#include "core/net/device_line.h"
#include "core/net/http_post_line.h"
#include "core/net/http_response_reader.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/server/server_client.h"
#include "core/wall/driver_paces.h"
#include "core/wall/kvm_probe.h"
#include "core/wall/kvm_probe_question.h"
#include "core/wall/wall_records.h"
#include "server/zorv_fake.h"
#include "support/jetkvm_rig.h"
#include "support/hostile_front.h"
#include "support/kvmd_rig.h"
#include "support/proxmox_fake.h"
#include "support/proxmox_guest_rig.h"
#include "support/redfish_fake.h"
#include "support/test_peer.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace zorv;
using namespace zorv::test;

namespace {

constexpr int longEnough = 30000;
constexpr qint64 mebibyte = 1048576;
// What a hostile answer may write at most: far past every road's limit and what it may hold.
constexpr qint64 peerCap = 256 * mebibyte;
// The most of an answer's head any road takes.
constexpr qint64 headLimit = core::http::ResponseReader::largestHead;

// Holds this thread up, as a busy machine does, at the start of the next GET whose path matches
// the pattern: inside the network manager's get(), once the request was handed to the network
// thread and before get() returns, until the planned answer can go no further or ended. Only
// the network thread takes the answer meanwhile. A GET on a connection of the program's own is
// written by this thread, so it is held once the planned answer began to come, as its line
// tells this thread of it: only the line's thread takes the answer meanwhile.
class HeldAtStart : public QObject {
public:
    HeldAtStart(HostileLines& lines, const QString& path) : lines(lines), path(QRegularExpression::anchoredPattern(path))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HeldAtStart() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Whether the GET was held, and the peer spoke meanwhile.
    bool held() const { return done && heard; }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The reply takes a child of its own right after it handed its request over: a GET inside
        // get(), a GET with a body of its own (which may go once only) in the first call queued
        // to it.
        if (done)
            return false;
        if (event->type() == QEvent::MetaCall && qobject_cast<core::DeviceLine*>(object)
            && qobject_cast<core::HttpPostLine*>(object->parent()) && lines.begunByNow()) {
            done = true;
            heard = lines.waitUntilStill(5);
            return false;
        }
        // A question of the kind probe is read on this thread: held as the first bytes of its
        // connection are to be read.
        if (event->type() == QEvent::SockAct && ofProbeQuestion(object) && lines.begunByNow()) {
            done = true;
            heard = lines.waitUntilStill(5);
            return false;
        }
        auto* reply = qobject_cast<QNetworkReply*>(object);
        if (!reply || !isGet(*reply) || !path.match(reply->request().url().path()).hasMatch())
            return false;
        const bool withBody = reply->operation() == QNetworkAccessManager::CustomOperation;
        if (withBody && event->type() == QEvent::MetaCall)
            started = reply;
        if (event->type() != QEvent::ChildAdded || (withBody && started != reply)
            || qobject_cast<QIODevice*>(static_cast<QChildEvent*>(event)->child()))
            return false;
        done = true;
        heard = lines.waitUntilStill(5);
        return false;
    }

private:
    static bool ofProbeQuestion(const QObject* object)
    {
        for (; object; object = object->parent()) {
            if (dynamic_cast<const core::probe::QuestionLine*>(object))
                return true;
        }
        return false;
    }

    // A GET, or a GET asked by its verb (the kind probe's, which may go once only).
    static bool isGet(const QNetworkReply& reply)
    {
        return reply.operation() == QNetworkAccessManager::GetOperation
            || (reply.operation() == QNetworkAccessManager::CustomOperation
                && reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "GET");
    }

    HostileLines& lines;
    const QRegularExpression path;
    QPointer<QNetworkReply> started; // a GET with a body, in its first queued call
    bool done = false;
    bool heard = false;
};

enum class Road { JetKvmCard, JetKvmAdding, KvmdCard, KvmdAdding, KvmdSnapshot, KindProbe, RedfishSignIn, ProxmoxGuest, ServerSignIn, ServerSnapshot };

} // namespace

Q_DECLARE_METATYPE(Road)

class AnswerLimitsTest : public QObject {
    Q_OBJECT

    JetKvmRig jetkvm;
    KvmdRig kvmd;
    ZorvFake server;
    TestPeer redfish;
    HostileFront jetkvmFront;
    HostileFront redfishFront;
    HostileFront kvmdFront;
    HostileFront serverFront;
    ProxmoxFake proxmox;
    HostileFront proxmoxFront;

    HostileFront& frontOf(Road road)
    {
        switch (road) {
        case Road::JetKvmCard:
        case Road::JetKvmAdding:
            return jetkvmFront;
        case Road::KvmdCard:
        case Road::KvmdAdding:
        case Road::KvmdSnapshot:
        case Road::KindProbe:
            return kvmdFront;
        case Road::RedfishSignIn:
            return redfishFront;
        case Road::ProxmoxGuest:
            return proxmoxFront;
        default:
            return serverFront;
        }
    }

    core::DriverPaces driverPaces() const
    {
        core::DriverPaces made;
        made.kvmd = kvmd.paces;
        made.jetKvm = jetkvm.paces;
        return made;
    }

    core::OneSignIn::Details addingDetails(Road road) const
    {
        core::OneSignIn::Details details;
        details.address = (road == Road::JetKvmAdding ? jetkvmFront : kvmdFront).url();
        details.user = QStringLiteral("admin");
        return details;
    }

    // Sets the road going; what it made lives in `held` until the row ends, and `answered` turns
    // true when the road answered.
    void drive(Road road, std::vector<std::shared_ptr<QObject>>& held, const std::shared_ptr<bool>& answered)
    {
        switch (road) {
        case Road::JetKvmCard: {
            core::JetKvmDevice::Where where = jetkvm.where();
            where.address = jetkvmFront.url();
            auto device = std::make_shared<core::JetKvmDevice>(where, QStringLiteral("test"), jetkvm.paces, jetkvm.kept);
            device->useClock([this] { return jetkvm.clock; });
            // The card signs in for its live picture's line.
            device->lineForConnection([answered](base::Result<core::DeviceLine*> line) {
                if (line.ok())
                    line.value()->deleteLater();
                *answered = true;
            });
            held.push_back(device);
            return;
        }
        case Road::KvmdCard:
        case Road::KvmdSnapshot: {
            core::KvmdDevice::WayIn way = kvmd.way();
            way.address = kvmdFront.url();
            auto device = std::make_shared<core::KvmdDevice>(way, QStringLiteral("test"), kvmd.paces);
            device->useClock([this] { return kvmd.clock; });
            if (road == Road::KvmdCard) {
                QObject::connect(device.get(), &core::KvmdDevice::looked, [answered] { *answered = true; });
                device->look();
            } else {
                device->askSnapshot(960, [answered](base::Result<core::Snapshot>) { *answered = true; });
            }
            held.push_back(device);
            return;
        }
        case Road::KindProbe: {
            // The add box's first questions, asked of a device before its kind is known.
            auto probe = std::make_shared<core::KvmProbe>();
            probe->ask(kvmdFront.url(), [answered](core::KvmProbe::Found) { *answered = true; });
            held.push_back(probe);
            return;
        }
        case Road::RedfishSignIn: {
            core::RedfishDevice::Where where{redfishFront.url(), QStringLiteral("admin"), true,
                                             certificatePin(QStringLiteral("self-plain")), {}, {}, false};
            core::RedfishPace pace;
            pace.pacing = std::make_shared<core::SignInPacing>(64, nullptr);
            auto device = std::make_shared<core::RedfishDevice>(where, QStringLiteral("test"), pace);
            QObject::connect(device.get(), &core::RedfishDevice::looked, [answered] { *answered = true; });
            device->look();
            held.push_back(device);
            return;
        }
        case Road::ProxmoxGuest: {
            // A guest's request on the host's pool of connections.
            auto guest = std::make_shared<ProxmoxGuestRig>(proxmoxFront.url(), certificatePin(QStringLiteral("self-plain")),
                                                           QStringLiteral("pve1"), 100);
            core::proxmox::GuestSide::Ask ask;
            ask.path = QStringLiteral("status/current");
            ask.phrase = QStringLiteral("look at it");
            guest->ofTheGuest(ask, [answered](base::Result<QJsonValue>) { *answered = true; });
            held.push_back(std::shared_ptr<QObject>(new QObject, [guest](QObject* holder) { delete holder; }));
            return;
        }
        case Road::JetKvmAdding:
        case Road::KvmdAdding: {
            const QString kind = road == Road::JetKvmAdding ? QStringLiteral("jetkvm") : QStringLiteral("kvmd");
            core::OneSignIn::forgetPacing(kind, addingDetails(road), QStringLiteral("test"), driverPaces());
            auto made = core::OneSignIn::make(kind, addingDetails(road), QStringLiteral("test"), driverPaces(), {});
            QVERIFY(made.ok());
            std::shared_ptr<core::OneSignIn> signIn = std::move(made.value());
            signIn->identify([answered](base::Result<core::OneSignIn::Said>) { *answered = true; });
            held.push_back(signIn);
            return;
        }
        case Road::ServerSignIn:
        case Road::ServerSnapshot: {
            auto client = std::make_shared<core::ServerClient>();
            QVERIFY(client->setAddress(serverFront.url().toString()).ok());
            if (road == Road::ServerSignIn) {
                QString password = QStringLiteral("test");
                client->signIn(QStringLiteral("admin"), base::WipedText(password), {}, false,
                               [answered](base::Result<core::Account>) { *answered = true; });
            } else {
                client->setSession("session-of-the-user");
                client->askSnapshot(QStringLiteral("m1"), 320, 0,
                                    [answered](base::Result<core::Snapshot>) { *answered = true; });
            }
            held.push_back(client);
            return;
        }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(jetkvm.start(), qPrintable(jetkvm.trouble()));
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(server.start(), qPrintable(server.trouble()));
        QVERIFY2(jetkvmFront.start(jetkvm.address().port(), peerCap), qPrintable(jetkvmFront.trouble()));
        QVERIFY2(kvmdFront.start(kvmd.address().port(), peerCap), qPrintable(kvmdFront.trouble()));
        QVERIFY2(serverFront.start(QUrl(server.address()).port(), peerCap), qPrintable(serverFront.trouble()));
        QVERIFY2(startRedfish(redfish, QStringLiteral("4c4c4544-0042-3010-8000-00000000000a")), qPrintable(redfish.trouble()));
        QVERIFY2(redfishFront.start(redfish.port(), peerCap, QStringLiteral("self-plain")), qPrintable(redfishFront.trouble()));
        QVERIFY2(proxmox.start(), qPrintable(proxmox.trouble()));
        QVERIFY2(proxmoxFront.start(proxmox.url().port(), peerCap, QStringLiteral("self-plain")),
                 qPrintable(proxmoxFront.trouble()));
    }

    void init()
    {
        QVERIFY(jetkvm.fresh());
        QVERIFY(kvmd.fresh());
    }

    void everyRoadLetsGoAtItsLimit_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("heldAtStart");
        const QString json = QStringLiteral("application/json");
        const struct {
            const char* name;
            Road road;
            const char* verb;
            const char* path;
            QString type;
            qint64 limit;
            bool headHeld = true; // the road holds a head without end to the limit of a head
        } roads[] = {
            {"JetKVM card's sign-in", Road::JetKvmCard, "POST", "/auth/login-local", json, 2 * mebibyte},
            {"JetKVM add box's sign-in", Road::JetKvmAdding, "POST", "/auth/login-local", json, 2 * mebibyte},
            {"PiKVM card's sign-in", Road::KvmdCard, "POST", "/api/auth/login", json, 2 * mebibyte},
            {"PiKVM add box's sign-in", Road::KvmdAdding, "POST", "/api/auth/login", json, 2 * mebibyte},
            {"PiKVM snapshot", Road::KvmdSnapshot, "GET", "/api/streamer/snapshot", QStringLiteral("image/jpeg"),
             32 * mebibyte},
            {"add box's kind probe", Road::KindProbe, "GET", "/api/auth/check", json, 64 * 1024},
            {"Redfish sign-in", Road::RedfishSignIn, "POST", "/redfish/v1/SessionService/Sessions", json,
             2 * mebibyte},
            // After its sign-in, the card's asker over TLS.
            {"Redfish card's look", Road::RedfishSignIn, "GET", "/redfish/v1/Systems/.+", json, 2 * mebibyte},
            {"Proxmox guest's request", Road::ProxmoxGuest, "GET", "/api2/json/nodes/pve1/qemu/100/status/current",
             json, 2 * mebibyte},
            // The server's client reads on Qt's network stack, which takes a head whole.
            {"server's sign-in", Road::ServerSignIn, "POST", "/api/v1/login", json, 2 * mebibyte, false},
            {"server's snapshot", Road::ServerSnapshot, "GET", "/api/v1/devices/[^/]+/snapshot",
             QStringLiteral("image/jpeg"), 32 * mebibyte, false},
        };
        for (const auto& road : roads) {
            for (const bool held : {false, true}) {
                if (held && qstrcmp(road.verb, "GET") != 0)
                    continue;
                for (const char* kind : {"chunked", "plain", "sized", "head"}) {
                    if (qstrcmp(kind, "head") == 0 && !road.headHeld)
                        continue;
                    // A head without end is held to the limit of a head, whatever the body's.
                    const qint64 limit = qstrcmp(kind, "head") == 0 ? headLimit : road.limit;
                    QTest::addRow("%s, %s%s", road.name, kind, held ? ", held at its start" : "")
                        << road.road << QByteArray(road.verb) << QString::fromLatin1(road.path) << road.type
                        << limit << QString::fromLatin1(kind) << held;
                }
            }
        }
    }
    void everyRoadLetsGoAtItsLimit()
    {
        QFETCH(Road, road);
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QString, type);
        QFETCH(qint64, limit);
        QFETCH(QString, kind);
        QFETCH(bool, heldAtStart);
        HostileFront& front = frontOf(road);
        QVERIFY(front.plan(verb, path, kind, type));

        std::vector<std::shared_ptr<QObject>> held;
        const auto answered = std::make_shared<bool>(false);
        std::optional<HeldAtStart> hold;
        if (heldAtStart)
            hold.emplace(front.lines(), path);
        drive(road, held, answered);
        QVERIFY2(QTest::qWaitFor([&] { return front.began(); }, longEnough),
                 "the road never asked what was planned");
        if (hold) {
            QVERIFY2(QTest::qWaitFor([&] { return hold->held(); }, longEnough), "the GET was not held at its start");
            hold.reset();
        }
        if (!front.lines().ended()) {
            front.lines().holdEachTurn();
            QVERIFY(QTest::qWaitFor([&] { return front.ended(); }, longEnough));
            front.lines().stop();
            QVERIFY2(front.lines().spoke(), "the peer said nothing of its answer");
        }
        front.lines().forget();
        QVERIFY(QTest::qWaitFor([&] { return *answered; }, longEnough));

        const qint64 sent = front.sent();
        const qint64 within = limit + hostileAllowance();
        QVERIFY2(sent <= within, qPrintable(QStringLiteral("%1 bytes sent, %2 allowed").arg(sent).arg(within)));
        qInfo("%s: %lld bytes", QTest::currentDataTag(), sent);
    }
};

QTEST_MAIN(AnswerLimitsTest)
#include "tst_answer_limits.moc"
