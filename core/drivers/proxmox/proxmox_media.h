#pragma once

#include "base/error.h"
#include "base/result.h"
#include "core/wall/driver_paces.h"
#include "core/wall/media_records.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace zorv::core {

struct BootOrderWas;
namespace proxmox {
class GuestSide;
}

// A Proxmox guest's virtual media: the ISO images of its node's storages that the token may
// see, one CD-ROM drive (added when the guest has none) that takes one of them, and a start
// from it once or until it is taken out, by a boot order that begins with the drive and is put
// back afterwards. The images stay on Proxmox: none is uploaded or deleted here. The driver owns
// it. GUI thread only; every answer comes once, never before the call returns.
class ProxmoxMedia : public QObject {
    Q_OBJECT

public:
    ProxmoxMedia(proxmox::GuestSide& guest, const ProxmoxPace& paces, QObject* parent = nullptr);
    ~ProxmoxMedia() override;

    // One CD-ROM drive, read-only, started from once or until unmounted, images on Proxmox.
    static MediaOffers offers();
    // The stamp of a listing: which address, guest number and node it was made for.
    static QString listedFor(const QUrl& address, qint64 vmid, const QString& node);

    void askMedia(std::function<void(base::Result<MediaList>)> answer);
    void mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer);
    void unmountMedia(const QString& image, std::function<void(base::Result<MediaDone>)> answer);
    void deleteMedia(std::function<void(base::Result<MediaDone>)> answer);
    std::function<void()> uploadMedia(std::unique_ptr<QIODevice> file, std::function<void(base::Result<MediaUploaded>)> answer);

private:
    struct Gathering;
    struct Boot;
    struct Restarted;
    enum class Back { putBack, asBefore, changedMeanwhile };
    using Listed = std::function<void(base::Result<MediaList>, const QString& node)>;
    using Answer = std::function<void(base::Result<MediaDone>)>;

    // Listing.
    void listMedia(Listed answer);
    void imagesOn(const std::shared_ptr<Gathering>& gathering);
    // The drive.
    void put(const MediaMount& mount, const QString& node, Answer answer);
    void afterUnmount(const QString& key, Answer answer);
    // Starting from the image.
    void startBoot(const QString& start, bool restartNow, const QString& machine, const QString& image,
                   std::function<void(base::Result<QString>)> done);
    void bootAnew(const std::shared_ptr<Boot>& boot);
    void bootFrom(const std::shared_ptr<Boot>& boot);
    void restartGuest(const QString& image, std::function<void(Restarted)> done);
    void bootDone(const std::shared_ptr<Boot>& boot, const Restarted& restarted, std::optional<base::Result<Back>> back);
    void bootFailed(const std::shared_ptr<Boot>& boot, const QString& how, const base::Error& error, const QString& tail);
    void orderBack(const QStringList& before, const QStringList& written, std::function<void(base::Result<Back>)> done);
    std::optional<BootOrderWas> keptOrderWas() const;

    proxmox::GuestSide& guest;
    ProxmoxPace paces;
};

// "The image was taken out ..." or "Another image is in its CD-ROM drive now ..." for a drive
// that no longer holds the image expected.
base::Error imageGoneError(const std::optional<QString>& medium);

} // namespace zorv::core
