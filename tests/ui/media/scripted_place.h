#pragma once

#include "core/wall/media_place.h"
#include "core/wall/media_records.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace zorv::test {

// A media place whose answers the test gives, one by one, after the call returned. It
// records what was asked of it.
class ScriptedPlace : public QObject, public core::MediaPlace {
public:
    void askMedia(const QString& id, Answer<core::MediaList> answer) override
    {
        asked << QStringLiteral("list ") + id;
        listings.append(std::move(answer));
    }
    void mountMedia(const QString& id, const core::MediaMount& mount, Answer<core::MediaDone> answer) override
    {
        asked << QStringLiteral("mount %1 %2 %3 %4 %5").arg(id, mount.image, mount.drive, mount.boot, mount.listed);
        mounts.append(mount);
        changes.append(std::move(answer));
    }
    void unmountMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                      Answer<core::MediaDone> answer) override
    {
        asked << QStringLiteral("unmount %1 %2 %3 %4").arg(id, image, machine, listed);
        changes.append(std::move(answer));
    }
    void deleteMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                     Answer<core::MediaDone> answer) override
    {
        asked << QStringLiteral("delete %1 %2 %3 %4").arg(id, image, machine, listed);
        changes.append(std::move(answer));
    }
    std::function<void()> uploadMedia(const QString& id, const QString& name, const QString& machine,
                                      const QString& listed, std::unique_ptr<QIODevice> file,
                                      Answer<core::MediaUploaded> answer) override
    {
        asked << QStringLiteral("upload %1 %2 %3 %4").arg(id, name, machine, listed);
        uploadedFile = std::move(file);
        uploads.append(std::move(answer));
        return [this] { asked << QStringLiteral("stop"); };
    }
    void askUpload(const QString& id, Answer<std::optional<core::MediaUploading>> answer) override
    {
        asked << QStringLiteral("progress ") + id;
        progress.append(std::move(answer));
    }
    QByteArray placeKey() const override { return key; }
    bool isUnreachable(const base::Error& error) const override { return error.is("devozid:unreachable"); }
    base::Result<void> stillTheSame(const QString&, const QString& seen) const override
    {
        if (seen != identity)
            return base::Error("changed", "Desk is not the KVM this box was opened for any more.");
        return {};
    }

    // Answers the oldest waiting listing.
    void list(base::Result<core::MediaList> result) { listings.takeFirst()(std::move(result)); }
    void change(base::Result<core::MediaDone> result) { changes.takeFirst()(std::move(result)); }

    QByteArray key = "first sign-in";
    QString identity = QStringLiteral("kvm at 10.0.0.5");
    QStringList asked;
    QList<Answer<core::MediaList>> listings;
    QList<Answer<core::MediaDone>> changes;
    QList<core::MediaMount> mounts;
    QList<Answer<core::MediaUploaded>> uploads;
    QList<Answer<std::optional<core::MediaUploading>>> progress;
    std::unique_ptr<QIODevice> uploadedFile;
};

} // namespace zorv::test
