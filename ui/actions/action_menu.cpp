#include "ui/actions/action_menu.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/wall/picture_rules.h"
#include "ui/actions/key_names.h"
#include "ui/actions/words.h"
#include "ui/wall/wall_card.h"

#include <QRegularExpression>

namespace zorv::ui {

namespace {

QVariantMap rowMap(const ActionMenu::Row& row)
{
    return {{QStringLiteral("id"), row.id},       {QStringLiteral("icon"), row.icon},
            {QStringLiteral("label"), row.label}, {QStringLiteral("hint"), row.hint},
            {QStringLiteral("danger"), row.danger}, {QStringLiteral("enabled"), row.enabled}};
}

// Counts code points; a surrogate pair is one.
qsizetype codePoints(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

bool isWholeText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QVariantMap menuMap(const ActionMenu& menu)
{
    QVariantList sections;
    for (const ActionMenu::Section& section : menu.sections) {
        QVariantList rows;
        for (const ActionMenu::Row& row : section.rows)
            rows.append(rowMap(row));
        sections.append(QVariantMap{
            {QStringLiteral("title"), section.title}, {QStringLiteral("note"), section.note}, {QStringLiteral("rows"), rows}});
    }
    return {{QStringLiteral("title"), menu.title},     {QStringLiteral("about"), menu.about},
            {QStringLiteral("warning"), menu.warning}, {QStringLiteral("kindNote"), menu.kindNote},
            {QStringLiteral("battery"), menu.battery}, {QStringLiteral("sections"), sections}};
}

QVariantMap questionMap(const Ask& ask)
{
    QVariantMap map{{QStringLiteral("title"), ask.title},
                    {QStringLiteral("text"), ask.heading},
                    {QStringLiteral("detail"), ask.detail},
                    {QStringLiteral("warning"), ask.warning},
                    {QStringLiteral("danger"), ask.danger},
                    {QStringLiteral("yes"), ask.yes.isEmpty() ? ask.title : ask.yes},
                    {QStringLiteral("targets"), QVariantList()},
                    {QStringLiteral("tick"), QString()},
                    {QStringLiteral("paces"), QVariantList()}};
    if (!ask.no.isEmpty())
        map.insert(QStringLiteral("no"), ask.no);
    return map;
}

QVariantMap runQuestionMap(const Ask& ask, const QList<QuestionTarget>& targets, int able)
{
    QVariantMap map = questionMap(ask);
    QVariantList listed;
    for (const QuestionTarget& target : targets) {
        listed.append(QVariantMap{{QStringLiteral("name"), target.name},
                                  {QStringLiteral("host"), target.host},
                                  {QStringLiteral("state"), target.state},
                                  {QStringLiteral("label"), target.label}});
    }
    const int count = able < 0 ? static_cast<int>(targets.size()) : able;
    map.insert(QStringLiteral("targets"), listed);
    // One left of those picked, where the others cannot take it.
    const bool one = count == 1;
    map.insert(QStringLiteral("yes"), one ? actionsText("Run on 1 KVM") : actionsText("Run on %1").arg(kvmsText(count)));
    if (ask.danger || ask.losesWork)
        map.insert(QStringLiteral("tick"), one ? actionsText("Yes, do this on that machine")
                                               : actionsText("Yes, do this on all %1 machines").arg(count));
    map.insert(QStringLiteral("paces"),
               QVariantList{choice(-1, actionsText("A few at a time")), choice(0, actionsText("One after the other")),
                            choice(10, actionsText("One after the other, 10 seconds apart")),
                            choice(30, actionsText("One after the other, 30 seconds apart")),
                            choice(120, actionsText("One after the other, 2 minutes apart"))});
    return map;
}

Ask makeAsk(const QString& title, const core::Action& action, const QString& doneText, const QString& machineName)
{
    Ask ask;
    ask.title = title;
    ask.action = action;
    ask.doneText = doneText;
    // A title that ends in "on" ("Power on") takes the machine's name without a second one.
    ask.heading = title.endsWith(QLatin1String(" on")) ? actionsText("%1 %2?").arg(title, machineName)
                                                      : actionsText("%1 on %2?").arg(title, machineName);
    return ask;
}

std::optional<Ask> keysAsk(const QString& machineName, const QString& chord)
{
    static const QRegularExpression shape(
        QStringLiteral("^[A-Z][A-Za-z0-9]{1,15}(,[A-Z][A-Za-z0-9]{1,15}){0,7}$"));
    if (!shape.match(chord).hasMatch() || core::keysHoldPower(chord))
        return std::nullopt;
    const QString label = keysLabel(chord);
    return makeAsk(actionsText("Send %1").arg(label), core::Action::keys(chord), actionsText("%1 sent").arg(label),
                   machineName);
}

std::optional<Ask> portAsk(const core::Machine& machine, const core::Status& status, int port)
{
    if (port < 0 || port >= status.ports.list.size())
        return std::nullopt;
    const QString name = portText(status.ports.list.at(port), port);
    return makeAsk(actionsText("Show %1").arg(name), core::Action::port(port), actionsText("showing %1").arg(name),
                   machine.name);
}

std::optional<Ask> textAsk(const QString& machineName, const QString& text, bool enter)
{
    if (text.isEmpty() || !isWholeText(text))
        return std::nullopt;
    if (codePoints(text) + (enter ? 1 : 0) > 2000)
        return std::nullopt;
    Ask ask = makeAsk(actionsText("Type text"), core::Action::text(text, enter), actionsText("text typed"), machineName);
    ask.asks = true;
    ask.losesWork = true;
    ask.heading = actionsText("Type this on %1?").arg(machineName);
    ask.detail = enter ? text + QStringLiteral(" \u23CE") : text;
    return ask;
}

QString capabilityOf(const core::Action& action)
{
    const QString& kind = action.kind;
    if (kind == u"custom")
        return action.customIsText ? QStringLiteral("text") : QStringLiteral("keys");
    if (kind == u"ctrl_alt_del")
        return QStringLiteral("keys");
    if (kind == u"atx_power" || kind == u"atx_power_long")
        return QStringLiteral("power");
    if (kind == u"power_on" || kind == u"power_off")
        return QStringLiteral("power_state");
    if (kind == u"atx_reset")
        return QStringLiteral("reset");
    if (kind == u"fingerbot_power" || kind == u"fingerbot_power_long")
        return QStringLiteral("fingerbot");
    if (kind.startsWith(QLatin1String("jiggler_")))
        return QStringLiteral("jiggler");
    if (kind.startsWith(QLatin1String("locate_")))
        return QStringLiteral("locator");
    if (kind == u"port")
        return QStringLiteral("ports");
    return kind;
}

bool rowAllowed(const MachineEntry& entry, const ActionMenu::Row& row)
{
    QString capability;
    // What the device refuses by the action's own kind now (a hold of a stopped guest's power
    // button) is not offered, though its capability is.
    if (row.ask && entry.status && entry.status->refuses.contains(row.ask->action.kind))
        return false;
    if (row.ask)
        capability = capabilityOf(row.ask->action);
    else if (row.id == u"sendKeys")
        capability = QStringLiteral("keys");
    else if (row.id == u"typeText")
        capability = QStringLiteral("text");
    if (capability.isEmpty())
        return true;
    return core::allowsAction(entry.machine, entry.status, capability);
}

QString whyItCannot(const MachineEntry& entry, const core::Action& action)
{
    const QString capability = capabilityOf(action);
    const core::Status* status = entry.status;
    for (const QString& word : {action.kind, capability}) {
        const QString refused = status ? status->refuses.value(word) : QString();
        if (!refused.isEmpty())
            return actionsText("Not sent: %1").arg(refused.left(1).toLower() + refused.mid(1));
    }
    const bool power = capability == u"power" || capability == u"power_state" || capability == u"reset";
    const bool offered = core::allowsAction(entry.machine, status, capability)
        && (!power || (status && status->atx.enabled));
    const QString& kind = entry.machine.kind;
    if (offered && capability == u"power_state" && (kind == u"kvmd" || kind == u"jetkvm"))
        return actionsText("Not sent: a KVM switches its machine on and off with its power button.");
    if (offered)
        return {};
    if (power && !status && kind != u"vnc")
        return actionsText("Not sent: what it offers is not known yet.");
    if (power && kind == u"vnc")
        return actionsText("Not sent: a VNC server has no power buttons.");
    if (power)
        return actionsText("Not sent: it has no power buttons that Zorv can press.");
    if (capability == u"fingerbot")
        return actionsText("Not sent: it has no Fingerbot.");
    if (capability == u"jiggler")
        return actionsText("Not sent: it has no mouse jiggler.");
    if (capability == u"locator")
        return actionsText("Not sent: it has no locator light.");
    if (capability == u"keys")
        return actionsText("Not sent: Zorv sends no keys to it.");
    if (capability == u"text")
        return actionsText("Not sent: Zorv types no text on it.");
    if (capability == u"reboot")
        return actionsText("Not sent: its KVM or controller cannot be restarted from Zorv.");
    return actionsText("Not sent: it does not offer this.");
}

bool keysOrTextAllowed(const MachineEntry& entry)
{
    const bool listed = entry.machine.can.has_value() || (entry.status && entry.status->can.has_value());
    if (!listed)
        return entry.machine.picture;
    return core::allowsAction(entry.machine, entry.status, QStringLiteral("keys"))
           || core::allowsAction(entry.machine, entry.status, QStringLiteral("text"));
}

std::optional<ActionMenu::Section> viewSection(const MachineEntry& entry)
{
    const QString now = core::amtView(entry.machine, entry.status);
    if (now.isEmpty())
        return std::nullopt;
    ActionMenu::Section section;
    section.title = actionsText("View");
    const std::pair<const char*, const char*> views[] = {{"health", "activity"}, {"stills", "camera"}, {"live", "tv"}};
    for (const auto& [word, icon] : views) {
        const QString view = QString::fromLatin1(word);
        ActionMenu::Row row;
        row.id = QStringLiteral("view:") + view;
        row.icon = QString::fromLatin1(icon);
        row.label = pictureModeText(view);
        row.hint = view == now ? actionsText("now") : QString();
        row.enabled = view != now;
        section.rows.append(row);
    }
    section.note = actionsText(
        "Health only opens no KVM session: Intel's border never shows on the PC, and its screen, keys and text are "
        "not offered. Stills take a picture every five minutes (the border shows for a few seconds); the large view "
        "is live. Live KVM holds a session while the tile is shown: the border stays on the PC's monitor.");
    return section;
}

core::Status statusOrDefault(const MachineEntry& entry)
{
    return entry.status ? *entry.status : core::Status();
}

QString kvmsText(int count)
{
    return actionsText("%1 KVMs").arg(count);
}

} // namespace zorv::ui
