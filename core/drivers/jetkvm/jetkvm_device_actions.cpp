#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/drivers/jetkvm/jetkvm_live.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/net/answer_soon.h"

namespace zorv::core {

void JetKvmDevice::askSnapshot(int, std::function<void(base::Result<Snapshot>)> answer)
{
    answerSoon(this, [answer = std::move(answer), shown = viewer->snapshot()] { answer(shown); });
}

void JetKvmDevice::act(const Action&, std::function<void(base::Result<Done>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] {
        answer(base::Error("action_failed", "It was not done: this program carries out no actions on a JetKVM."));
    });
}

void JetKvmDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] { answer(QList<WakeTarget>()); });
}

std::unique_ptr<OwnLive> JetKvmDevice::makeLive()
{
    return std::make_unique<JetKvmLive>(viewer.get());
}

} // namespace zorv::core
