// A typed VNC server address: whatever the text, a normal form that is given reads back as
// itself, names a host, and makes a line URL of the same host and port.
#include "core/rules/vnc_address.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace zorv::core::vnc;
    if (isHalfAddress(typed) && parseAddress(typed).ok())
        __builtin_trap();
    const zorv::base::Result<QString> normal = parseAddress(typed);
    const HostAndPort taken = hostAndPort(typed);
    lineUrl(typed);
    if (taken.port < -1 || taken.port > 65535)
        __builtin_trap();
    if (!normal.ok())
        return 0;
    const zorv::base::Result<QString> again = parseAddress(normal.value());
    if (!again.ok() || again.value() != normal.value() || !isAddress(normal.value()))
        __builtin_trap();
    const HostAndPort parts = hostAndPort(normal.value());
    if (parts.host.isEmpty() || parts.port < 1 || parts.port > 65535)
        __builtin_trap();
    const QUrl line = lineUrl(normal.value());
    if (!line.isValid() || line.port() != parts.port || line.host() != parts.host
        || (line.scheme() == QLatin1String("https")) != parts.tls)
        __builtin_trap();
    return 0;
}
