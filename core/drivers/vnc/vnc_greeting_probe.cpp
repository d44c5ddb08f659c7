#include "core/drivers/vnc/vnc_greeting_probe.h"

#include "core/net/device_line.h"
#include "core/rules/vnc_address.h"
#include "core/wall/driver_paces.h"

#include <algorithm>

namespace zorv::core {

std::optional<base::Error> certificateProblem(int reason)
{
    switch (reason) {
    case 4:
        return base::Error("cert_mismatch", "Certificate does not match the one saved for this device");
    case 5:
    case 6:
        return base::Error("cert_invalid", "The device's certificate is not trusted");
    case 3:
        return base::Error("cert_invalid",
            "The certificate saved for this device cannot be read. Look at its certificate and trust it again.");
    default:
        return std::nullopt;
    }
}

VncGreetingProbe::VncGreetingProbe(Where where, const VncPace& pace, std::function<std::int64_t()> clock,
    QObject* parent)
    : QObject(parent), where(std::move(where)), pace(pace), clock(std::move(clock))
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { ended(false, std::nullopt); });
}

VncGreetingProbe::~VncGreetingProbe()
{
    timer.stop();
    if (line) {
        line->disconnect(this);
        line->drop();
        line->deleteLater();
    }
}

void VncGreetingProbe::probe(std::int64_t interval)
{
    const std::int64_t now = clock();
    if (line || (lastProbeAt >= 0 && now - lastProbeAt < interval))
        return;
    lastProbeAt = now;
    greeting.clear();

    DeviceLine::Road road;
    road.url = vnc::lineUrl(where.address);
    road.pinned = where.knownByCertificate;
    road.pinnedDigest = where.pin;
    DeviceLine::Limits limits;
    limits.openMs = quint32(pace.console.lineOpening);
    limits.outgoingRoom = 65536;
    limits.closeWaitMs = quint32(pace.console.lineClosing);
    limits.sendTimeoutMs = 250;
    limits.largestMessage = 4096;
    limits.bytesPerSecond = 65536;
    limits.messagesPerSecond = 2000;
    line = new DeviceLine(road, limits);
    line->plainBytes();
    connect(line, &DeviceLine::bytesCame, this, &VncGreetingProbe::greetingBytes);
    connect(line, &DeviceLine::ended, this, [this](line::End why) { ended(false, int(why)); });
    timer.start(pace.console.lineOpening + pace.console.handshakeTimeout);
    line->open();
}

void VncGreetingProbe::serverAnswered()
{
    nobodyThere = false;
    problem.reset();
    lastProbeAt = clock();
}

std::optional<bool> greetingAdded(QByteArray& greeting, QByteArrayView bytes)
{
    constexpr qsizetype whole = 12;
    if (greeting.size() < whole)
        greeting += bytes.first(std::min(bytes.size(), whole - greeting.size()));
    if (greeting.size() < whole)
        return std::nullopt;
    return greeting.startsWith("RFB ");
}

void VncGreetingProbe::greetingBytes(const QByteArray& bytes)
{
    if (const std::optional<bool> rfb = greetingAdded(greeting, bytes))
        ended(*rfb, std::nullopt);
}

void VncGreetingProbe::ended(bool rfb, std::optional<int> reason)
{
    if (!line)
        return;
    timer.stop();
    problem = reason ? certificateProblem(*reason) : std::nullopt;
    nobodyThere = !rfb && !problem;
    DeviceLine* done = line;
    line = nullptr;
    done->disconnect(this);
    if (rfb) {
        connect(done, &DeviceLine::gone, done, &QObject::deleteLater);
        if (!done->close())
            done->deleteLater();
    } else {
        done->drop();
        done->deleteLater();
    }
}

} // namespace zorv::core
