#include "kvmd_rig.h"

#include "support/port_hold.h"

#include <algorithm>

namespace zorv::test {

KvmdRig::KvmdRig()
    : pacing(std::make_shared<core::SignInPacing>(8192, [this] { return clock; }))
{
    // Generous paces: the fake answers at once, and a loaded machine must not fail a test.
    paces.lookWait = 20000;
    paces.pictureWait = 20000;
    paces.pacing = pacing;
}

KvmdRig::~KvmdRig() = default;

bool KvmdRig::start(const QString& certificate, const QStringList& more)
{
    return fake.start(certificate, more);
}

bool KvmdRig::tell(const QJsonObject& told)
{
    return post(QStringLiteral("/fake/answer"), told);
}

bool KvmdRig::set(const QJsonObject& options)
{
    return post(QStringLiteral("/fake/set"), options);
}

bool KvmdRig::clear()
{
    return post(QStringLiteral("/fake/clear"), {});
}

bool KvmdRig::expire()
{
    return post(QStringLiteral("/fake/expire"), {});
}

bool KvmdRig::fresh()
{
    pacing = std::make_shared<core::SignInPacing>(8192, [this] { return clock; });
    paces.pacing = pacing;
    return clear() && expire() && set({{"refuse", false}, {"drop", false}, {"asleep", false}, {"slow", 0}});
}

int KvmdRig::count(const QString& start)
{
    const QStringList requests = seen();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const QString& request) { return request.startsWith(start); }));
}

core::KvmdDevice::WayIn KvmdRig::way() const
{
    core::KvmdDevice::WayIn way;
    way.address = address();
    way.user = QStringLiteral("admin");
    way.knownByCertificate = !pin().isEmpty();
    way.certificate = pin();
    return way;
}

std::unique_ptr<core::KvmdDevice> KvmdRig::device(const QString& password)
{
    auto made = std::make_unique<core::KvmdDevice>(way(), password, paces);
    made->useClock([this] { return clock; });
    return made;
}

int closedPort()
{
    // Held for the rest of the test program, so that no other process comes to listen on it.
    static PortHold closed;
    return closed.port() ? closed.port() : closed.holdFree();
}

} // namespace zorv::test
