#include "core/drivers/proxmox/proxmox_media.h"

#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/drivers/proxmox/proxmox_requests.h"
#include "core/json/json_short_text.h"
#include "core/net/answer_soon.h"
#include "core/rules/proxmox_rules.h"
#include "core/wall/media_words.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QPointer>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr int mostImages = 2000;
constexpr qint64 contentLimit = 4194304;

base::Error changedError(const QString& sentence)
{
    return base::Error(QStringLiteral("changed"), sentence);
}

// What an unmount that put the boot order back and could not says of where it stays.
const QString& untilPutBack()
{
    static const QString words = QStringLiteral(
        "until Zorv puts it back at its next start from an image \"once\", or at the unmount of the next image put "
        "in (from which the guest starts until then), or it is set on Proxmox.");
    return words;
}

} // namespace

struct ProxmoxMedia::Gathering {
    QString node;
    QStringList storages;
    qsizetype next = 0;
    qint64 until = 0;
    MediaList list;
    Listed answer;
};

ProxmoxMedia::ProxmoxMedia(proxmox::GuestSide& guest, const ProxmoxPace& paces, QObject* parent)
    : QObject(parent), guest(guest), paces(paces)
{
}

ProxmoxMedia::~ProxmoxMedia() = default;

MediaOffers ProxmoxMedia::offers()
{
    MediaOffers offers;
    offers.drives = {QStringLiteral("cd")};
    offers.boot = {QStringLiteral("once"), QStringLiteral("until_unmounted")};
    offers.restart = true;
    offers.upload = false;
    offers.where = QStringLiteral("proxmox");
    offers.deletes = false;
    offers.drops_input = false;
    return offers;
}

