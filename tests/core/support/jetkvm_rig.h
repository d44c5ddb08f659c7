#pragma once

#include "core/actions/action.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"
#include "core/wall/wall_records.h"
#include "one_answer.h"
#include "test_peer.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

namespace zorv::core {

// The tests' look inside a JetKVM device.
struct JetKvmDeviceProbe {
    static QByteArray token(const JetKvmDevice& device) { return device.token; }
    static bool noPassword(const JetKvmDevice& device) { return device.noPassword; }
    static QString number(const JetKvmDevice& device) { return device.number; }
    static SignInPacing::Key key(const JetKvmDevice& device) { return device.pacingKey(); }
};

} // namespace zorv::core

namespace zorv::test {

// One fake JetKVM (tests/peers/jetkvm) and what a test needs around it: its run-time words, the
// requests it saw, and device objects of it on a test clock with a sign-in pacing of their own.
class JetKvmRig {
public:
    JetKvmRig();
    ~JetKvmRig();

    // Starts the fake over HTTP, or over HTTPS with a made certificate ("self-plain").
    bool start(const QString& certificate = {}, const QStringList& more = {});
    QString trouble() const { return peer.trouble(); }
    // The fake goes away as a device that is switched off does, and comes back on its port as
    // one that restarted (TestPeer::drop, TestPeer::comeBack).
    void drop() { peer.drop(); }
    bool comeBack() { return peer.comeBack(); }
    QUrl address() const { return peer.url(scheme); }
    QByteArray pin() const { return pinned; }

    // POST /fake/set; false when the fake did not take it.
    bool set(const QJsonObject& told);
    // POST of a JSON object to a /fake/ path; false when the fake did not take it.
    bool tell(const QString& path, const QJsonObject& body);
    // POST of a JSON body to a path; the answer's body.
    QByteArray post(const QString& path, const QByteArray& body);
    // GET of a /fake/ path as JSON.
    QJsonObject read(const QString& path);
    // Before each test: the fake's defaults, no sessions, a pacing of its own.
    bool fresh();
    // "VERB target" of every request the fake saw, in order.
    QStringList seen();
    // What the fake's WebRTC sessions were sent, in order: the JSON-RPC methods ("rpc") or the
    // "hidrpc" messages in hex ("hid"); the parameters of every call of a method.
    QStringList heard(const QString& kind);
    QList<QJsonObject> callsOf(const QString& method);
    // Waits until `what` was heard at least `count` times.
    bool waitHeard(const QString& kind, const QString& what, int count = 1);
    int count(const QString& start);

    // A device of the fake with the rig's paces, clock and pacing; `number` is the card's.
    std::unique_ptr<core::JetKvmDevice> device(const QString& password = QStringLiteral("test"),
                                               const QString& number = {});
    core::JetKvmDevice::Where where(const QString& number = {}) const;
    qint64 pacingWait(const core::JetKvmDevice& device) const;

    core::JetKvmPace paces;
    qint64 clock = 1000000; // the test clock, in ms, of the devices and the pacing
    std::shared_ptr<core::SignInPacing> pacing;
    std::shared_ptr<core::JetKvmKept> kept;

private:
    TestPeer peer;
    QString scheme = QStringLiteral("http");
    QByteArray pinned;
};

// The base of a test class over one fake JetKVM: started before the first test and made fresh
// before each.
class JetKvmRigTest : public QObject {
    Q_OBJECT

protected:
    JetKvmRig rig;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(rig.start(), qPrintable(rig.trouble())); }
    void init() { QVERIFY(rig.fresh()); }
};

// Looks once and waits for the look's end: the card's status then.
inline core::Status lookedAt(core::JetKvmDevice& device)
{
    QSignalSpy looked(&device, &core::JetKvmDevice::looked);
    device.look();
    if (!looked.wait(30000))
        return core::Status();
    return device.status();
}

// One action carried out by the device, and its one answer.
inline base::Result<core::Done> acted(core::JetKvmDevice& device, const core::Action& action)
{
    return answerTo<core::Done>([&](auto answer) { device.act(action, answer); });
}

// An action of that word (and MAC address, for "wol").
inline core::Action wordAction(const QString& kind, const QString& mac = {})
{
    core::Action action(kind);
    action.mac = mac;
    return action;
}

// A port of this host on which nothing listens (kvmd_rig.cpp).
int closedPort();

} // namespace zorv::test

Q_DECLARE_METATYPE(zorv::core::Action)
