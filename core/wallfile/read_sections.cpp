// The sections of a wall file other than its devices: saved actions, alert settings, wall
// settings, and the content as a whole.
#include "core/wallfile/link_checks.h"
#include "core/wallfile/text_rules.h"
#include "core/wallfile/wall_file.h"

#include <QRegularExpression>

namespace zorv::core::exchange {

namespace {

void tell(Problem* problem, int section, qsizetype index, const QString& reason, bool serverMayTake)
{
    if (!problem || problem->section != 0)
        return;
    *problem = Problem{section, index, reason, serverMayTake};
}

bool isTrue(const json::Value* value) { return value && value->kind == json::Kind::Bool && value->boolean; }

bool boolOr(const json::Value* value, bool fallback)
{
    return value && value->kind == json::Kind::Bool ? value->boolean : fallback;
}

// The written form of a key combination: 1 to 8 names separated by ",", each 2 to 16
// characters, A-Z first, then A-Z, a-z or 0-9.
bool isKeysText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Z][A-Za-z0-9]{1,15}(,[A-Z][A-Za-z0-9]{1,15}){0,7}$"));
    return form.match(text).hasMatch();
}

std::optional<ActionEntry> readAction(const json::Value& element, QString& reason)
{
    if (element.kind != json::Kind::Object) {
        reason = words("not an entry");
        return std::nullopt;
    }
    ActionEntry entry;
    const json::Value* name = element.find(u"name");
    const auto line = name ? readLine(*name, 60) : std::nullopt;
    if (!line || line->isEmpty()) {
        reason = words("it has no name");
        return std::nullopt;
    }
    entry.name = *line;
    const json::Value* kind = element.find(u"kind");
    if (!kind || kind->kind != json::Kind::String || (kind->text != u"keys" && kind->text != u"text")) {
        reason = words("it is not a kind of action this version knows");
        return std::nullopt;
    }
    entry.isText = kind->text == u"text";
    if (!entry.isText) {
        const json::Value* keys = element.find(u"keys");
        if (!keys || keys->kind != json::Kind::String || !isKeysText(keys->text)) {
            reason = words("its keys are not keys this version knows");
            return std::nullopt;
        }
        if (keys->text.split(u',').contains(QStringLiteral("Power"))) {
            reason = words("the keyboard's Power key is not sent. A machine's power is under Power.");
            return std::nullopt;
        }
        entry.keys = keys->text;
    } else {
        const json::Value* text = element.find(u"text");
        const qsizetype length = text && text->kind == json::Kind::String ? characters(text->text) : 0;
        if (length < 1 || length > 2000) {
            reason = words("it has no text to type, or more than can be typed at once");
            return std::nullopt;
        }
        entry.text = ownCopy(text->text);
        entry.enter = isTrue(element.find(u"enter"));
    }
    entry.danger = isTrue(element.find(u"danger"));
    return entry;
}

// A webhook member counts as set when it is true, a number other than 0, a text that is not
// empty, or an array or object that is not empty.
bool isSet(const json::Value* value)
{
    if (!value)
        return false;
    switch (value->kind) {
    case json::Kind::Bool: return value->boolean;
    case json::Kind::Number: return value->number != 0;
    case json::Kind::String: return !value->text.isEmpty();
    case json::Kind::Array: return !value->items.empty();
    case json::Kind::Object: return !value->members.empty();
    case json::Kind::Null: return false;
    }
    return false;
}

} // namespace

std::vector<ActionEntry> readActions(const json::Value& value, QStringList& messages, Problem* problem)
{
    std::vector<ActionEntry> read;
    if (value.kind != json::Kind::Array) {
        messages << words("The list of saved actions is not a list");
        return read;
    }
    if (qsizetype(value.items.size()) > mostActions)
        messages << words("More than %1 saved actions: the ones after that").arg(mostActions);
    const qsizetype count = std::min<qsizetype>(value.items.size(), mostActions);
    for (qsizetype i = 0; i < count; ++i) {
        QString reason;
        auto entry = readAction(value.items[size_t(i)], reason);
        if (entry) {
            read.push_back(std::move(*entry));
            continue;
        }
        messages << words("Saved action %1: %2").arg(i + 1).arg(reason);
        tell(problem, 2, i, reason, false);
    }
    return read;
}

