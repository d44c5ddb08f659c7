// Looking at the guest: its current status on the card, its identity checked now and then.
#include "core/drivers/proxmox/proxmox_device.h"

#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_device_parts.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "core/net/answer_soon.h"

#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr qint64 farBack = -(qint64(1) << 62);

} // namespace

Status ProxmoxDevice::status() const
{
    // What stands in for looks that told nothing is judged by its age now, between looks too.
    Status now = standingFor ? proxmox::standingIn(*standingFor, lastRead, this->now() - lastReadAt)
                             : lastStatus.value_or(Status{});
    now.picture = false;
    now.screen = console->mayOffer() && now.state == QLatin1String("online");
    if (now.screen && now.can) {
        *now.can << QStringLiteral("screen") << QStringLiteral("keys") << QStringLiteral("text") << QStringLiteral("live")
                 << QStringLiteral("control");
    }
    if (const auto [width, height] = console->pictureSize(); width > 0) {
        now.video.width = width;
        now.video.height = height;
    }
    if (const std::optional<base::Error> refusal = console->refusalNow(); refusal && now.server && runningSeen == true)
        now.server->no_screen = refusal->messageText();
    else if (const std::optional<base::Error> ended = console->endedLast(); ended && now.server && now.screen)
        now.server->no_screen = ended->messageText();
    now.media = identity.failure() ? std::nullopt : mountedNow;
    return now;
}

bool ProxmoxDevice::lookDue() const
{
    if (!lookSoonAt.isEmpty() && lookSoonAt.first() <= now())
        return true;
    return !(lastStatus && now() - lastLookAt <= paces.lookEvery);
}

void ProxmoxDevice::lookAgainSoon()
{
    const qint64 at = now();
    lastLookAt = farBack;
    lookSoonAt.clear();
    for (const std::int32_t offset : paces.lookSoon)
        lookSoonAt.append(at + offset);
}

void ProxmoxDevice::look()
{
    if (lookUnderWay)
        return;
    lookUnderWay = true;
    while (!lookSoonAt.isEmpty() && lookSoonAt.first() <= now())
        lookSoonAt.removeFirst();
    const std::optional<qint64> checkedAt = identity.lastCheck();
    if (const auto held = identity.failure(); held && checkedAt && now() - *checkedAt < paces.identityCheckAge) {
        answerSoon(this, [this, failure = *held] { endLook(proxmox::failedStatus(failure)); });
        return;
    }
    if (const auto held = requests.heldFailure()) {
        answerSoon(this, [this, failure = *held] { lookFailed(failure); });
        return;
    }
    const int generationBefore = identity.generation();
    Ask ask;
    ask.path = QStringLiteral("status/current");
    ofTheGuest(ask, QStringLiteral("look at this guest"), [this, generationBefore](base::Result<QJsonValue> data) {
        if (!data)
            return lookFailed(data.error());
        const proxmox::GuestState state = proxmox::readGuestState(*data);
        if (identity.generation() != generationBefore)
            return sawTheGuest(state);
        const std::optional<qint64> checkedAt = identity.lastCheck();
        const bool old = !checkedAt || now() - *checkedAt >= paces.identityCheckAge;
        const bool turned = state.running && runningSeen != state.running;
        const bool restarted = state.running == true && state.uptime && *state.uptime > 0 && bootMoment
                               && now() - *state.uptime * 1000 - *bootMoment > paces.restartSlack;
        if (!old && !turned && !restarted)
            return sawTheGuest(state);
        sameGuest(true, [this, state](base::Result<void> same) {
            // The host answered the status; a check that told nothing leaves it unchecked, not
            // unanswered.
            if (!same && proxmox::toldNothing(same.error()))
                return sawUnchecked(state, same.error());
            if (!same)
                return lookFailed(same.error());
            sawTheGuest(state);
        }, std::nullopt, {});
    });
}

void ProxmoxDevice::sawTheGuest(const proxmox::GuestState& state)
{
    if (const auto held = identity.failure())
        return endLook(proxmox::failedStatus(*held));
    runningSeen = state.running;
    if (state.running == false)
        bootMoment.reset();
    else if (state.running == true && state.uptime && *state.uptime > 0)
        bootMoment = now() - *state.uptime * 1000;
    endLook(statusOfTheGuest(state));
}

// The host answered the guest's status, and the check of which virtual machine has its number
// told nothing (`why`): the card shows the answer, saying that it is unchecked, with the age of
// that answer. What the driver knows of the guest (its run state, its start) stays as it was,
// so the next look checks again.
void ProxmoxDevice::sawUnchecked(const proxmox::GuestState& state, const base::Error& why)
{
    if (const auto held = identity.failure())
        return endLook(proxmox::failedStatus(*held));
    endLook(statusOfTheGuest(state), true, proxmox::Standing(why, true));
}

Status ProxmoxDevice::statusOfTheGuest(const proxmox::GuestState& state) const
{
    Status made = proxmox::statusOf(state, guest.vmid, guest.node, version());
    made.can = QStringList{QStringLiteral("power"), QStringLiteral("reset"), QStringLiteral("power_state"),
                           QStringLiteral("media")};
    return made;
}

void ProxmoxDevice::lookFailed(const base::Error& error)
{
    if (proxmox::toldNothing(error))
        return standIn(error);
    endLook(proxmox::failedStatus(error));
}

// A look whose request never went, or whose answer was another's, tells nothing about the
// guest: for a while its card keeps what the last look that heard of it showed, with that
// look's age, and says why in words about the host; after that its state is not known.
void ProxmoxDevice::standIn(const base::Error& error)
{
    endLook(proxmox::standingIn(error, lastRead, now() - lastReadAt), false, error);
}

void ProxmoxDevice::endLook(Status made, bool read, std::optional<proxmox::Standing> standing)
{
    standingFor = std::move(standing);
    if (read) {
        lastRead = made;
        lastReadAt = now();
    }
    lastStatus = std::move(made);
    lastLookAt = now();
    lookUnderWay = false;
    Q_EMIT looked();
}

void ProxmoxDevice::afterLook(int milliseconds, std::function<void(bool)> ended)
{
    if (!lookUnderWay) {
        answerSoon(this, [ended = std::move(ended)] { ended(false); });
        return;
    }
    auto answered = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto step = [this, answered, connection, ended] {
        if (*answered)
            return;
        *answered = true;
        disconnect(*connection);
        ended(lookUnderWay);
    };
    *connection = connect(this, &OwnDevice::looked, this, step);
    QTimer::singleShot(milliseconds, this, step);
}

} // namespace zorv::core
