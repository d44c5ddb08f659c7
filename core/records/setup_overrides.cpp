#include "core/records/setup_overrides.h"

#include "core/rules/redfish_paths.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"

#include <QUrl>

#include <algorithm>
#include <chrono>

namespace zorv::core {
namespace {

constexpr qint64 doubtWindow = 600000;
const QString zeroServer = QStringLiteral("server:00000000000000000000000000000000");

// The server part of a machine text, when it names a server; else empty.
QString machineKey(const QString& machine)
{
    const QString server = redfish::machineOf(machine).first;
    return server.startsWith(u"server:") && server != zeroServer ? server : QString();
}

bool belongsTo(const SetupOverrides::Note& note, const QUrl& address, const QString& machine)
{
    const QString noted = machineKey(note.machine);
    const QString given = machineKey(machine);
    if (!noted.isEmpty() && !given.isEmpty())
        return noted == given;
    return note.address == address.toString(QUrl::FullyEncoded);
}

qint64 systemSteadyNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SetupOverrides& SetupOverrides::shared()
{
    static SetupOverrides notes(QString(), {}, {}, 40, 50);
    return notes;
}

SetupOverrides::SetupOverrides(const QString& path, WallClock wallClock, SteadyClock steadyClock, int tries, int pause)
    : path(path), wallClock(std::move(wallClock)), steadyClock(std::move(steadyClock)), tries(tries), pause(pause),
      presses(std::make_shared<std::atomic<qint64>>(0))
{
    const Reading reading = readFile(tries);
    unreadable = !reading.whole;
    merge(reading.notes);
}

QDateTime SetupOverrides::wallNow() const
{
    return wallClock ? wallClock().toUTC() : QDateTime::currentDateTimeUtc();
}

qint64 SetupOverrides::steadyNow() const
{
    return steadyClock ? steadyClock() : systemSteadyNow();
}

qint64 SetupOverrides::deadlineOf(const QDateTime& time) const
{
    return steadyNow() + std::clamp<qint64>(wallNow().msecsTo(time), 0, doubtWindow);
}

bool SetupOverrides::inDoubt(const Note& note) const
{
    if (note.steadyDeadline)
        return steadyNow() < *note.steadyDeadline;
    const qint64 ahead = wallNow().msecsTo(note.doubtUntil);
    return ahead > 0 && ahead <= doubtWindow;
}

qsizetype SetupOverrides::indexOf(const QUrl& address, const QString& machine) const
{
    const auto found = std::find_if(notes.begin(), notes.end(),
                                    [&](const Note& note) { return belongsTo(note, address, machine); });
    return found == notes.end() ? -1 : found - notes.begin();
}

void SetupOverrides::merge(const QList<Note>& incoming)
{
    for (const Note& note : incoming) {
        const qsizetype at = indexOf(QUrl(note.address), note.machine);
        if (at < 0) {
            if (notes.size() < mostNotes)
                notes.append(note);
            continue;
        }
        Note& kept = notes[at];
        kept.doubtUntil = std::max(kept.doubtUntil, note.doubtUntil);
        kept.queued = kept.queued || note.queued;
        if (note.steadyDeadline)
            kept.steadyDeadline = std::max(*note.steadyDeadline, deadlineOf(kept.doubtUntil));
    }
}

SetupOverrides::Noting SetupOverrides::note(const QUrl& address, const QString& machine, const QDateTime& time)
{
    Noting noting;
    const qsizetype at = indexOf(address, machine);
    if (at < 0 && notes.size() >= mostNotes) {
        noting.full = true;
        return noting;
    }
    const QString key = machineKey(machine);
    if (at < 0) {
        notes.append(Note{address.toString(QUrl::FullyEncoded), key, wallNow(), time.toUTC(), false, deadlineOf(time)});
    } else {
        Note& kept = notes[at];
        noting.earlier = Doubt{kept.doubtUntil, kept.steadyDeadline};
        kept.doubtUntil = std::max(kept.doubtUntil, time.toUTC());
        kept.steadyDeadline = std::max(deadlineOf(kept.doubtUntil), kept.steadyDeadline.value_or(0));
        kept.address = address.toString(QUrl::FullyEncoded);
        if (!key.isEmpty())
            kept.machine = key;
    }
    write();
    noting.recorded = path.isEmpty() || (writeTried && lastWriteDone);
    return noting;
}

bool SetupOverrides::markQueued(const QUrl& address, const QString& machine)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0 || notes[at].queued)
        return false;
    notes[at].queued = true;
    write();
    return true;
}

