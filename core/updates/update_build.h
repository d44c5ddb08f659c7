#pragma once

#include "core/updates/update_addresses.h"

#include <QByteArray>
#include <QUrl>

namespace zorv::core {

// The update settings this build was made with (ZORV_UPDATE_* in core/CMakeLists.txt).

// The base feed address, whose path is "/devozid/stable.json" on the update host.
QUrl updateFeedBase();
// The feed's public key, X then Y of a P-256 point (64 bytes); empty when the build was
// given none or one that is not 128 hexadecimal digits, so that this copy never checks.
QByteArray updateFeedKey();
// The release host and the asset hosts of the package's one redirect.
ReleaseHosts updateReleaseHosts();

} // namespace zorv::core
