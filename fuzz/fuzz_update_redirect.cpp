// The one redirect a package download may follow. The input's first line is the address asked,
// the rest the address the answer names (resolved against the first, as the download does).
// A redirect taken starts on the release host at a release file's path and ends on an asset
// host over plain HTTPS, with no user name, port or fragment anywhere.
#include "core/updates/update_addresses.h"

#include "fuzz_check.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>

using zorv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    static const ReleaseHosts hosts{QStringLiteral("code.example"),
                                    {QStringLiteral("assets.code.example"),
                                     QStringLiteral("files.code.example")}};
    if (size > 16384)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\n');
    const QUrl from(QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut)), QUrl::StrictMode);
    const QUrl to = from.resolved(QUrl(QString::fromUtf8(cut < 0 ? QByteArray() : bytes.mid(cut + 1))));
    const bool taken = isReleaseRedirect(from, to, hosts);
    check(!isReleaseRedirect(from, to, ReleaseHosts{}));
    if (!taken)
        return 0;
    check(from.scheme() == u"https" && from.host() == hosts.release && !from.hasQuery() && !from.hasFragment());
    check(from.userInfo().isEmpty() && (from.port() == -1 || from.port() == 443));
    check(from.path().contains(u"/releases/download/"));
    check(to.scheme() == u"https" && hosts.assets.contains(to.host()) && !to.hasFragment());
    check(to.userInfo().isEmpty() && (to.port() == -1 || to.port() == 443));
    return 0;
}
