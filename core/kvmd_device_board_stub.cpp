#include "core/kvmd_device.h"

#include "core/action.h"
#include "core/answer_soon.h"

namespace zorv::core {

// Stands in for the power board, the Fingerbot and the actions until their own files
// replace this one.

void KvmdDevice::act(const Action&, std::function<void(base::Result<Done>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] {
        answer(base::Error("invalid", "This KVM cannot carry out actions yet"));
    });
}

std::optional<QJsonObject> KvmdDevice::freshBoardState() const
{
    return std::nullopt;
}

void KvmdDevice::takeEvent(const QByteArray&) {}

void KvmdDevice::forgetHeardBoard() {}

void KvmdDevice::askBatteryWhenDue() {}

std::optional<FingerbotFacts> KvmdDevice::fingerbotFacts() const
{
    return std::nullopt;
}

void KvmdDevice::leavePresses() {}

} // namespace zorv::core