std::optional<AlertSettings> readAlerts(const json::Value& value, QStringList& messages, Problem* problem)
{
    if (value.kind != json::Kind::Object) {
        messages << words("The alert settings are not settings");
        return std::nullopt;
    }
    AlertSettings settings;
    settings.enabled = boolOr(value.find(u"enabled"), false);
    const json::Value* format = value.find(u"format");
    static const QStringList formats{u"auto"_qs, u"json"_qs, u"ntfy"_qs, u"slack"_qs, u"discord"_qs};
    if (format && format->kind == json::Kind::String && formats.contains(format->text))
        settings.format = format->text;
    settings.offline = boolOr(value.find(u"offline"), true);
    settings.no_signal = boolOr(value.find(u"no_signal"), true);
    settings.problem = boolOr(value.find(u"problem"), true);
    settings.recovered = boolOr(value.find(u"recovered"), true);
    const json::Value* webhook = value.find(u"webhook");
    if (!isSet(webhook))
        return settings;
    const Webhook verdict = readWebhook(*webhook);
    switch (verdict.verdict) {
    case Webhook::Accepted:
        settings.webhook = verdict.text;
        break;
    case Webhook::NotAnAddress:
        messages << words("Alert settings: the address alerts go to is not a web address");
        tell(problem, 3, 0, words("the address alerts go to is not a web address"), false);
        break;
    case Webhook::XnName:
        messages << words("Alert settings: the address alerts go to is at a name in its xn-- form, which this "
                          "program does not take from a file (a Zorv server may)");
        tell(problem, 3, 0,
             words("the address alerts go to is at a name in its xn-- form: a Zorv server may take such an "
                   "address, and this program cannot tell whether it does"),
             true);
        break;
    case Webhook::NotFromFile:
        messages << words("Alert settings: the address alerts go to is one this program does not take from a "
                          "file (a Zorv server may)");
        tell(problem, 3, 0,
             words("the address alerts go to is one that a Zorv server may take, and this program cannot tell "
                   "whether it does"),
             true);
        break;
    }
    return settings;
}

std::optional<WallSettings> readWall(const json::Value& value, QStringList& messages, Problem* problem)
{
    if (value.kind != json::Kind::Object) {
        messages << words("The wall's settings are not settings");
        return std::nullopt;
    }
    WallSettings settings;
    if (const json::Value* interval = value.find(u"interval")) {
        if (interval->kind == json::Kind::Number && interval->number >= 0.2 && interval->number <= 60) {
            settings.interval = interval->number;
        } else {
            messages << words("Wall settings: how often pictures are fetched is not a time this version allows");
            tell(problem, 4, 0,
                 words("how often pictures are fetched is not a time a file holds (a fifth of a second to a "
                       "minute)"),
                 false);
        }
    }
    if (const json::Value* check = value.find(u"update_check"); check && check->kind == json::Kind::Bool)
        settings.update_check = check->boolean;
    return settings;
}

Content readContent(const json::Value& object, bool sealed, Problem* problem)
{
    Content content;
    if (const json::Value* made = object.find(u"made");
        made && made->kind == json::Kind::Number && made->number >= 0 && made->number < 1e11)
        content.made = made->number;
    if (const json::Value* program = object.find(u"program")) {
        if (auto line = readLine(*program, 20))
            content.program = *line;
    }
    if (const json::Value* devices = object.find(u"devices"))
        content.devices = readDevices(*devices, content.messages, problem);
    if (const json::Value* actions = object.find(u"actions"))
        content.actions = readActions(*actions, content.messages, problem);
    if (const json::Value* alerts = object.find(u"alerts"))
        content.alerts = readAlerts(*alerts, content.messages, problem);
    if (const json::Value* wall = object.find(u"wall"))
        content.wall = readWall(*wall, content.messages, problem);
    content.sealed = sealed;
    return content;
}

bool holdsSecrets(const Content& content)
{
    if (content.devices) {
        for (const DeviceEntry& device : *content.devices) {
            if (!device.password.isEmpty())
                return true;
        }
    }
    if (content.actions) {
        for (const ActionEntry& action : *content.actions) {
            if (!action.text.isEmpty())
                return true;
        }
    }
    return content.alerts && !content.alerts->webhook.isEmpty();
}

} // namespace zorv::core::exchange
