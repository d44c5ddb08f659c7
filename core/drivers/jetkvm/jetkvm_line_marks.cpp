#include "core/drivers/jetkvm/jetkvm_line_marks.h"

namespace zorv::core {

namespace {

const QString liveState = QStringLiteral("live");
const QString catchingUpState = QStringLiteral("catching_up");
const QString waitingState = QStringLiteral("waiting_for_key");
const QString damagedState = QStringLiteral("damaged");
const QString catchingUpWords = QStringLiteral("Not live yet: catching up from the JetKVM's last key picture.");
const QString waitingWords =
    QStringLiteral("Not live: waiting for the JetKVM's next key picture, which it makes only at its own pace.");
const QString damagedWords = QStringLiteral(
    "The pictures coming are damaged: waiting for the JetKVM's next key picture, which it makes only at its own pace.");
const QString noWords;

} // namespace

void LineMarks::given(bool key)
{
    if (key)
        waitsForKey = false;
    damaged = false;
}

bool LineMarks::broken()
{
    if (!videoSent || damaged)
        return false;
    damaged = true;
    return true;
}

const QString& LineMarks::state(bool catchingUp) const
{
    if (!videoSent || waitsForKey)
        return waitingState;
    if (catchingUp)
        return catchingUpState;
    return damaged ? damagedState : liveState;
}

const QString& LineMarks::wordsOf(const QString& state)
{
    if (state == waitingState)
        return waitingWords;
    if (state == catchingUpState)
        return catchingUpWords;
    if (state == damagedState)
        return damagedWords;
    return noWords;
}

std::optional<QString> LineMarks::toTell(bool catchingUp, const QString& told) const
{
    const QString& now = state(catchingUp);
    if (told == now || (told.isEmpty() && now == liveState))
        return std::nullopt;
    return now;
}

} // namespace zorv::core
