#include "core/drivers/kvmd/kvmd_device.h"

#include "core/actions/action.h"
#include "core/actions/kvmd_action_request.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/answer_soon.h"

namespace zorv::core {

namespace {

bool isOneOf(const QString& kind, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (kind == QLatin1String(word))
            return true;
    }
    return false;
}

} // namespace

QString KvmdDevice::powerUnknownWhy() const
{
    if (severalInputs) {
        return QStringLiteral("Whether this machine is on is not known. Its KVM's board says the power light is off "
                              "while the screen shows a picture, and on a KVM with several inputs the board may be "
                              "wired to another computer than the one on screen, so a press of the power button could "
                              "shut a running machine down. A hold of the power button still goes; to switch on the "
                              "computer the board is wired to, show its input first and press again.");
    }
    return QStringLiteral("Whether this machine is on is not known. Its KVM's board says the power light is off while "
                          "the screen shows a picture, so its power-LED wires are probably not connected, and a press "
                          "of the power button could shut a running machine down.");
}

base::Error KvmdDevice::powerUnknown() const
{
    QString why = powerUnknownWhy();
    why[0] = why[0].toLower();
    return base::Error(QStringLiteral("power_unknown"), QStringLiteral("Nothing was pressed: ") + why);
}

bool KvmdDevice::powerPressRefused() const
{
    // A short press of the power button while the board says off and the screen shows a
    // picture could switch a running machine off.
    return lastStatus && lastStatus->atx.enabled && lastStatus->atx.power == false
        && lastStatus->video.signal == true;
}

base::Error KvmdDevice::noSuchCall(const QString& kind)
{
    if (kind == QLatin1String("wol")) {
        return base::Error(QStringLiteral("invalid"),
                           QStringLiteral("This KVM has no Wake-on-LAN that Zorv can ask for: wake the machine from "
                                          "the KVM's own page."));
    }
    return base::Error(QStringLiteral("invalid"),
                       QStringLiteral("This KVM has no reboot that Zorv can ask for: restart it from its own page."));
}

QMap<QString, QString> KvmdDevice::refusedNow() const
{
    QMap<QString, QString> refused;
    // Only the other make's kvmd has a reboot and Wake-on-LAN of its own; the first look tells.
    if (versionEndpoint == false) {
        for (const char* kind : {"reboot", "wol"})
            refused.insert(QLatin1String(kind), noSuchCall(QLatin1String(kind)).messageText());
    }
    if (powerPressRefused()) {
        // Said before anything is asked: nothing was pressed, and the note does not say so.
        const QString said = powerUnknownWhy();
        refused.insert(QStringLiteral("atx_power"), said);
        refused.insert(QStringLiteral("fingerbot_power"), said);
    }
    return refused;
}

void KvmdDevice::act(const Action& action, DoneAnswer done)
{
    const QString kind = action.kind;
    const auto refuse = [this, &done](base::Error refusal) {
        answerSoon(this, [done = std::move(done), refusal = std::move(refusal)] { done(refusal); });
    };
    if (isOneOf(kind, {"atx_power", "fingerbot_power"}) && powerPressRefused()) {
        refuse(powerUnknown());
        return;
    }
    if (isOneOf(kind, {"fingerbot_power", "fingerbot_power_long"})) {
        pressFingerbot(kind, std::move(done));
        return;
    }
    base::Result<KvmdActionRequest> made = kvmdRequestFor(action, lastStatus ? int(lastStatus->ports.list.size()) : 0);
    if (!made) {
        refuse(made.takeError());
        return;
    }
    Ask ask;
    ask.verb = QByteArrayLiteral("POST");
    ask.path = made->path;
    ask.query = made->query;
    ask.body = made->body;
    ask.timeout = made->timeOutMs;
    ask.type = QByteArrayLiteral("text/plain; charset=utf-8");
    ask.patient = true;
    ask.evenWhenDown = true;
    ask.owed = isOneOf(kind, {"text", "keys", "ctrl_alt_del"});
    if (isOneOf(kind, {"atx_power", "atx_power_long", "atx_reset"})) {
        pressBoard(kind, ask, std::move(done));
        return;
    }
    request(ask, [this, kind, port = action.portNumber, done = std::move(done)](base::Result<Reply> got) {
        actAnswered(kind, port, std::move(got), done);
    });
}

void KvmdDevice::actAnswered(const QString& kind, int port, base::Result<Reply> got, const DoneAnswer& done)
{
    if (!got.ok()) {
        // A restart often breaks its own answer off.
        if (kind == QLatin1String("reboot") && (got.error().is("dropped") || got.error().is("timeout")))
            done(Done{});
        else
            done(got.takeError());
        return;
    }
    const Reply& reply = got.value();
    // kvmd 4.x has no reboot nor Wake-on-LAN call: the KVM lacks it, the machine did not fail.
    if (reply.status == 404 && isOneOf(kind, {"reboot", "wol"})) {
        done(noSuchCall(kind));
        return;
    }
    // A 200 whose body says the device did not do it is no success either, and a server error
    // that says what went wrong is the KVM's refusal; one that says nothing leaves open whether
    // it was done.
    if (std::optional<base::Error> refusal = kvmdSaidNotDone(reply.status, reply.body)) {
        done(std::move(*refusal));
        return;
    }
    if (reply.status >= 500) {
        done(base::Error(QStringLiteral("action_unknown"),
                         QStringLiteral("The KVM answered HTTP %1 without saying whether it did it. It may have: "
                                        "look at the machine before sending it again.")
                             .arg(reply.status)));
        return;
    }
    if (reply.status != 200) {
        done(kvmdRefusal(reply.status, reply.body));
        return;
    }
    if (kind == QLatin1String("port"))
        tookTheSwitch(port);
    done(Done{});
}

void KvmdDevice::tookTheSwitch(int port)
{
    dropPictures();
    if (lastStatus && port >= 0 && port < lastStatus->ports.list.size()) {
        lastStatus->ports.active = port;
        activePort = port;
        portJustChanged = true;
    }
    makeLookDue();
    Q_EMIT statusChanged();
}

} // namespace zorv::core
