#pragma once

#include "base/result.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zorv::core {

struct Status;
class VncRetries;

// What the wall's status of a VNC server is made from: its screen as it stands now.
struct VncScreenFacts {
    bool open = false;
    int width = 0;
    int height = 0;
    QString name;                          // the desktop name
    int version = 0;                       // the RFB minor version while open
    std::optional<base::Error> resting;    // the failure the screen rests after, if it does
    std::optional<base::Error> trying;     // the failure before the try under way, while it lasts
};

// What the greeting probe last found: the server was not there, or its certificate was refused.
struct VncProbeFacts {
    bool unreachable = false;
    std::optional<base::Error> error;
};

// "screen", "keys", "text", "live", "control".
QStringList vncAbilities();

// The status of a VNC server: online while its screen is open, else why not. A refused
// password says nothing of whether the server is still there, so the probe's finding stands in
// for it; so it does for a server that keeps ending its sessions.
Status vncStatus(const VncScreenFacts& screen, const VncRetries& retries, const VncProbeFacts& probe,
    std::int64_t now);

// "auth" for a refused or missing password, "error" for answers and certificates that are
// wrong, "offline" for everything else.
QString vncStateFor(const QString& code);

} // namespace zorv::core
