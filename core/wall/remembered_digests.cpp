#include "core/wall/remembered_digests.h"

namespace zorv::core {

QString RememberedDigests::keyOf(const QString& device, const QString& name)
{
    return device + QChar(u'\0') + name;
}

void RememberedDigests::remember(const QString& device, const QString& name, const QString& digest,
                                 std::int64_t size, std::optional<double> modified)
{
    entries.insert(keyOf(device, name), Entry{digest, size, modified, ++written});
    while (entries.size() > most) {
        auto oldest = entries.begin();
        for (auto at = entries.begin(); at != entries.end(); ++at) {
            if (at->sequence < oldest->sequence)
                oldest = at;
        }
        entries.erase(oldest);
    }
}

QString RememberedDigests::recall(const QString& device, const QString& name, std::optional<std::int64_t> size,
                                  std::optional<double> modified) const
{
    const auto found = entries.constFind(keyOf(device, name));
    if (found == entries.cend() || !size || *size != found->size)
        return {};
    if (modified.has_value() != found->modified.has_value() || (modified && *modified != *found->modified))
        return {};
    return found->digest;
}

void RememberedDigests::forget(const QString& device, const QString& name)
{
    entries.remove(keyOf(device, name));
}

RememberedDigests& rememberedDigests()
{
    static RememberedDigests digests;
    return digests;
}

void rememberDigest(const QString& device, const QString& name, const QString& digest, std::int64_t size,
                    std::optional<double> modified)
{
    rememberedDigests().remember(device, name, digest, size, modified);
}

QString recallDigest(const QString& device, const QString& name, std::optional<std::int64_t> size,
                     std::optional<double> modified)
{
    return rememberedDigests().recall(device, name, size, modified);
}

void forgetDigest(const QString& device, const QString& name)
{
    rememberedDigests().forget(device, name);
}

} // namespace zorv::core