QString ProxmoxMedia::listedFor(const QUrl& address, qint64 vmid, const QString& node)
{
    const QString lines = QStringLiteral("Zorv: the images of a Proxmox guest\n") + address.toString(QUrl::FullyEncoded)
                          + u'\n' + QString::number(vmid) + u'\n' + node;
    return QString::fromLatin1(QCryptographicHash::hash(lines.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

void ProxmoxMedia::deleteMedia(Answer answer)
{
    answerSoon(this, [answer] {
        answer(base::Error("invalid", "A guest's images are on Proxmox: Zorv deletes none of them"));
    });
}

std::function<void()> ProxmoxMedia::uploadMedia(std::unique_ptr<QIODevice> file,
                                                std::function<void(base::Result<MediaUploaded>)> answer)
{
    if (file)
        file->close();
    file.reset();
    answerSoon(this, [answer] {
        answer(base::Error("invalid",
                           "Images are not carried through Zorv to a guest of Proxmox: put them on its storage there"));
    });
    return [] {};
}

void ProxmoxMedia::askMedia(std::function<void(base::Result<MediaList>)> answer)
{
    listMedia([answer](base::Result<MediaList> list, const QString&) { answer(std::move(list)); });
}

void ProxmoxMedia::listMedia(Listed answer)
{
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, answer](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        if (!settings)
            return answer(settings.error(), QString());
        const QString node = self->guest.node();
        ProxmoxRequests::Ask ask;
        ask.path = QStringLiteral("/nodes/%1/storage").arg(node);
        ask.query.addQueryItem(QStringLiteral("content"), QStringLiteral("iso"));
        ask.query.addQueryItem(QStringLiteral("enabled"), QStringLiteral("1"));
        self->guest.road().request(ask, [self, answer, node](base::Result<DeviceAsker::Reply> reply) {
            if (!self)
                return;
            if (!reply)
                return answer(reply.error(), QString());
            const base::Result<QJsonValue> data =
                self->guest.road().read(*reply, QStringLiteral("list the storages of the guest's node"));
            if (!data)
                return answer(data.error(), QString());
            const proxmox::Storages storages = proxmox::readStorages(*data);
            auto gathering = std::make_shared<Gathering>();
            gathering->node = node;
            gathering->storages = storages.usable;
            gathering->until = self->guest.road().now() + self->paces.connect + self->paces.transfer + self->paces.wait;
            gathering->list.unseen = storages.notes;
            gathering->list.offers = offers();
            gathering->answer = answer;
            self->imagesOn(gathering);
        });
    });
}

void ProxmoxMedia::imagesOn(const std::shared_ptr<Gathering>& gathering)
{
    Gathering& g = *gathering;
    if (g.next < g.storages.size() && guest.road().now() >= g.until) {
        for (qsizetype i = g.next; i < g.storages.size(); ++i) {
            g.list.unseen.append(
                QStringLiteral("%1: not listed: listing its node's storages took all the time there is for it")
                    .arg(g.storages.at(i)));
        }
        g.next = g.storages.size();
    }
    if (g.next < g.storages.size()) {
        const QString storage = g.storages.at(g.next++);
        ProxmoxRequests::Ask ask;
        ask.path = QStringLiteral("/nodes/%1/storage/%2/content").arg(g.node, storage);
        ask.query.addQueryItem(QStringLiteral("content"), QStringLiteral("iso"));
        ask.answerLimit = contentLimit;
        ask.holdsFailure = false;
        ask.until = g.until;
        QPointer<ProxmoxMedia> self(this);
        guest.road().request(ask, [self, gathering, storage](base::Result<DeviceAsker::Reply> reply) {
            if (!self)
                return;
            Gathering& g = *gathering;
            const base::Result<QJsonValue> data = reply
                ? self->guest.road().read(*reply, QStringLiteral("list the images on ") + storage)
                : base::Result<QJsonValue>(reply.error());
            if (!data) {
                g.list.unseen.append(storage + u": " + data.error().messageText());
            } else {
                const proxmox::IsoImages images =
                    proxmox::readIsoImages(*data, storage, mostImages - int(g.list.images.size()));
                g.list.images.append(images.images);
                g.list.left_out += images.leftOut;
            }
            self->imagesOn(gathering);
        });
        return;
    }
    std::stable_sort(g.list.images.begin(), g.list.images.end(), [](const MediaImage& a, const MediaImage& b) {
        const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.where < b.where;
    });
    g.list.mounted = guest.mountedNow();
    g.list.listed = listedFor(guest.road().where().address, guest.vmid(), g.node);
    const Listed answer = std::move(g.answer);
    answer(std::move(g.list), g.node);
}

void ProxmoxMedia::mountMedia(const MediaMount& mount, Answer answer)
{
    const MediaOffers offered = offers();
    const QString& machine = mount.machine;
    std::optional<QString> refusal;
    static const QStringList driveKinds{QStringLiteral("cd"), QStringLiteral("flash"), QStringLiteral("disk")};
    if (!driveKinds.contains(mount.drive))
        refusal = QStringLiteral("%1 takes no image as that").arg(machine);
    else if (!offered.drives.contains(mount.drive))
        refusal = QStringLiteral("%1 takes no image as %2").arg(machine, driveWords(mount.drive));
    else if (mount.writable && !offered.writable.contains(mount.drive))
        refusal = QStringLiteral("%1 takes an image as %2 read-only, and only so").arg(machine, driveWords(mount.drive));
    else if (mount.boot != u"none" && !offered.boot.contains(mount.boot))
        refusal = QStringLiteral("%1 cannot be told to start from an image that way").arg(machine);
    else if (mount.restart && mount.boot == u"none")
        refusal = QStringLiteral("A restart that does not start from the image is a power button's: use the power buttons");
    else if (!proxmox::readIsoVolume(mount.image))
        refusal = QStringLiteral("That is not an image of Proxmox's that Zorv lists");
    if (refusal)
        return answerSoon(this, [answer, words = *refusal] { answer(base::Error(QStringLiteral("invalid"), words)); });

    QPointer<ProxmoxMedia> self(this);
    listMedia([self, mount, answer](base::Result<MediaList> list, const QString& node) {
        if (!self)
            return;
        if (!list)
            return answer(list.error());
        const QString stamp = listedFor(self->guest.road().where().address, self->guest.vmid(), node);
        if (mount.listed.isEmpty()) {
            return answer(changedError(QStringLiteral("The image was not picked from a list of the guest's images: "
                                                      "nothing was changed. List them, and pick it there.")));
        }
        if (mount.listed != stamp) {
            return answer(changedError(QStringLiteral("The image was picked from the images of another node than the one "
                                                      "the guest is on now (%1): nothing was changed. List its images "
                                                      "again.")
                                           .arg(node)));
        }
        const bool listed = std::any_of(list->images.cbegin(), list->images.cend(),
                                        [&](const MediaImage& image) { return image.id == mount.image; });
        if (!listed) {
            return answer(changedError(QStringLiteral("%1 is not on the storages of the guest's node that the token may "
                                                      "see: look again.")
                                           .arg(proxmox::readIsoVolume(mount.image)->file)));
        }
        self->put(mount, node, [self, mount, answer](base::Result<MediaDone> put) {
            if (!self)
                return;
            if (!put || mount.boot == u"none")
                return answer(std::move(put));
            const QString note = put->note;
            // A running guest is stopped hard only with the yes a restart carries.
            self->startBoot(mount.boot, mount.restart, mount.machine, mount.image,
                            [self, note, answer](base::Result<QString> started) {
                                if (!started)
                                    return answer(started.error());
                                QStringList said;
                                for (const QString& part : {note, *started})
                                    if (!part.isEmpty())
                                        said.append(part);
                                MediaDone done;
                                done.note = said.join(u' ');
                                if (self)
                                    done.mounted = self->guest.mountedNow();
                                answer(done);
                            });
        });
    });
}

void ProxmoxMedia::put(const MediaMount& mount, const QString& node, Answer answer)
{
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, mount, node, answer](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        if (!settings)
            return answer(settings.error());
        const QString nodeNow = self->guest.node();
        if (nodeNow != node) {
            return answer(changedError(QStringLiteral("The guest is on node %1 of its cluster now, and its images were "
                                                      "listed on %2: nothing was changed. Look again.")
                                           .arg(nodeNow, node)));
        }
        const std::optional<proxmox::CdDrive> drive = proxmox::cdDrive(*settings);
        QString key;
        QString note;
        if (drive && drive->medium == mount.image) {
            MediaDone done;
            done.note = QStringLiteral("It was in the guest's CD-ROM drive already.");
            done.mounted = self->guest.mountedNow();
            return answer(done);
        }
        if (drive) {
            key = drive->drive;
        } else {
            for (const QString& place : proxmox::cdPlaces()) {
                if (!settings->contains(place)) {
                    key = place;
                    break;
                }
            }
            if (key.isEmpty()) {
                return answer(base::Error("action_failed", "The guest has no CD-ROM drive, and no free place for one (ide0 "
                                                           "to ide3, sata0 to sata5): add one on Proxmox."));
            }
            note = QStringLiteral("The guest had no CD-ROM drive: one was added (%1). A running guest has it from its "
                                  "next start by Proxmox.")
                       .arg(key);
        }
        self->guest.changeSettings(
            *settings, {{key, mount.image + QStringLiteral(",media=cdrom")}},
            QStringLiteral("put an image in the guest's CD-ROM drive"), [self, note, answer](base::Result<void> changed) {
                if (!self)
                    return;
                if (!changed)
                    return answer(changed.error());
                self->guest.lookSoon();
                self->guest.thisGuest([self, note, answer](base::Result<QJsonObject> again) {
                    if (!self)
                        return;
                    if (!again)
                        return answer(again.error());
                    MediaDone done;
                    done.note = note;
                    done.mounted = self->guest.mountedNow();
                    answer(done);
                });
            });
    });
}

