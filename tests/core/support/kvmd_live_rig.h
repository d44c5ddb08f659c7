#pragma once

#include "core/kvmd_live.h"
#include "test_peer.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QStringList>

#include <memory>

namespace zorv::core {
class KvmdDevice;
}

namespace zorv::test {

// The fake PiKVM with its Janus service, one KvmdDevice driving it and one KvmdLive over it.
class KvmdLiveRig {
public:
    KvmdLiveRig();
    ~KvmdLiveRig();

    // Starts the fake, sets its live switches (see switchLive) and makes the device and the
    // live; false with the fake's words in trouble().
    bool start(const core::KvmdLive::Paces& paces, const QJsonObject& switches = {});
    QString trouble() const { return peer.trouble(); }

    // POST /fake/live (the switches of the fake's live picture); true when it was taken.
    bool switchLive(const QJsonObject& switches);
    // GET of one of the fake's own pages ("/fake/live", "/fake/seen").
    QJsonObject fake(const QString& path);

    core::KvmdDevice& device() { return *driver; }
    core::KvmdLive& live() { return *shared; }

private:
    TestPeer peer;
    QNetworkAccessManager network;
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
