#include "core/drivers/proxmox/proxmox_guest_status.h"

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

Status failedStatus(const base::Error& error)
{
    Status made;
    made.state = stateOfFailure(error);
    made.picture = false;
    made.error = {error.codeText(), error.messageText()};
    return made;
}

base::Error goneFromWall()
{
    return base::Error("stopped", "This machine is no longer on the wall");
}

} // namespace zorv::core::proxmox
