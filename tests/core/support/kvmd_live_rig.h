#pragma once

#include "core/drivers/kvmd/kvmd_live.h"
#include "core/wall/driver_paces.h"
#include "kvmd_fake.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>

namespace zorv::core {
class KvmdDevice;
}

namespace zorv::test {

// Paces of a live that tries its ways of carrying pictures again within a fraction of a second,
// for tests that watch it change ways.
core::KvmdLive::Paces quickLivePaces();

// The fake PiKVM with its Janus service, one KvmdDevice driving it and one KvmdLive over it.
class KvmdLiveRig {
public:
    KvmdLiveRig();
    ~KvmdLiveRig();

    // Starts the fake, sets its live switches (see switchLive) and makes the device and the
    // live; false with the fake's words in trouble().
    // The fake's mode options (kvmd_fake.h), before start: a still screen, whose snapshots are
    // all one picture, so that a test counts the pictures the live hands on.
    QStringList fakeMode = kvmdStill;
    bool start(const core::KvmdLive::Paces& paces, const QJsonObject& switches = {},
               const core::KvmdPace& devicePaces = {});
    QString trouble() const { return fake.trouble(); }

    // POST /fake/live: the switches of the fake's live picture (tests/peers/kvmd/kvmd_janus.py).
    bool switchLive(const QJsonObject& switches) { return fake.tell(QStringLiteral("/fake/live"), switches); }
    // GET /fake/live: what the fake's Janus service saw.
    QJsonObject janusSeen() { return fake.read(QStringLiteral("/fake/live")); }

    core::KvmdDevice& device() { return *driver; }
    core::KvmdLive& live() { return *shared; }

    KvmdFake fake;

private:
    std::unique_ptr<core::KvmdDevice> driver;
    std::unique_ptr<core::KvmdLive> shared;
};

// Everything one viewer's Live said, in order.
struct LiveWatch {
    explicit LiveWatch(core::Live& live);

    // "opened", "video:h264" / "video:still", "picture:key" / "picture", "transport:<word>",
    // "control:on" / "control:off:<code>", "leftDown", "closed:<code>".
    QStringList said;
    QList<core::Live::Picture> pictures;

    // The transport words told so far, in order, repeats of the same word left out.
    QStringList transports() const;
    int count(const QString& what) const { return int(said.count(what)); }
};

} // namespace zorv::test
