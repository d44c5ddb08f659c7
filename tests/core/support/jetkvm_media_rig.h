#pragma once

// The fake JetKVM's storage as the media tests set it, and the device's media calls waited for.
#include "core/wall/media_records.h"
#include "support/jetkvm_rig.h"

#include <QJsonArray>
#include <QSignalSpy>

Q_DECLARE_METATYPE(zorv::core::MediaMount)

namespace zorv::test {

inline QJsonObject storedFile(const QString& name, QJsonValue size = QJsonValue())
{
    QJsonObject listed{{"filename", name}, {"createdAt", "2026-12-01T10:00:00Z"}};
    if (!size.isNull())
        listed.insert("size", size);
    return listed;
}

// The JetKVM's storage: a CD image, one a sector short of the smallest CD-ROM, one just big
// enough, one of no known size, and what is left of a cut-off upload.
inline QJsonArray storedFiles()
{
    return {storedFile("big.iso", 104857600), storedFile("small.img", 614399), storedFile("edge.iso", 614400),
            storedFile("nosize.iso"), storedFile("cut.iso.incomplete", 4096)};
}

inline QJsonObject storageMount(const QString& name, const QString& mode)
{
    return {{"source", "Storage"}, {"mode", mode}, {"filename", name}, {"url", ""}, {"path", ""}, {"size", 104857600}};
}

inline core::MediaMount mountOf(const QString& image, const QString& drive, bool restart = false)
{
    core::MediaMount mount;
    mount.image = image;
    mount.machine = QStringLiteral("Desk");
    mount.drive = drive;
    mount.boot = QStringLiteral("none");
    mount.restart = restart;
    return mount;
}

inline base::Result<core::MediaList> listed(core::JetKvmDevice& device)
{
    return answerTo<core::MediaList>([&](auto answer) { device.askMedia(answer); });
}

inline base::Result<core::MediaDone> mounted(core::JetKvmDevice& device, const core::MediaMount& mount)
{
    return answerTo<core::MediaDone>([&](auto answer) { device.mountMedia(mount, answer); });
}

inline base::Result<core::MediaDone> unmounted(core::JetKvmDevice& device, const QString& image)
{
    return answerTo<core::MediaDone>([&](auto answer) { device.unmountMedia(image, answer); });
}

inline base::Result<core::MediaDone> deleted(core::JetKvmDevice& device, const QString& image)
{
    return answerTo<core::MediaDone>([&](auto answer) { device.deleteMedia(image, answer); });
}

// Looks once over the open connection, so that the device knows its ATX extension.
inline bool lookedOver(core::JetKvmDevice& device)
{
    QSignalSpy looked(&device, &core::JetKvmDevice::looked);
    device.look();
    return looked.wait(30000) && device.status().atx.enabled;
}

template <typename T>
QString said(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : failure(result.error());
}

} // namespace zorv::test