void SetupOverrides::unmarkQueued(const QUrl& address, const QString& machine)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0 || !notes[at].queued)
        return;
    notes[at].queued = false;
    write();
}

bool SetupOverrides::clear(const QUrl& address, const QString& machine)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0 || notes[at].queued)
        return false;
    notes.removeAt(at);
    write();
    return true;
}

void SetupOverrides::remove(const QUrl& address, const QString& machine)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0)
        return;
    notes.removeAt(at);
    write();
}

void SetupOverrides::doubtUntil(const QUrl& address, const QString& machine, const QDateTime& time)
{
    setDoubt(address, machine, Doubt{time, deadlineOf(time)});
}

void SetupOverrides::setDoubt(const QUrl& address, const QString& machine, const Doubt& doubt)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0)
        return;
    Note& kept = notes[at];
    kept.steadyDeadline = doubt.steadyDeadline;
    if (doubt.doubtUntil.toUTC() == kept.doubtUntil)
        return;
    kept.doubtUntil = doubt.doubtUntil.toUTC();
    write();
}

bool SetupOverrides::due(const QUrl& address, const QString& machine, const QDateTime& now)
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0 || notes[at].queued)
        return false;
    const Note& kept = notes[at];
    const bool passed = kept.steadyDeadline ? steadyNow() >= *kept.steadyDeadline : now >= kept.doubtUntil;
    if (!passed)
        return false;
    notes.removeAt(at);
    write();
    return true;
}

std::optional<SetupOverrides::Note> SetupOverrides::find(const QUrl& address, const QString& machine) const
{
    const qsizetype at = indexOf(address, machine);
    if (at < 0)
        return std::nullopt;
    return notes[at];
}

bool SetupOverrides::busy() const
{
    if (presses->load() > 0)
        return true;
    return std::any_of(notes.begin(), notes.end(), [this](const Note& note) { return inDoubt(note); });
}

std::shared_ptr<void> SetupOverrides::pressUnderWay()
{
    std::shared_ptr<std::atomic<qint64>> counter = presses;
    counter->fetch_add(1);
    return std::shared_ptr<void>(counter.get(), [counter](void*) { counter->fetch_sub(1); });
}

bool SetupOverrides::forgetGone(const Settings& settings)
{
    if (!settings.kvmsWhole() || Settings::wasSetAside(settings.path()))
        return false;
    const QList<OwnKvm>& kvms = settings.values().kvms;
    const qsizetype before = notes.size();
    notes.removeIf([&](const Note& note) {
        if (note.queued || inDoubt(note))
            return false;
        return std::none_of(kvms.begin(), kvms.end(), [&](const OwnKvm& kvm) {
            return kvm.kind == u"redfish" && belongsTo(note, QUrl(kvm.address), kvm.machine);
        });
    });
    if (notes.size() == before)
        return false;
    write();
    return true;
}

QStringList SetupOverrides::startWarnings(const QList<OwnKvm>& kvms) const
{
    QStringList warnings;
    for (const OwnKvm& kvm : kvms) {
        if (kvm.kind != u"redfish")
            continue;
        const std::optional<Note> found = find(QUrl(kvm.address), kvm.machine);
        if (!found)
            continue;
        const QString shown = kvm.name.isEmpty() ? kvm.address : kvm.name;
        warnings.append(found->queued
            ? QStringLiteral("%1: the controller queued a change of its BIOS setup boot override that Zorv could not "
                             "follow, so the server's next boot may land in the BIOS setup. Check the boot override in "
                             "its BMC; this is said until a start into BIOS setup here ends as it should.").arg(shown)
            : QStringLiteral("%1: its BIOS setup boot override may still be set from a start into BIOS setup that did "
                             "not end, so the server's next boot may land in the BIOS setup. Look at its boot override, "
                             "or start into BIOS setup again.").arg(shown));
    }
    return warnings;
}

QString SetupOverrides::cardWarning(bool queued)
{
    return queued
        ? QStringLiteral("The controller queued a change Zorv could not follow; check the boot override in its BMC. Its "
                         "next boot may land in the BIOS setup. Said until a start into BIOS setup here ends as it should.")
        : QStringLiteral("Its BIOS setup boot override may be set, so its next boot may land in the BIOS setup: a start "
                         "into BIOS setup did not end. Look at its boot override, or start into BIOS setup again.");
}

} // namespace zorv::core
