#include "core/net/awake_line.h"

#include <algorithm>

namespace zorv::core {

namespace {

DeviceLine::Limits awakeLimits(int openWithin)
{
    DeviceLine::Limits limits;
    limits.openMs = quint32(std::max(openWithin, 0));
    limits.outgoingRoom = 65536;
    limits.closeWaitMs = 2000;
    limits.sendTimeoutMs = 4000;
    limits.largestMessage = 1048576;
    limits.bytesPerSecond = 4194304;
    limits.messagesPerSecond = 2000;
    return limits;
}

} // namespace

AwakeLine::AwakeLine(DeviceLine::Road road, int openWithin, QObject* parent)
    : QObject(parent), device(std::move(road), awakeLimits(openWithin)), pinger(this)
{
    pinger.setObjectName(QStringLiteral("pinger"));
    connect(&device, &DeviceLine::ended, this, [this] {
        pinger.stop();
        Q_EMIT ended();
    });
    connect(&device, &DeviceLine::textCame, this, &AwakeLine::said);
    connect(&device, &DeviceLine::heard, this, &AwakeLine::heard);
    connect(&device, &DeviceLine::letIn, this, [this] {
        if (pingEvery > 0)
            pinger.start(pingEvery);
    });
    connect(&pinger, &QTimer::timeout, this, [this] { device.sendText(QByteArray(pingText)); });
}

AwakeLine::~AwakeLine()
{
    pinger.stop();
}

void AwakeLine::keepAwake(qint64 quickTextSize, int pace)
{
    device.acceptTexts(quickTextSize);
    pingEvery = std::max(pace, 0);
}

} // namespace zorv::core
