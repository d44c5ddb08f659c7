#include "core/localwall/local_wall.h"

#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall_owed.h"
#include "core/net/answer_soon.h"
#include "core/rules/kvm_address.h"
#include "core/store/own_kvm.h"
#include "core/wall/live.h"
#include "core/wall/media_records.h"
#include "core/wall/own_device.h"

#include <QIODevice>

namespace zorv::core {

// A device's media side as one request finds it.
struct LocalWall::MediaSide {
    Held* held = nullptr;
    OwnMedia* media = nullptr;
    MediaOffers offers;
    QString shownName; // the name, or the address's host and port
    QString title;     // what messages call the KVM
    QString identity;
};

namespace {

template <typename T>
void post(QObject* context, std::function<void(base::Result<T>)> answer, base::Error error)
{
    answerSoon(context, [answer = std::move(answer), error = std::move(error)]() mutable { answer(std::move(error)); });
}

} // namespace

QString LocalWall::mediaIdentity(const OwnKvm& record)
{
    QString identity = record.address + QLatin1Char('\n');
    if (record.known_by_certificate)
        identity += QString::fromLatin1(record.certificate.toHex());
    if (record.kind == QLatin1String("proxmox"))
        identity += QLatin1Char('\n') + QString::number(record.vmid);
    else if (record.kind == QLatin1String("jetkvm"))
        identity += QLatin1Char('\n') + record.number;
    return identity;
}

base::Result<LocalWall::MediaSide> LocalWall::mediaSideOf(const QString& id, const QString& machine,
    const QString& verb) const
{
    Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || !record)
        return unknownDeviceError();
    if (!held->asked || !held->driver)
        return notAskedYetError();
    MediaSide side;
    side.held = held;
    side.shownName = record->name.isEmpty() ? authorityOf(*record) : record->name;
    side.title = kvmCalled(*record);
    side.identity = mediaIdentity(*record);
    side.media = dynamic_cast<OwnMedia*>(held->driver);
    const std::optional<MediaOffers> offers = side.media ? side.media->mediaWays() : std::nullopt;
    if (!offers)
        return base::Error(QStringLiteral("no_virtual_media"), QStringLiteral("%1 has no virtual media").arg(side.shownName));
    side.offers = *offers;
    if (!verb.isEmpty() && machine != side.shownName) {
        return base::Error(QStringLiteral("changed"),
            QStringLiteral("The confirmation named %1, and this machine is called %2 now. Nothing was %3: look at it again.")
                .arg(machine, side.shownName, verb));
    }
    return side;
}

void LocalWall::askMedia(const QString& id, Answer<MediaList> answer)
{
    const base::Result<MediaSide> side = mediaSideOf(id, {}, {});
    if (!side)
        return post<MediaList>(this, std::move(answer), side.error());
    side->media->askMedia(owedBy<MediaList>(*side->held,
        [identity = side->identity, answer = std::move(answer)](base::Result<MediaList> list) {
            if (list)
                list->identity = identity;
            answer(std::move(list));
        }));
}

void LocalWall::changeMedia(const QString& id, const QString& image, const QString& machine, const QString& verb,
    bool mayRestart, std::function<void(OwnMedia&, std::function<void(base::Result<MediaDone>)>)> call,
    Answer<MediaDone> answer)
{
    const base::Result<MediaSide> side = mediaSideOf(id, machine, verb);
    if (!side)
        return post<MediaDone>(this, std::move(answer), side.error());
    Held& held = *side->held;
    if (held.changeRunning)
        return post<MediaDone>(this, std::move(answer), busyError(side->title));
    const std::optional<MediaUploading> upload = side->media->uploadUnderWay();
    if (upload && !image.isEmpty() && (image == upload->name || image == upload->name + QStringLiteral(".incomplete"))) {
        return post<MediaDone>(this, std::move(answer), base::Error(QStringLiteral("busy"),
            QStringLiteral("%1 is being uploaded to %2 at this moment. Wait for it to finish.").arg(image, side->shownName)));
    }
    if (mayRestart && held.live && held.live->holdsControl()) {
        return post<MediaDone>(this, std::move(answer), base::Error(QStringLiteral("busy"),
            QStringLiteral("A window of this PC has %1's keyboard and mouse over a live line at this moment. Wait "
                           "until they are given back.").arg(side->shownName)));
    }
    held.changeRunning = true;
    call(*side->media, owedBy<MediaDone>(held,
        [wall = QPointer<LocalWall>(this), id, answer = std::move(answer)](base::Result<MediaDone> done) {
            if (wall) {
                if (Held* now = wall->heldOf(id))
                    now->changeRunning = false;
            }
            answer(std::move(done));
        }));
}

