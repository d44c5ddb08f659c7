#include "ui/wall/wall_card.h"

#include "core/wall/picture_rules.h"
#include "core/wall/wall_records.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <climits>
#include <cmath>
#include <utility>

namespace zorv::ui {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Wall", text);
}

const QString dot = QStringLiteral(" \u00B7 ");

QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(dot);
}

// Halves away from zero, as std::round does.
qint64 nearest(double value)
{
    return static_cast<qint64>(std::round(value));
}

QString degrees(double temp)
{
    return QStringLiteral("%1\u00B0C").arg(nearest(temp));
}

QString sizeText(int width, int height)
{
    return QStringLiteral("%1\u00D7%2").arg(width).arg(height);
}

// A machine of this PC's own wall: only those know whether they are reached in the clear.
bool ownMachine(const core::Machine& machine)
{
    return machine.in_the_clear.has_value();
}

std::pair<int, QString> levelAndAction(const core::Machine& machine, const core::Status* status)
{
    if (!status)
        return {0, {}};
    if (status->state == QLatin1String("busy"))
        return {3, tr("Show here")};
    if (!ownMachine(machine))
        return {0, {}};
    if (status->asks_its_server)
        return {4, tr("Is it this server?")};
    if (status->state == QLatin1String("auth") || status->error.code == QLatin1String("another_machine"))
        return {1, tr("Update login")};
    if (status->error.code == QLatin1String("not_through"))
        return {3, tr("Show here")};
    if (status->error.code == QLatin1String("cert_mismatch"))
        return {2, tr("Review certificate")};
    return {0, {}};
}

QString hostText(const core::Machine& machine)
{
    if (!machine.in_the_clear.value_or(false))
        return machine.host;
    const bool vnc = machine.kind == QLatin1String("vnc");
    return (vnc ? QStringLiteral("vnc://") : QStringLiteral("http://")) + machine.host;
}

QString healthTone(const QString& health)
{
    if (health == QLatin1String("OK"))
        return QStringLiteral("ok");
    if (health == QLatin1String("Warning"))
        return QStringLiteral("warn");
    if (health == QLatin1String("Critical"))
        return QStringLiteral("bad");
    return {};
}

QString mediumText(const core::MountedMedia& media)
{
    QString drive = tr("Media");
    if (media.drive == QLatin1String("cd"))
        drive = tr("CD");
    else if (media.drive == QLatin1String("flash"))
        drive = tr("Flash");
    else if (media.drive == QLatin1String("disk"))
        drive = tr("Disk");
    return QStringLiteral("%1: %2").arg(drive, media.name);
}

// The moment a card says a state began: its time of day today, its date and time before.
QString sinceText(std::int64_t seconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    if (at.date() == QDate::currentDate())
        return QLocale().toString(at.time(), QLocale::ShortFormat);
    return QLocale().toString(at, QLocale::ShortFormat);
}

} // namespace

int statusLevel(const core::Machine& machine, const core::Status* status)
{
    return levelAndAction(machine, status).first;
}

QString cardAction(const core::Machine& machine, const core::Status* status)
{
    return levelAndAction(machine, status).second;
}

QString pictureModeText(const QString& view)
{
    if (view == QLatin1String("health"))
        return tr("Health only");
    if (view == QLatin1String("live"))
        return tr("Live KVM");
    return tr("Stills");
}

QString portText(const core::KvmPort& port, int index)
{
    if (!port.name.isEmpty())
        return port.name;
    return tr("Port %1").arg(index + 1);
}

int streamKindOf(const core::Machine& machine)
{
    return ownMachine(machine) && machine.kind == QLatin1String("jetkvm") ? 2 : 1;
}

QString timeAgoText(std::int64_t seconds)
{
    const double s = static_cast<double>(seconds);
    if (seconds < 10)
        return tr("just now");
    if (seconds < 90)
        return tr("%1 s ago").arg(seconds);
    if (seconds < 5400)
        return tr("%1 min ago").arg(nearest(s / 60));
    if (seconds < 129600)
        return tr("%1 h ago").arg(nearest(s / 3600));
    return tr("%1 d ago").arg(nearest(s / 86400));
}

QString cardStateText(const QString& state)
{
    if (state == QLatin1String("connecting"))
        return tr("Connecting\u2026");
    if (state == QLatin1String("no_signal"))
        return tr("No signal");
    if (state == QLatin1String("offline"))
        return tr("Offline");
    if (state == QLatin1String("auth"))
        return tr("Login failed");
    if (state == QLatin1String("busy"))
        return tr("In use elsewhere");
    if (state == QLatin1String("online"))
        return {};
    return tr("Problem");
}

QString cardStateLabel(const QString& state, const core::Status* status)
{
    if (state == QLatin1String("online"))
        return tr("Online");
    if (state == QLatin1String("no_signal") && status && !status->picture)
        return tr("Powered off");
    return cardStateText(state);
}

