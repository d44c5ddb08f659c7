#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorv::core {

// The SHA-256 digests of images that this program carried to a device, with the size and
// modification time the device listed for each afterwards. Devices report no digests, so a
// digest is shown again only while the device lists the same size and time. Memory only,
// at most `most` entries: writing one more drops the one written longest ago.
// GUI thread only; it has no lock.
class RememberedDigests {
public:
    static constexpr qsizetype most = 2048;

    // Writes the entry for the device and name anew (it becomes the newest).
    void remember(const QString& device, const QString& name, const QString& digest, std::int64_t size,
                  std::optional<double> modified);
    // The digest, when an entry exists, `size` is given and equals the remembered size, and
    // the times are both absent or both present and equal; otherwise an empty text.
    QString recall(const QString& device, const QString& name, std::optional<std::int64_t> size,
                   std::optional<double> modified) const;
    void forget(const QString& device, const QString& name);
    qsizetype count() const { return entries.size(); }

private:
    struct Entry {
        QString digest;
        std::int64_t size = 0;
        std::optional<double> modified;
        std::int64_t sequence = 0; // larger is newer
    };

    static QString keyOf(const QString& device, const QString& name);

    std::int64_t written = 0;
    QHash<QString, Entry> entries;
};

// The process-wide memory, made on first use (safely from any thread).
RememberedDigests& rememberedDigests();

// The same operations on the process-wide memory.
void rememberDigest(const QString& device, const QString& name, const QString& digest, std::int64_t size,
                    std::optional<double> modified);
QString recallDigest(const QString& device, const QString& name, std::optional<std::int64_t> size,
                     std::optional<double> modified);
void forgetDigest(const QString& device, const QString& name);

} // namespace zorv::core