void ProxmoxMedia::unmountMedia(const QString& image, Answer answer)
{
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, image, answer](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        if (!settings)
            return answer(settings.error());
        const std::optional<proxmox::CdDrive> drive = proxmox::cdDrive(*settings);
        if (!drive || drive->medium == u"none")
            return answer(MediaDone{QStringLiteral("nothing was mounted"), std::nullopt});
        const std::optional<MountedMedia> mounted = self->guest.mountedNow();
        if (!mounted || mounted->image != image) {
            const QString named = mounted ? mounted->name : jsonShortText(QJsonValue(drive->medium), 120);
            return answer(changedError(QStringLiteral("Another image is in the guest's CD-ROM drive now (%1): nothing was "
                                                      "taken out. Look again.")
                                           .arg(named)));
        }
        const QString key = drive->drive;
        self->guest.changeSettings(*settings, {{key, QStringLiteral("none,media=cdrom")}},
                                   QStringLiteral("take the image out of the guest's CD-ROM drive"),
                                   [self, key, answer](base::Result<void> changed) {
                                       if (!self)
                                           return;
                                       if (!changed)
                                           return answer(changed.error());
                                       self->afterUnmount(key, answer);
                                   });
    });
}

void ProxmoxMedia::afterUnmount(const QString& key, Answer answer)
{
    guest.lookSoon();
    const std::optional<BootOrderWas> was = keptOrderWas();
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, key, was, answer](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        MediaDone done;
        done.mounted = self->guest.mountedNow();
        if (!settings) {
            if (was) {
                done.note = QStringLiteral("Its boot order could not be read to be put back (%1): it still begins with "
                                           "the CD-ROM drive, which is empty and passed over, %2")
                                .arg(settings.error().messageText(), untilPutBack());
            }
            return answer(done);
        }
        const std::optional<QStringList> order = proxmox::bootOrder(QJsonValue(*settings));
        if (was && order && order->join(u';') == was->written) {
            self->guest.changeSettings(
                *settings, {{QStringLiteral("boot"), QStringLiteral("order=") + was->order}},
                QStringLiteral("put the guest's boot order back"), [self, answer](base::Result<void> changed) {
                    if (!self)
                        return;
                    MediaDone done;
                    done.mounted = self->guest.mountedNow();
                    if (!changed) {
                        done.note = QStringLiteral("Its boot order could not be put back (%1): it still begins with the "
                                                   "CD-ROM drive, which is empty and passed over, %2")
                                        .arg(changed.error().messageText(), untilPutBack());
                        return answer(done);
                    }
                    (void)self->guest.keepBootOrder(std::nullopt);
                    self->guest.thisGuest([self, answer](base::Result<QJsonObject>) {
                        MediaDone done;
                        if (self)
                            done.mounted = self->guest.mountedNow();
                        answer(done);
                    });
                });
            return;
        }
        if (was)
            (void)self->guest.keepBootOrder(std::nullopt);
        if (order && !order->isEmpty() && order->first() == key)
            done.note = QStringLiteral("Its boot order still begins with the CD-ROM drive (not set so from Zorv): empty, "
                                       "it is passed over.");
        answer(done);
    });
}

std::optional<BootOrderWas> ProxmoxMedia::keptOrderWas() const
{
    const std::optional<BootOrderWas> was = guest.bootOrderWas();
    if (!was || was->vmid != guest.vmid() || was->machine != guest.machine())
        return std::nullopt;
    return was;
}

base::Error imageGoneError(const std::optional<QString>& medium)
{
    if (!medium || *medium == u"none") {
        return changedError(QStringLiteral("The image was taken out of its CD-ROM drive by another hand since: look at it "
                                           "before trying again."));
    }
    const std::optional<proxmox::IsoVolume> volume = proxmox::readIsoVolume(*medium);
    const QString named = volume ? volume->file : jsonShortText(QJsonValue(*medium), 120);
    return changedError(QStringLiteral("Another image is in its CD-ROM drive now (%1), put there by another hand since: "
                                       "look at it before trying again.")
                            .arg(named));
}

} // namespace zorv::core