QString statusDetail(const core::Status& status)
{
    // A machine shown as it was last seen says why and how long ago, whatever its state.
    if ((status.kept || status.state == QLatin1String("offline")) && status.last_seen_ago) {
        const QString why = !status.error.message.isEmpty() ? status.error.message
                            : status.kept                   ? tr("Shown as it was last seen")
                                                            : tr("Device is unreachable");
        return tr("%1 \u00B7 last seen %2").arg(why, timeAgoText(*status.last_seen_ago));
    }
    if (status.state == QLatin1String("no_signal"))
        return tr("The computer is off, asleep or not plugged into the KVM.");
    if (status.state == QLatin1String("busy"))
        return tr("Someone has this JetKVM's own console open. It shows its picture to one viewer at a time.");
    return status.error.message;
}

QString factsLine(const core::Status& status)
{
    QStringList parts;
    if (status.picture) {
        const auto& ports = status.ports;
        if (ports.active >= 0 && ports.active < ports.list.size())
            parts << portText(ports.list.at(ports.active), ports.active);
        if (status.video.width >= 1 && status.video.height >= 1)
            parts << sizeText(status.video.width, status.video.height);
        if (status.atx.enabled && status.atx.power) {
            if (*status.atx.power)
                parts << tr("Power on");
            else if (!status.video.signal.value_or(false))
                parts << tr("Power off");
            else if (!status.atx.note.message.isEmpty() || !ports.list.isEmpty())
                parts << tr("Power unknown");
        }
        if (status.fingerbot) {
            if (status.fingerbot->low && status.fingerbot->battery)
                parts << tr("Fingerbot battery low (%1%)").arg(*status.fingerbot->battery);
            else
                parts << tr("Fingerbot");
        }
        if (status.usb.keyboard == false)
            parts << tr("USB not connected");
        if (status.health.temp)
            parts << degrees(*status.health.temp);
        return joined(parts);
    }
    if (status.video.width > 0) {
        parts << sizeText(status.video.width, status.video.height);
        if (status.server && status.server->health != QLatin1String("OK"))
            parts << status.server->health;
        if (status.health.temp)
            parts << degrees(*status.health.temp);
        return joined(parts);
    }
    return status.about.model;
}

QString metaLine(const core::Status& status)
{
    return joined({factsLine(status), status.media ? mediumText(*status.media) : QString()});
}

QString pictureAgeText(const StillInfo& still, const QString& word)
{
    if (!still.has)
        return {};
    if (!still.ageKnown)
        return word;
    const std::int32_t age = std::max<std::int32_t>(still.age, 0);
    const QString ago = age < 60 ? tr("%1 s").arg(age) : tr("%1 min").arg(nearest(age / 60.0));
    return tr("%1, %2 ago").arg(word, ago);
}

QString pictureLine(const core::Machine& machine, const core::Status* status, const StillInfo& still, bool liveHere)
{
    const bool live = core::picturesWanted(machine, status);
    const QString view = core::amtView(machine, status);
    if (view.isEmpty())
        return live ? pictureAgeText(still, tr("still")) : QString();
    const QString word = pictureModeText(view);
    const bool stills = view == QLatin1String("stills");
    if (stills && live && still.has)
        return pictureAgeText(still, word);
    if (stills && liveHere)
        return live ? tr("Stills on the wall, live here") : word;
    const QString age = live ? pictureAgeText(still, tr("still")) : QString();
    return age.isEmpty() ? word : word + dot + age;
}

QString cardLine(const QString& facts, const QString& pictureLine)
{
    return joined({facts, pictureLine});
}

QVariantList portRows(const core::Machine& machine, const core::Status& status)
{
    QVariantList rows;
    const auto& ports = status.ports;
    for (int i = 0; i < ports.list.size(); ++i) {
        const core::KvmPort& port = ports.list.at(i);
        const bool shown = i == ports.active;
        const bool empty = port.signal == false;
        const QString state = shown ? tr("on screen now") : empty ? tr("nothing connected") : tr("not on screen");
        rows.append(QVariantMap{
            {QStringLiteral("label"), QString::number(i + 1)},
            {QStringLiteral("hint"), tr("%1 of %2: %3").arg(portText(port, i), machine.name, state)},
            {QStringLiteral("shown"), shown},
            {QStringLiteral("empty"), empty},
        });
    }
    return rows;
}

QVariantMap readingRow(const QString& label, const QString& value, const QString& tone)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("tone"), tone}};
}

