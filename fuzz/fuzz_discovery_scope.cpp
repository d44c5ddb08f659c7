// A typed search scope, lines split into entries: whatever it holds, the reading ends with an
// error or with at most 4096 distinct targets, each an http(s) address in a private block.
#include "core/localwall/discovery.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = zorv::core::Discovery::parseScope(text.split(u'\n'));
    if (!read.ok())
        return 0;
    const auto& targets = read.value();
    if (targets.isEmpty() || targets.size() > 4096)
        __builtin_trap();
    QSet<QString> seen;
    for (const auto& target : targets) {
        const QString key = target.address.toString(QUrl::FullyEncoded);
        const QString scheme = target.address.scheme();
        if (seen.contains(key) || (scheme != u"https" && scheme != u"http"))
            __builtin_trap();
        const QString host = target.address.host();
        if (!host.startsWith(u"10.") && !host.startsWith(u"172.") && !host.startsWith(u"192.168.")
            && !host.startsWith(u"169.254."))
            __builtin_trap();
        seen.insert(key);
    }
    return 0;
}
