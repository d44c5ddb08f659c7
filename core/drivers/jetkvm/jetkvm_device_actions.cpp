#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/actions/action.h"
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_layouts.h"
#include "core/drivers/jetkvm/jetkvm_live.h"
#include "core/drivers/jetkvm/jetkvm_typing.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"
#include "core/input/key_combination.h"
#include "core/net/answer_soon.h"

#include <QRegularExpression>

namespace zorv::core {

namespace {

using DoneAnswer = std::function<void(base::Result<Done>)>;
using Connection = QPointer<JetKvmConnection>;

bool isMac(const QString& text)
{
    static const QRegularExpression rule(QStringLiteral("\\A[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}\\z"));
    return rule.match(text).hasMatch();
}

// A connection the viewer refused: "in_use" and "another_machine" as they are, anything else
// under the opening that says what was not done.
base::Error refusedWith(const base::Result<Connection>& got, const QString& opening)
{
    const base::Error error = got.ok() ? base::Error("dropped", "The connection to the JetKVM ended") : got.error();
    if (error.is("in_use") || error.is("another_machine"))
        return error;
    return base::Error(QStringLiteral("action_failed"), opening + error.messageText());
}

void pressOnce(const Connection& connection, const QString& method, const QJsonObject& params, DoneAnswer answer)
{
    if (!connection)
        return answer(base::Error("action_failed", "It was not done: the connection to the JetKVM ended"));
    connection->ask(method, params, [answer = std::move(answer)](base::Result<json::Value> got) {
        if (got.ok())
            return answer(Done());
        if (got.error().is("dropped"))
            return answer(base::Error(QStringLiteral("action_failed"),
                                      QStringLiteral("It was not done: ") + got.error().messageText()));
        answer(got.error());
    });
}

void pressAtx(const Connection& connection, const QString& word, DoneAnswer answer)
{
    if (!connection)
        return answer(base::Error("action_failed", "It was not done: the connection to the JetKVM ended"));
    auto takenMeanwhile = std::make_shared<bool>(connection->isTaken());
    const QMetaObject::Connection watch =
        QObject::connect(connection, &JetKvmConnection::takenByAnother, [takenMeanwhile] { *takenMeanwhile = true; });
    connection->ask(QStringLiteral("getActiveExtension"), {},
                    [connection, word, takenMeanwhile, watch, answer = std::move(answer)](base::Result<json::Value> got) {
                        QObject::disconnect(watch);
                        const bool taken = *takenMeanwhile || (connection && connection->isTaken());
                        if (!got.ok()) {
                            if (got.error().is("in_use") || taken)
                                return answer(JetKvmConnection::takenError());
                            if (got.error().is("action_failed"))
                                return answer(got.error());
                            return answer(base::Error("action_failed", "Nothing was pressed: Zorv was not told whether "
                                                                       "the JetKVM's power extension is on"));
                        }
                        if (got.value().kind != json::Kind::String || got.value().text != u"atx-power")
                            return answer(base::Error("action_failed", "This JetKVM has no ATX power extension switched on"));
                        if (!connection || taken)
                            return answer(JetKvmConnection::takenError());
                        const QString action = word == u"atx_power"        ? QStringLiteral("power-short")
                                             : word == u"atx_power_long" ? QStringLiteral("power-long")
                                                                          : QStringLiteral("reset");
                        pressOnce(connection, QStringLiteral("setATXPowerAction"), {{"action", action}}, answer);
                    });
}

} // namespace

void JetKvmDevice::act(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    const QString& word = action.kind;
    const auto refuse = [this, &answer](base::Error error) {
        answerSoon(this, [answer = std::move(answer), error = std::move(error)] { answer(error); });
    };
    if (word == u"resume") {
        forgetTrouble();
        return viewer->resume(std::move(answer));
    }
    if (word == u"ctrl_alt_del" || word == u"keys") {
        const QString combination = word == u"keys" ? action.combo : QStringLiteral("ControlLeft,AltLeft,Delete");
        const base::Result<KeysDown> read = parseKeys(combination, QStringLiteral("A JetKVM"));
        if (!read.ok())
            return refuse(read.error());
        return typeOn({KeyStroke{read.value().modifiers, read.value().keys}}, std::nullopt, std::move(answer));
    }
    if (word == u"text") {
        const QString text = action.typed + (action.enter ? QStringLiteral("\n") : QString());
        const qsizetype characters = text.toUcs4().size();
        if (characters < 1 || characters > 2000)
            return refuse(base::Error("invalid", "Text must be 1 to 2000 characters"));
        return typeOn({}, text, std::move(answer));
    }
    static const QStringList pressed{QStringLiteral("atx_power"),  QStringLiteral("atx_power_long"),
                                     QStringLiteral("atx_reset"),  QStringLiteral("reboot"),
                                     QStringLiteral("wol"),        QStringLiteral("jiggler_on"),
                                     QStringLiteral("jiggler_off")};
    if (!pressed.contains(word))
        return refuse(base::Error("invalid", "A JetKVM cannot do that"));
    press(action, std::move(answer));
}

void JetKvmDevice::press(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    if (action.kind == u"wol" && !isMac(action.mac))
        return answerSoon(this, [answer = std::move(answer)] { answer(base::Error("invalid", "Not a valid MAC address")); });
    forgetTrouble();
    viewer->withConnection(false, [word = action.kind, mac = action.mac, answer = std::move(answer)](
                                      base::Result<Connection> got) {
        if (!got.ok() || !got.value())
            return answer(refusedWith(got, QStringLiteral("It was not done: ")));
        const Connection& connection = got.value();
        if (word.startsWith(QLatin1String("atx_")))
            return pressAtx(connection, word, answer);
        if (word == u"reboot")
            // A "timeout" here (the JetKVM may have gone to restart, or its line ended while the
            // call was out) may have been done: it stays the "timeout" the wall shows as such.
            return pressOnce(connection, QStringLiteral("reboot"), {{"force", true}}, answer);
        if (word == u"wol")
            return pressOnce(connection, QStringLiteral("sendWOLMagicPacket"), {{"macAddress", mac}}, answer);
        pressOnce(connection, QStringLiteral("setJigglerState"), {{"enabled", word == u"jiggler_on"}}, answer);
    });
}

void JetKvmDevice::typeOn(std::vector<KeyStroke> reports, std::optional<QString> text,
                          std::function<void(base::Result<Done>)> answer)
{
    const QPointer<JetKvmDevice> self(this);
    const quint64 stopsAtStart = stopCount;
    typingQueue.append([self, stopsAtStart, reports = std::move(reports), text = std::move(text),
                        answer = std::move(answer)](bool stopped) mutable {
        if (stopped)
            return answer(stoppedError());
        const auto finisher = [self, answer = std::move(answer)](base::Result<Done> result) {
            answer(std::move(result));
            if (!self)
                return;
            self->typingUnderWay = false;
            self->typeNext();
        };
        if (!self)
            return finisher(stoppedError());
        const QString opening = text ? QStringLiteral("Nothing was typed: ") : QStringLiteral("It was not done: ");
        self->forgetTrouble();
        self->viewer->withConnection(true, [self, stopsAtStart, reports = std::move(reports), text, opening,
                                            finisher](base::Result<Connection> got) mutable {
            if (!got.ok() || !got.value())
                return finisher(refusedWith(got, opening));
            const Connection connection = got.value();
            jetkvm::TypingPaces paces;
            if (self)
                paces = {self->paces.typingAnswerLimit, self->paces.typingPause, self->paces.combinationHold,
                         self->paces.liveLineLimit};
            const auto beforeKey = [self] {
                if (self)
                    self->viewer->noteAsked();
            };
            const auto shouldStop = [self, stopsAtStart] { return !self || self->stopCount != stopsAtStart; };
            if (!text)
                return jetkvm::typeKeys(connection, std::move(reports), false, paces, beforeKey, shouldStop, finisher);
            connection->keyboardLayout([connection, text = *text, paces, beforeKey, shouldStop,
                                        finisher](base::Result<QString> layout) {
                if (!layout.ok() && layout.error().is("in_use"))
                    return finisher(layout.error());
                if (!layout.ok()) {
                    const QString why = layout.error().messageText();
                    return finisher(base::Error(QStringLiteral("action_failed"),
                        QStringLiteral("Nothing was typed: the JetKVM did not say which keyboard layout its computer uses")
                            + (why.endsWith(u"may have been done") ? QString() : QStringLiteral(" (%1)").arg(why))));
                }
                base::Result<std::vector<KeyStroke>> reports = keyReportsFor(text, layout.value());
                if (!reports.ok())
                    return finisher(reports.error());
                jetkvm::typeKeys(connection, std::move(reports).value(), true, paces, beforeKey, shouldStop, finisher);
            });
        });
    });
    typeNext();
}

void JetKvmDevice::typeNext()
{
    if (typingUnderWay || typingQueue.isEmpty())
        return;
    typingUnderWay = true;
    typingQueue.takeFirst()(false);
}

void JetKvmDevice::askSnapshot(int, std::function<void(base::Result<Snapshot>)> answer)
{
    answerSoon(this, [answer = std::move(answer), shown = viewer->snapshot()] { answer(shown); });
}

void JetKvmDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    viewer->withConnection(false, [answer = std::move(answer)](base::Result<Connection> got) {
        if (!got.ok() || !got.value())
            return answer(QList<WakeTarget>());
        got.value()->ask(QStringLiteral("getWakeOnLanDevices"), {}, [answer](base::Result<json::Value> list) {
            QList<WakeTarget> targets;
            if (list.ok() && list.value().kind == json::Kind::Array) {
                for (const json::Value& item : list.value().items) {
                    const json::Value* mac = item.kind == json::Kind::Object ? item.find(u"macAddress") : nullptr;
                    if (!mac || mac->kind != json::Kind::String || !isMac(mac->text))
                        continue;
                    const json::Value* name = item.find(u"name");
                    WakeTarget target;
                    target.name = name && name->kind == json::Kind::String ? jetkvm::shortTextOf(name, 100) : QString();
                    target.mac = mac->text;
                    targets.append(target);
                }
            }
            answer(targets);
        });
    });
}

std::unique_ptr<OwnLive> JetKvmDevice::makeLive()
{
    return std::make_unique<JetKvmLive>(viewer.get());
}

QStringList JetKvmDevice::canWords(bool atx, bool media)
{
    QStringList words{QStringLiteral("screen"), QStringLiteral("keys"), QStringLiteral("text"),
                      QStringLiteral("jiggler"), QStringLiteral("wol"), QStringLiteral("reboot"),
                      QStringLiteral("resume"), QStringLiteral("live"), QStringLiteral("control")};
    if (atx)
        words << QStringLiteral("power") << QStringLiteral("reset");
    // The word the menus look for before they offer the media box.
    if (media)
        words << QStringLiteral("media");
    return words;
}

} // namespace zorv::core