QVariantMap serverPanel(const core::Status& status)
{
    const core::ServerFacts facts = status.server.value_or(core::ServerFacts{});
    const QString tone = healthTone(facts.health);
    QVariantList readings;
    readings.append(readingRow(tr("Health"), facts.health.isEmpty() ? tr("Not reported") : facts.health, tone));
    if (status.health.temp)
        readings.append(readingRow(tr("Temp"), tr("%1 \u00B0C").arg(nearest(*status.health.temp)), {}));
    if (facts.fans >= 1) {
        const bool unwell = facts.fans_failed > 0;
        readings.append(readingRow(unwell ? tr("Fans \u00B7 %1 not well").arg(facts.fans_failed) : tr("Fans"),
                                   tr("%1 running").arg(facts.fans_turning),
                                   unwell ? QStringLiteral("warn") : QString()));
    }
    const QString processor =
        facts.processors < 2 ? facts.processor : QStringLiteral("%1 \u00D7 %2").arg(facts.processors).arg(facts.processor);
    const QString memory = facts.memory_gib
        ? tr("%1 GiB").arg(QLocale::c().toString(*facts.memory_gib, 'g', QLocale::FloatingPointShortest))
        : QString();
    const bool off = status.atx.power == false;
    return {
        {QStringLiteral("power"), off ? QStringLiteral("off") : QStringLiteral("on")},
        {QStringLiteral("tone"), tone},
        {QStringLiteral("locating"), facts.locator.value_or(false)},
        {QStringLiteral("readings"), readings},
        {QStringLiteral("hardware"), joined({processor, memory})},
        {QStringLiteral("why"), facts.no_screen.isEmpty() ? QString() : tr("Its screen is not shown: %1").arg(facts.no_screen)},
        {QStringLiteral("setupLeft"), facts.setup_note},
    };
}

WallCard machineCard(const core::Machine& machine, const core::Status* status, std::uint32_t stream, bool liveCame,
                     const StillInfo& still)
{
    WallCard card;
    card.key = machine.id;
    card.name = machine.name;
    card.group = machine.group;
    card.note = machine.note;
    card.host = hostText(machine);
    card.openable = !machine.open_url.isEmpty();
    card.stream = machine.picture ? stream : 0;
    card.amtView = core::amtView(machine, status);
    if (!status) {
        card.status = QStringLiteral("connecting");
        card.label = card.title = cardStateText(card.status);
        card.meta = cardLine({}, pictureLine(machine, nullptr, still, false));
        card.largeMeta = cardLine({}, pictureLine(machine, nullptr, still, true));
        card.largeMetaUnsized = card.largeMeta;
        return card;
    }
    if (status->video.width > 0 && status->video.height > 0)
        card.pictureSize = QSize(status->video.width, status->video.height);
    card.status = status->state;
    card.label = cardStateLabel(status->state, status);
    card.poweredOff = core::isSwitchedOff(*status);
    const QString meta = metaLine(*status);
    card.meta = cardLine(meta, pictureLine(machine, status, still, false));
    card.largeMeta = cardLine(meta, pictureLine(machine, status, still, true));
    core::Status unsized = *status;
    unsized.video.width = unsized.video.height = 0;
    // Beside the live picture the card's still is not what is shown: its words and age are left out.
    card.largeMetaUnsized = cardLine(metaLine(unsized), pictureLine(machine, status, StillInfo{}, true));
    card.powerNote = status->picture ? status->atx.note.message : QString();

    // A card shown as last seen says so under any heading, over a live picture or a readout too.
    if (status->kept)
        card.text = statusDetail(*status);
    if (status->server) {
        // A server shows its picture once one came through, else its readout panel.
        const bool through = stream != 0 && liveCame
            && (status->state == QLatin1String("online") || status->state == QLatin1String("error"))
            && core::picturesWanted(machine, status);
        card.stream = through ? stream : 0;
        if (!through)
            card.server = serverPanel(*status);
        return card;
    }
    // As its label says: a machine without a picture whose power is off is not one without a
    // signal, in the Details panel and on its card.
    card.title = status->state == QLatin1String("online") ? QString() : cardStateLabel(status->state, status);
    if (status->state != QLatin1String("online"))
        card.text = statusDetail(*status);
    if (ownMachine(machine) && status->error.code == QLatin1String("not_through")) {
        card.title = tr("No video from here");
        card.text = tr("The JetKVM answers, but its video does not come through to this PC. Show here tries again.");
    }
    if (status->state == QLatin1String("busy") && status->held_since) {
        // The JetKVM tells nobody when its other holder lets it go.
        card.title = tr("In use elsewhere since %1").arg(sinceText(*status->held_since));
        card.text = tr("Someone took this JetKVM's own console \u00B7 it may have been let go since. It shows its "
                       "picture to one viewer at a time: Show here takes it back.");
    }
    card.action = cardAction(machine, status);
    card.ports = portRows(machine, *status);
    return card;
}

void notLiveOverlay(WallCard& card, std::int64_t liveAgeMs, const StillInfo& still)
{
    if (liveAgeMs < 0 || card.stream == 0) {
        card.notLive = -1;
        return;
    }
    const std::int64_t stillAge = still.has && still.ageKnown ? std::max<std::int32_t>(still.age, 0) : 0;
    card.notLive = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(liveAgeMs / 1000, stillAge), INT32_MAX));
}

bool rebootOverlay(WallCard& card, Rebooting& note, std::int64_t now, bool slow)
{
    if (note.until < now)
        return false;
    if (card.status == QLatin1String("online"))
        return !note.shown;
    note.shown = true;
    card.status = QStringLiteral("connecting");
    card.label = card.title = tr("Rebooting\u2026");
    card.text = slow ? tr("Back in a minute or two.") : tr("Back in about a minute.");
    card.action.clear();
    card.stream = 0;
    card.notLive = -1;
    card.server.clear();
    card.ports.clear();
    return true;
}

} // namespace zorv::ui
