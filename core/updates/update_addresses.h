#pragma once

#include "core/updates/update_words.h"

#include <QStringList>

class QUrl;

namespace zorv::core {

// The hosts of the one redirect a package download may follow: the code-hosting service's
// host that serves release files, and the hosts of its download storage.
struct ReleaseHosts {
    QString release;
    QStringList assets;
};

// An address the updates may ask at all (the feed and the package): valid, "https", a host,
// no user name or password, no query, no fragment, at most 2048 characters fully encoded.
// Any port.
bool isUpdateAddress(const QUrl& address);

// A plain HTTPS address: valid, "https", no user name or password, no port but 443, no
// fragment, at most 4096 characters fully encoded.
bool isPlainHttpsAddress(const QUrl& address);

// The one redirect a package download follows: from a release file's path on the release
// host ("/owner/project/releases/download/tag/file", no query, nothing to normalise) to a
// plain HTTPS address on one of the asset hosts, both hosts compared exactly.
bool isReleaseRedirect(const QUrl& from, const QUrl& to, const ReleaseHosts& hosts);

// The feed file this copy asks for, beside the base feed address (only its last path segment
// changes); an empty address when the base is not an update address.
QUrl feedAddress(const QUrl& base, Processor target, Packaging packaging);

} // namespace zorv::core
