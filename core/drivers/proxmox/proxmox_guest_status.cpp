#include "core/drivers/proxmox/proxmox_guest_status.h"

#include <algorithm>

namespace zorv::core::proxmox {

namespace {

QString stateOfFailure(const base::Error& error)
{
    if (error.is("auth_failed") || error.is("no_password"))
        return QStringLiteral("auth");
    for (const char* code : {"another_machine", "cert_mismatch", "cert_invalid", "bad_response", "no_sign_in", "invalid",
                             "not_found", "devozid:tls_damaged"}) {
        if (error.is(code))
            return QStringLiteral("error");
    }
    return QStringLiteral("offline");
}

enum class Seen { never, kept, tooLongAgo };

// What the card of a guest says while its looks told nothing, in words about the host, not the
// guest.
QString standsInWords(const base::Error& error, Seen seen)
{
    QString shown = QStringLiteral(" yet.");
    if (seen == Seen::kept)
        shown = QStringLiteral(", and is shown as it was last seen.");
    else if (seen == Seen::tooLongAgo)
        shown = QStringLiteral(" for a minute or more: its state is not known now.");
    if (error.is("devozid:not_sent"))
        return QStringLiteral("The Proxmox host was still busy with this program's other requests: this guest was not "
                              "asked") + shown;
    if (error.is("line_made_anew"))
        return QStringLiteral("The Proxmox host closed the connection the look was to go on: this guest was not "
                              "asked") + shown;
    return error.messageText() + (seen == Seen::kept ? QStringLiteral(". The guest is shown as it was last seen.") : QString());
}

// What it says when the host answered the guest's status and the check of its identity (a
// read of its settings) told nothing: the status is the host's answer, unchecked.
QString uncheckedWords(const base::Error& error, Seen seen)
{
    QString said = QStringLiteral("The Proxmox host answered this guest's status, but its identity could not be checked: ");
    if (error.is("devozid:not_sent"))
        said += QStringLiteral("the host was still busy with this program's other requests");
    else if (error.is("line_made_anew"))
        said += QStringLiteral("the host closed the connection the check was to go on");
    else
        said += error.messageText();
    if (seen == Seen::tooLongAgo)
        return said + QStringLiteral(". That was a minute or more ago: its state is not known now.");
    return said + QStringLiteral(".");
}

} // namespace

Status statusOf(const GuestState& state, qint64 vmid, const QString& node, const QString& version)
{
    Status made;
    made.state = state.running == false ? QStringLiteral("no_signal") : QStringLiteral("online");
    made.picture = false;
    made.atx.enabled = true;
    made.atx.power = state.running;
    made.video.signal = state.running;
    if (state.running == false) {
        for (const char* word : {"atx_reset", "reset"})
            made.refuses.insert(QString::fromLatin1(word), nothingToReset().messageText());
        made.refuses.insert(QStringLiteral("atx_power_long"), nothingToStop().messageText());
    }
    made.about.model = QStringLiteral("VM %1 on %2").arg(QString::number(vmid), node);
    made.about.version = version.isEmpty() ? QString() : QStringLiteral("Proxmox VE ") + version;
    ServerFacts server;
    if (state.cpus > 0) {
        server.processor = QStringLiteral("vCPU");
        server.processors = state.cpus;
    }
    server.memory_gib = state.memoryGiB;
    made.server = server;
    return made;
}

base::Error nothingToReset()
{
    return base::Error("action_failed", "The guest is stopped: there is nothing to reset");
}

base::Error nothingToStop()
{
    return base::Error("action_failed", "The guest is stopped already: there is nothing to switch off");
}

Status failedStatus(const base::Error& error)
{
    Status made;
    made.state = stateOfFailure(error);
    made.picture = false;
    made.error = {error.codeText(), error.messageText()};
    return made;
}

bool toldNothing(const base::Error& error)
{
    if (error.is("devozid:not_sent") || error.is("line_made_anew"))
        return true;
    const QString words = error.messageText();
    return error.is("bad_response") && words.startsWith(QLatin1String("Proxmox was asked to "))
           && words.endsWith(QLatin1String("; its answer was not taken"));
}

Status standingIn(const Standing& standing, const std::optional<Status>& read, qint64 age)
{
    const base::Error& why = standing.why;
    const auto words = [&standing](Seen seen) {
        return standing.answered ? uncheckedWords(standing.why, seen) : standsInWords(standing.why, seen);
    };
    const std::optional<std::int32_t> seenAgo =
        read ? std::optional<std::int32_t>(std::int32_t(std::clamp<qint64>(age / 1000, 0, 2000000000))) : std::nullopt;
    if (read && age < keptFor) {
        Status kept = *read;
        if (kept.error.code.isEmpty())
            kept.error = {why.codeText(), words(Seen::kept)};
        kept.kept = true;
        kept.last_seen_ago = seenAgo;
        return kept;
    }
    // A refused answer shows its problem. Otherwise a guest never read is still being connected
    // to, and one whose state is not known now is a problem, not a connection being made.
    Status shown = failedStatus(why);
    if (!why.is("bad_response") || standing.answered) {
        shown.state = read ? QStringLiteral("error") : QStringLiteral("connecting");
        shown.error.message = words(read ? Seen::tooLongAgo : Seen::never);
    }
    shown.last_seen_ago = seenAgo;
    return shown;
}

base::Error goneFromWall()
{
    return base::Error("stopped", "This machine is no longer on the wall");
}

} // namespace zorv::core::proxmox
