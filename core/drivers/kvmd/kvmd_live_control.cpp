#include "core/drivers/kvmd/kvmd_live.h"

#include "base/result.h"
#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_handle.h"
#include "core/net/answer_soon.h"

namespace zorv::core {

bool KvmdLive::holdsControl() const
{
    return holder != nullptr;
}

bool KvmdLive::controlled(const Handle* handle) const
{
    return handle == holder && console && granted;
}

KvmdConsoleLine* KvmdLive::consoleFor(const Handle* handle) const
{
    return handle == holder ? console : nullptr;
}

void KvmdLive::askControl(Handle* handle, bool take)
{
    if (!take) {
        if (handle == holder) {
            if (!granted)
                tellControl(handle, QStringLiteral("given_up"),
                            QStringLiteral("Keyboard and mouse were given back before the KVM had given them."), false);
            const QPointer<Handle> asker(handle);
            auto down = std::make_shared<bool>(false);
            *down = giveBack([asker, down] {
                if (asker)
                    tellControl(asker, {}, {}, *down);
            });
        } else if (viewerOf(handle)) {
            tellControl(handle, {}, {}, false);
        }
        return;
    }
    if (handle == holder || !viewerOf(handle) || !deviceThere())
        return;
    if (holder) {
        tellControl(handle, QStringLiteral("in_use"),
                    QStringLiteral("Keyboard and mouse of this machine are in use in another window. "
                                   "Release them there first."),
                    false);
        return;
    }
    holder = handle;
    // The line given back last is still releasing keys and closing: the take goes once it is
    // gone, so that the give-back's answer comes first and nothing of the two lines interleaves.
    if (linesLettingGo > 0) {
        takeWaits = true;
        return;
    }
    openConsole();
}

void KvmdLive::openConsole()
{
    const qint64 number = ++requestNumber;
    const QPointer<KvmdLive> self(this);
    device->openConsole([self, number](base::Result<std::unique_ptr<KvmdConsoleLine>> made) {
        if (self && self->requestNumber == number)
            self->consoleCame(std::move(made));
    });
}

void KvmdLive::lineLetGo()
{
    if (--linesLettingGo > 0 || !std::exchange(takeWaits, false) || !holder)
        return;
    if (!deviceThere()) {
        Handle* former = std::exchange(holder, nullptr);
        ++requestNumber;
        tellControl(former, endCode, endMessage, false);
        return;
    }
    openConsole();
}

void KvmdLive::consoleCame(base::Result<std::unique_ptr<KvmdConsoleLine>> made)
{
    if (!made) {
        ++requestNumber;
        granted = false;
        Handle* former = std::exchange(holder, nullptr);
        if (former)
            Q_EMIT former->controlChanged(false, made.error().codeText(), made.error().messageText());
        return;
    }
    delete std::exchange(console, made.value().release());
    KvmdConsoleLine* line = console;
    connect(line, &KvmdConsoleLine::opened, this, [this, line] { consoleOpened(line); });
    connect(line, &KvmdConsoleLine::closed, this,
            [this, line](const QString& code, const QString& message, bool leftDown) {
                consoleClosed(line, code, message, leftDown);
            });
}

void KvmdLive::consoleOpened(KvmdConsoleLine* line)
{
    if (line != console || !holder)
        return;
    granted = true;
    Q_EMIT holder->controlChanged(true, {}, {});
}

void KvmdLive::consoleClosed(KvmdConsoleLine* line, const QString& code, const QString& message, bool leftDown)
{
    if (line != console)
        return;
    const QPointer<Handle> former = std::exchange(holder, nullptr);
    granted = false;
    ++requestNumber;
    QString said = code;
    QString words = message;
    if (code == QLatin1String("auth_failed") && deviceThere()) {
        if (const std::optional<base::Error> refusal = device->consoleRefused(line->token())) {
            said = refusal->codeText();
            words = refusal->messageText();
        }
    }
    std::exchange(console, nullptr)->deleteLater();
    if (former && leftDown)
        Q_EMIT former->leftDown();
    if (former)
        Q_EMIT former->controlChanged(false, said, words);
}

bool KvmdLive::giveBack(std::function<void()> completion)
{
    ++requestNumber;
    const QPointer<Handle> former = std::exchange(holder, nullptr);
    granted = false;
    takeWaits = false;
    std::unique_ptr<KvmdConsoleLine> line(std::exchange(console, nullptr));
    const bool lineGoes = line != nullptr;
    if (line) {
        line->disconnect(this);
        ++linesLettingGo;
    }
    const QPointer<KvmdLive> self(this);
    const bool allUp = KvmdConsoleLine::letGo(
        line,
        [former] {
            if (former)
                Q_EMIT former->leftDown();
        },
        [self, lineGoes, completion = std::move(completion)] {
            if (completion)
                completion();
            if (self && lineGoes)
                self->lineLetGo();
        });
    return !allUp;
}

void KvmdLive::tellControl(Handle* handle, const QString& code, const QString& message, bool leftDown)
{
    answerSoon(handle, [handle, code, message, leftDown] {
        if (leftDown)
            Q_EMIT handle->leftDown();
        if (handle->isOpen())
            Q_EMIT handle->controlChanged(false, code, message);
    });
}

} // namespace zorv::core
