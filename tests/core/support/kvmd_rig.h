#pragma once

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"
#include "kvmd_fake.h"
#include "one_answer.h"

#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

namespace zorv::core {

// The tests' look inside a device object.
struct KvmdDeviceProbe {
    static qint64 heldFor(const KvmdDevice& device) { return device.downError ? device.downUntil - device.now() : 0; }
    static int downCount(const KvmdDevice& device) { return device.downCount; }
    static bool downFromEvenWhenDown(const KvmdDevice& device) { return device.downFromEvenWhenDown; }
    static QByteArray token(const KvmdDevice& device) { return device.token; }
    static bool awakeLineOpen(const KvmdDevice& device) { return device.awakeLine != nullptr; }
    static bool driveAsking(const KvmdDevice& device) { return device.driveAsking; }
    static void request(KvmdDevice& device, const KvmdDevice::Ask& ask, KvmdDevice::Answer answer)
    {
        device.request(ask, std::move(answer));
    }
    static void ask(KvmdDevice& device, const KvmdDevice::Ask& ask,
                    std::function<void(base::Result<QJsonObject>)> answer)
    {
        device.ask(ask, std::move(answer));
    }
    // The power board and the Fingerbot.
    static void looked(KvmdDevice& device, const Status& status) { device.lastStatus = status; }
    static void severalInputs(KvmdDevice& device) { device.severalInputs = true; }
    static void versionEndpoint(KvmdDevice& device, bool answers) { device.versionEndpoint = answers; }
    static void hear(KvmdDevice& device, const QByteArray& text) { device.takeEvent(text); }
    static quint64 boardChanges(const KvmdDevice& device) { return device.boardChanges; }
    static void askBattery(KvmdDevice& device) { device.askBatteryWhenDue(); }
    static BoardHolds::Key holdKey(const KvmdDevice& device) { return device.holdKey(); }
};

} // namespace zorv::core

namespace zorv::test {

// One fake PiKVM and what a test needs around it: answers told at run time, the requests the
// fake saw, and device objects of it on a test clock with a sign-in pacing of their own.
class KvmdRig {
public:
    KvmdRig();
    ~KvmdRig();

    // Starts the fake over HTTP, or over HTTPS with a made certificate ("self-plain").
    bool start(const QString& certificate = {}, const QStringList& more = {});
    QString trouble() const { return fake.trouble(); }
    QUrl address() const { return fake.url(); }
    // The SHA-256 of the certificate the fake shows (empty over HTTP).
    QByteArray pin() const { return fake.pin(); }

    // The fake's run-time words (see kvmd_told.py); false when it did not take them.
    bool tell(const QJsonObject& told);
    bool set(const QJsonObject& options);
    bool clear();
    bool expire();
    // Before each test: no told answers, no sessions, no misbehaviour, a pacing of its own.
    bool fresh();
    // POST of a /fake/ path with a JSON body; false when the fake did not take it.
    bool post(const QString& path, const QJsonObject& body) { return fake.tell(path, body); }
    // GET of a /fake/ path as JSON (empty when it failed).
    QJsonObject read(const QString& path) { return fake.read(path); }
    // "VERB target" of every request the fake saw, in order.
    QStringList seen() { return fake.requestsSeen(); }
    // How many of them begin with the text.
    int count(const QString& start);

    // A device of the fake with the paces below and the rig's clock and pacing.
    std::unique_ptr<core::KvmdDevice> device(const QString& password = QStringLiteral("test"));
    core::KvmdDevice::WayIn way() const;

    core::KvmdPace paces;
    qint64 clock = 1000000; // the test clock, in ms, of the devices and the pacing
    std::shared_ptr<core::SignInPacing> pacing;

private:
    KvmdFake fake;
};

// The base of a test class over one fake kvmd: started before the first test and made fresh
// before each.
class KvmdRigTest : public QObject {
    Q_OBJECT

protected:
    KvmdRig rig;
    QStringList fakeMode; // the fake's mode options, set by a test class that needs one

private Q_SLOTS:
    void initTestCase() { QVERIFY2(rig.start({}, fakeMode), qPrintable(rig.trouble())); }
    void init() { QVERIFY(rig.fresh()); }
};

// A port of this host on which nothing listens.
int closedPort();

} // namespace zorv::test
