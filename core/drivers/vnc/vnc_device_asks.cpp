#include "core/drivers/vnc/vnc_device.h"

#include "core/actions/action.h"
#include "core/net/answer_soon.h"
#include "core/wall/wall_records.h"

#include <QPointer>

namespace zorv::core {

void VncDevice::askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer)
{
    if (std::optional<base::Error> notShown = console->state()) {
        answerSoon(this, [answer = std::move(answer), error = std::move(*notShown)] { answer(error); });
        return;
    }
    QPointer<VncDevice> self(this);
    console->watch(width, [self, answer = std::move(answer)](base::Result<QByteArray> watched) mutable {
        if (!self)
            return;
        answerSoon(self, [answer = std::move(answer), watched = std::move(watched)]() mutable {
            if (!watched.ok()) {
                answer(watched.takeError());
                return;
            }
            Snapshot snapshot;
            snapshot.picture = std::move(watched).value();
            snapshot.signal = true;
            answer(std::move(snapshot));
        });
    });
}

void VncDevice::act(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    QPointer<VncDevice> self(this);
    auto allowed = [self] { return !self.isNull(); };
    auto finish = [answer = std::move(answer)](base::Result<void> done) {
        if (!done.ok())
            answer(done.takeError());
        else
            answer(Done{});
    };
    if (action.kind == u"keys")
        console->press(action.combo, allowed, finish);
    else if (action.kind == u"ctrl_alt_del")
        console->press(QStringLiteral("ControlLeft,AltLeft,Delete"), allowed, finish);
    else if (action.kind == u"text")
        console->type(action.typed, allowed, finish, action.enter);
    else
        answerSoon(this, [finish] { finish(base::Error("invalid", "A VNC server cannot do that")); });
}

void VncDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] { answer(QList<WakeTarget>()); });
}

void VncDevice::stop()
{
    console->stopTyping();
}

void VncDevice::identify(std::function<void(base::Result<Identity>)> done)
{
    const std::int64_t limit =
        std::int64_t(pace.console.lineOpening) + pace.console.handshakeTimeout + 1000;
    const std::int64_t start = now();
    console->peek();
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [this, timer, limit, start, done = std::move(done)] {
        console->peek();
        std::optional<base::Result<Identity>> answer;
        if (console->isOpen()) {
            Identity identity;
            identity.name = console->devozidName();
            if (console->version() > 0)
                identity.version = QStringLiteral("RFB 3.%1").arg(console->version());
            identity.model = identity.name;
            answer = std::move(identity);
        } else if (const std::optional<base::Error> resting = console->restingTrouble();
                   resting && resting->code != "no_stream") {
            answer = *resting;
        } else if (now() - start > limit) {
            answer = base::Error("timeout", "The VNC server did not finish the handshake in time");
        }
        if (!answer)
            return;
        timer->stop();
        timer->deleteLater();
        done(std::move(*answer));
    });
    timer->start();
}

} // namespace zorv::core