void LocalWall::mountMedia(const QString& id, const MediaMount& mount, Answer<MediaDone> answer)
{
    const bool mayRestart = mount.restart || mount.boot == QLatin1String("once");
    changeMedia(id, mount.image, mount.machine, QStringLiteral("mounted"), mayRestart,
        [mount](OwnMedia& media, auto done) { media.mountMedia(mount, std::move(done)); }, std::move(answer));
}

void LocalWall::unmountMedia(const QString& id, const QString& image, const QString& machine, const QString&,
    Answer<MediaDone> answer)
{
    changeMedia(id, {}, machine, QStringLiteral("taken out"), false,
        [image](OwnMedia& media, auto done) { media.unmountMedia(image, std::move(done)); }, std::move(answer));
}

void LocalWall::deleteMedia(const QString& id, const QString& image, const QString& machine, const QString&,
    Answer<MediaDone> answer)
{
    const base::Result<MediaSide> side = mediaSideOf(id, {}, {});
    if (side && !side->offers.deletes) {
        return post<MediaDone>(this, std::move(answer), base::Error(QStringLiteral("invalid"),
            QStringLiteral("%1 has no images of its own that Zorv deletes").arg(side->shownName)));
    }
    changeMedia(id, image, machine, QStringLiteral("deleted"), false,
        [image](OwnMedia& media, auto done) { media.deleteMedia(image, std::move(done)); }, std::move(answer));
}

std::function<void()> LocalWall::uploadMedia(const QString& id, const QString& name, const QString& machine,
    const QString&, std::unique_ptr<QIODevice> file, Answer<MediaUploaded> answer)
{
    base::Result<MediaSide> side = mediaSideOf(id, machine, QStringLiteral("uploaded"));
    std::optional<base::Error> refused;
    if (!side) {
        refused = side.error();
    } else if (!side->offers.upload) {
        refused = base::Error(QStringLiteral("invalid"), QStringLiteral("Images are not carried through Zorv to %1").arg(side->shownName));
    } else if (const std::optional<MediaUploading> upload = side->media->uploadUnderWay()) {
        refused = base::Error(QStringLiteral("busy"),
            QStringLiteral("%1 is being uploaded to %2 at this moment, by %3. Wait for it to finish.")
                .arg(upload->name, side->shownName, upload->by));
    }
    if (refused) {
        post<MediaUploaded>(this, std::move(answer), *refused);
        return [] {};
    }
    Held& held = *side->held;
    held.uploadRunning = true;
    return side->media->uploadMedia(name, std::move(file), owedBy<MediaUploaded>(held,
        [wall = QPointer<LocalWall>(this), id, answer = std::move(answer)](base::Result<MediaUploaded> done) {
            if (wall) {
                if (Held* now = wall->heldOf(id))
                    now->uploadRunning = false;
            }
            answer(std::move(done));
        }));
}

void LocalWall::askUpload(const QString& id, Answer<std::optional<MediaUploading>> answer)
{
    const base::Result<MediaSide> side = mediaSideOf(id, {}, {});
    if (!side)
        return post<std::optional<MediaUploading>>(this, std::move(answer), side.error());
    answerSoon(this, [answer = std::move(answer), upload = side->media->uploadUnderWay()] { answer(upload); });
}

QByteArray LocalWall::placeKey() const
{
    return QByteArrayLiteral("this-pc");
}

bool LocalWall::isUnreachable(const base::Error&) const
{
    return false;
}

base::Result<void> LocalWall::stillTheSame(const QString& id, const QString& seen) const
{
    const OwnKvm* record = recordOf(id);
    if (!record)
        return unknownDeviceError();
    if (mediaIdentity(*record) == seen)
        return {};
    const QString shown = record->name.isEmpty() ? authorityOf(*record) : record->name;
    return base::Error(QStringLiteral("changed"),
        QStringLiteral("%1 is not the KVM this box was opened for any more: its address, or what it is known by, "
                       "changed. Nothing was done: open its media again.").arg(shown));
}

} // namespace zorv::core
