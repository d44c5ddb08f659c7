#include "core/actions/kvmd_action_request.h"

#include "core/actions/action.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>

namespace zorv::core {
namespace {

constexpr int portTimeOut = 30000;
constexpr int textTimeOut = 90000;
constexpr qsizetype textLimit = 2000;

// The kinds that need nothing but their word, searched in this order.
struct FixedRequest {
    const char* kind;
    const char* path;
    const char* name;  // the one query item, or none
    const char* value;
};

constexpr std::array<FixedRequest, 7> fixedRequests{{
    {"reboot", "/api/upgrade/reboot", nullptr, nullptr},
    {"ctrl_alt_del", "/api/hid/events/send_shortcut", "keys", "ControlLeft,AltLeft,Delete"},
    {"atx_power", "/api/atx/click", "button", "power"},
    {"atx_power_long", "/api/atx/click", "button", "power_long"},
    {"atx_reset", "/api/atx/click", "button", "reset"},
    {"jiggler_on", "/api/hid/set_params", "jiggler", "1"},
    {"jiggler_off", "/api/hid/set_params", "jiggler", "0"},
}};

base::Error invalid(const QString& message)
{
    return base::Error(QStringLiteral("invalid"), message);
}

KvmdActionRequest requestOf(const char* path, const QString& name, const QString& value, int timeOutMs = 0)
{
    KvmdActionRequest request;
    request.path = QString::fromLatin1(path);
    if (!name.isEmpty())
        request.query.addQueryItem(name, value);
    request.timeOutMs = timeOutMs;
    return request;
}

// Code points: a surrogate pair counts once.
qsizetype codePoints(QStringView text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --count;
    }
    return count;
}

base::Result<KvmdActionRequest> keysRequest(const QString& keys)
{
    static const QRegularExpression form(
        QStringLiteral("\\A[A-Z][A-Za-z0-9]{1,15}(,[A-Z][A-Za-z0-9]{1,15}){0,7}\\z"));
    if (!form.match(keys).hasMatch())
        return invalid(QStringLiteral("Not a valid key combination"));
    if (keys.split(u',').contains(QStringLiteral("Power")))
        return invalid(kvmdPowerKeyRefusal());
    return requestOf("/api/hid/events/send_shortcut", QStringLiteral("keys"), keys);
}

// The limit counts what the user typed; the line feed of Enter goes on top of it.
base::Result<KvmdActionRequest> textRequest(const QString& typed, bool enter)
{
    const qsizetype count = codePoints(typed);
    if (count < 1 || count > textLimit)
        return invalid(QStringLiteral("Text must be 1 to 2000 characters"));
    KvmdActionRequest request = requestOf("/api/hid/print", QStringLiteral("limit"), QStringLiteral("0"), textTimeOut);
    request.body = typed.toUtf8();
    if (enter)
        request.body.append('\n');
    return request;
}

} // namespace

bool kvmdSaysNotDone(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() && document.object().value(QLatin1String("ok")) == QJsonValue(false);
}

QString kvmdPowerKeyRefusal()
{
    return QStringLiteral("The keyboard's Power key is not sent. A machine's power is under Power.");
}

base::Result<KvmdActionRequest> kvmdRequestFor(const Action& action, int ports)
{
    const QString& kind = action.kind;
    if (kind == QLatin1String("port")) {
        if (action.portNumber < 0 || action.portNumber >= ports)
            return invalid(QStringLiteral("This KVM has no such port"));
        return requestOf("/api/switch/set_active", QStringLiteral("port"), QString::number(action.portNumber),
            portTimeOut);
    }
    if (kind == QLatin1String("wol")) {
        static const QRegularExpression form(QStringLiteral("\\A[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}\\z"));
        if (!form.match(action.mac).hasMatch())
            return invalid(QStringLiteral("Not a valid MAC address"));
        return requestOf("/api/wol/wake", QStringLiteral("mac"), action.mac);
    }
    if (kind == QLatin1String("keys"))
        return keysRequest(action.combo);
    if (kind == QLatin1String("text"))
        return textRequest(action.typed, action.enter);
    for (const FixedRequest& fixed : fixedRequests) {
        if (kind == QLatin1String(fixed.kind))
            return requestOf(fixed.path, QString::fromLatin1(fixed.name), QString::fromLatin1(fixed.value));
    }
    return invalid(QStringLiteral("This KVM cannot do that"));
}

} // namespace zorv::core
