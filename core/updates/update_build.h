#pragma once

#include "core/updates/update_addresses.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace zorv::core {

// The update settings a build was made with, as its texts (ZORV_UPDATE_FEED, ZORV_UPDATE_KEY,
// ZORV_RELEASE_HOST and ZORV_ASSET_HOSTS in core/CMakeLists.txt), handed in by the program's main
// from programUpdates().
struct UpdateBuild {
    const char* feed = "";
    const char* key = "";
    const char* releaseHost = "";
    const char* assetHosts = ""; // comma-separated
    const char* authority = "";  // DER in base64: the one authority update requests trust; empty: the system's
};

// The base feed address, whose path is "/devozid/stable.json" on the update host.
QUrl updateFeedBase(const UpdateBuild& build);
// The feed's public key, X then Y of a P-256 point (64 bytes); empty when the build was
// given none or one that is not 128 hexadecimal digits, so that this copy never checks.
QByteArray updateFeedKey(const UpdateBuild& build);
// The release host and the asset hosts of the package's one redirect.
ReleaseHosts updateReleaseHosts(const UpdateBuild& build);
// The certificate authority the update requests trust in place of the system's, as DER; empty
// when the build names none. Not read here: reading a certificate loads the TLS backend, which
// waits for the first request.
QByteArray updateAuthority(const UpdateBuild& build);
// The authorities an update request trusts in place of the system's, read from that DER; none
// when there is none or it does not read.
QList<QSslCertificate> authoritiesOf(const QByteArray& der);

} // namespace zorv::core
