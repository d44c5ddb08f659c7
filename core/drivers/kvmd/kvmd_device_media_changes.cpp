// Mounting, unmounting and deleting the images of a kvmd device's drive. Every change is read
// back: the answer says what the drive holds after it, and names another client's change.
#include "core/drivers/kvmd/kvmd_device_media.h"

#include "core/actions/action.h"
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/net/answer_soon.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

#include <QCoreApplication>

namespace zorv::core {

namespace {

// A CD-ROM drive takes no image below 300 sectors of 2,048 bytes.
constexpr qint64 smallestCd = 614400;

QString tr(const char* text)
{
    return QCoreApplication::translate("KvmdMedia", text);
}

base::Error error(const char* code, const QString& message)
{
    return base::Error(QString::fromLatin1(code), message);
}

base::Error notListed()
{
    return error("invalid", tr("That is not an image of the KVM's that Zorv lists"));
}

// Why a mount cannot be asked of a drive with these ways, before anything is sent.
std::optional<base::Error> mountRefusal(const MediaMount& mount, const std::optional<MediaOffers>& ways, bool restart)
{
    const QString& machine = mount.machine;
    if (!ways)
        return error("no_virtual_media", tr("%1 has no virtual media").arg(machine));
    if (mount.drive != u"cd" && mount.drive != u"flash" && mount.drive != u"disk")
        return error("invalid", tr("%1 takes no image as that").arg(machine));
    if (!ways->drives.contains(mount.drive))
        return error("invalid", tr("%1 takes no image as %2").arg(machine, driveWords(mount.drive)));
    if (mount.writable && !ways->writable.contains(mount.drive)) {
        return error("invalid",
                     tr("%1 takes an image as %2 read-only, and only so").arg(machine, driveWords(mount.drive)));
    }
    if (mount.boot != u"none" && !ways->boot.contains(mount.boot))
        return error("invalid", tr("%1 cannot be told to start from an image that way").arg(machine));
    if (restart && !ways->restart)
        return error("invalid", tr("%1 cannot be restarted from here").arg(machine));
    if (!kvmd::isImagePath(mount.image))
        return notListed();
    return std::nullopt;
}

bool isUnreadDrive(const MountedMedia& mounted)
{
    return mounted.image == QStringView(unreadDriveImage);
}

// The mounted record is what the mount asked for.
std::function<bool(const MountedMedia&)> matchOf(const MediaMount& mount)
{
    return [image = mount.image, drive = mount.drive, readOnly = !mount.writable](const MountedMedia& mounted) {
        return mounted.image == image && mounted.drive == drive && mounted.read_only == readOnly;
    };
}

} // namespace

void KvmdDevice::mountMedia(const MediaMount& mount, MediaAnswer answer)
{
    const bool restart = mount.restart || mount.boot == u"once";
    if (std::optional<base::Error> refusal = mountRefusal(mount, mediaWays(), restart)) {
        answerSoon(this, [answer = std::move(answer), refusal = std::move(*refusal)] { answer(refusal); });
        return;
    }
    askTheDrive(true, true, [this, mount, restart, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (std::optional<base::Error> refused = unusableDrive(got)) {
            answer(*refused);
            return;
        }
        const QJsonObject& state = got.value();
        const std::optional<MediaImage> listed =
            kvmd::listedImage(kvmd::listImages(state, rememberedDigests(), mediaDevice()), mount.image);
        if (!listed) {
            answer(error("changed", tr("%1 is not on the KVM's own storage any more: look again.").arg(mount.image)));
            return;
        }
        if (listed->partial) {
            answer(error("changed", tr("%1 is not on the KVM whole (an upload of it was cut off): delete it, or "
                                       "upload it again.")
                                        .arg(mount.image)));
            return;
        }
        if (mount.drive == u"cd" && listed->size && *listed->size < smallestCd) {
            answer(error("invalid", tr("%1 is %2 bytes, and a CD-ROM drive takes an image of %3 bytes at least (300 "
                                       "sectors of 2,048 bytes): mount it as a USB flash drive.")
                                        .arg(mount.image, groupedNumber(*listed->size), groupedNumber(smallestCd))));
            return;
        }
        if (const auto mounted = kvmd::mountedMedia(state, rememberedDigests(), mediaDevice())) {
            if (isUnreadDrive(*mounted))
                answer(kvmd::driveUnreadable());
            else if (!matchOf(mount)(*mounted))
                answer(error("changed", tr("%1 is mounted on it now: unmount it first.").arg(imageWording(*mounted))));
            else if (!restart)
                answer(MediaDone{tr("It was mounted so already."), mounted});
            else
                mountedAlready(mount.machine, answer); // the restart asked for is still owed
            return;
        }
        QUrlQuery choice = imageQuery(mount.image);
        choice.addQueryItem(QStringLiteral("cdrom"), mount.drive == u"cd" ? QStringLiteral("1") : QStringLiteral("0"));
        choice.addQueryItem(QStringLiteral("rw"), mount.writable ? QStringLiteral("1") : QStringLiteral("0"));
        changeTheDrive(QStringLiteral("/api/msd/set_params"), choice, tr("choose the image"),
                       [this, mount, restart, answer](std::optional<base::Error> refused) {
                           if (refused)
                               answer(*refused);
                           else
                               askTheDrive(true, true, [this, mount, restart, answer](base::Result<QJsonObject> got) {
                                   chosenRead(mount, restart, answer, std::move(got));
                               });
                       });
    });
}

void KvmdDevice::mountedAlready(const QString& machine, const MediaAnswer& answer)
{
    restartForMedia(machine, [this, answer](base::Result<QString> restarted) {
        if (!restarted.ok()) {
            answer(restarted.takeError());
            return;
        }
        const auto mounted =
            keptDrive ? kvmd::mountedMedia(*keptDrive, rememberedDigests(), mediaDevice()) : std::nullopt;
        answer(MediaDone{tr("It was mounted so already.") + u' ' + restarted.value(), mounted});
    });
}

void KvmdDevice::chosenRead(const MediaMount& mount, bool restart, const MediaAnswer& answer,
                            base::Result<QJsonObject> got)
{
    if (!got.ok()) {
        answer(got.takeError());
        return;
    }
    const std::optional<kvmd::DriveHolds> holds = kvmd::driveHolds(got.value());
    if (holds && holds->connected) {
        const QString chosen = jsonShortText(holds->name, 200);
        answer(error("changed", tr("%1 was connected to the KVM's drive by another client of the KVM meanwhile, not "
                                   "by this mount, which connected nothing: look at it on its own page.")
                                    .arg(chosen.isEmpty() ? tr("An image") : chosen)));
        return;
    }
    if (holds && holds->name == mount.image && holds->drive == mount.drive && holds->readOnly == !mount.writable) {
        connectChosen(mount, restart, matchOf(mount), answer);
        return;
    }
    answer(error("changed", tr("The KVM's drive does not have %1 chosen as it was asked (another client of the KVM "
                               "may have chosen otherwise meanwhile): nothing was connected. Look at it again.")
                                .arg(mount.image)));
}

void KvmdDevice::connectChosen(const MediaMount& mount, bool restart, const MountMatch& match,
                               const MediaAnswer& answer)
{
    QUrlQuery connect;
    connect.addQueryItem(QStringLiteral("connected"), QStringLiteral("1"));
    changeTheDrive(
        QStringLiteral("/api/msd/set_connected"), connect, tr("connect its drive"),
        [this, mount, restart, match, answer](std::optional<base::Error> refused) {
            if (refused) {
                answer(*refused);
                return;
            }
            askTheDrive(true, true, [this, mount, restart, match, answer](base::Result<QJsonObject> got) {
                if (!got.ok()) {
                    answer(base::Error(got.error().codeText(),
                                       tr("This mount connected the KVM's drive, and what is in it since is not known "
                                          "(%1): look at it on its own page.")
                                           .arg(got.error().messageText())));
                    return;
                }
                const auto mounted = kvmd::mountedMedia(got.value(), rememberedDigests(), mediaDevice());
                if (mounted && match(*mounted)) {
                    if (!restart) {
                        answer(MediaDone{QString(), mounted});
                        return;
                    }
                    restartForMedia(mount.machine, [this, answer](base::Result<QString> restarted) {
                        if (!restarted.ok()) {
                            answer(restarted.takeError());
                            return;
                        }
                        answer(MediaDone{restarted.value(), keptDrive ? kvmd::mountedMedia(*keptDrive,
                                                                                           rememberedDigests(),
                                                                                           mediaDevice())
                                                                      : std::nullopt});
                    });
                    return;
                }
                const auto holds = kvmd::driveHolds(got.value());
                mountedOtherwise(mounted, mount.image, holds && holds->name == mount.image, answer);
            });
        });
}

void KvmdDevice::mountedOtherwise(const std::optional<MountedMedia>& found, const QString& image, bool chosenIsOurs,
                                  const MediaAnswer& answer)
{
    if (!found) {
        answer(error("action_failed",
                     tr("%1 was connected, and is not in its drive now: look at it on its own page.").arg(image)));
        return;
    }
    if (isUnreadDrive(*found)) {
        answer(error("bad_response", tr("This mount connected the KVM's drive, and the KVM does not say what is in it "
                                        "in a shape Zorv reads: nothing more was done. Look at it on its own page.")));
        return;
    }
    const char* code = chosenIsOurs ? "action_failed" : "changed";
    QString head;
    if (chosenIsOurs) {
        head = tr("The KVM did not mount it as it was asked");
    } else if (kvmd::unknownMounted(*found)) {
        head = tr("An image whose name the KVM does not say (it may be %1) was connected by this mount").arg(image);
    } else {
        head = tr("%1, which another client of the KVM chose for its drive meanwhile, was connected by this mount in "
                  "place of %2")
                   .arg(imageWording(*found), image);
    }
    const QString tail =
        chosenIsOurs ? tr(", and says it is still in its drive") : tr(", and the KVM says it is still in its drive");
    const auto fail = [code, head, answer](const QString& rest) { answer(error(code, head + rest)); };
    QUrlQuery disconnect;
    disconnect.addQueryItem(QStringLiteral("connected"), QStringLiteral("0"));
    changeTheDrive(
        QStringLiteral("/api/msd/set_connected"), disconnect, tr("disconnect its drive"),
        [this, found, chosenIsOurs, tail, fail](std::optional<base::Error> refused) {
            if (refused) {
                fail(tr(", and could not be told to take it out again (%1): look at it on its own page.")
                         .arg(refused->messageText()));
                return;
            }
            askTheDrive(true, true, [this, found, chosenIsOurs, tail, fail](base::Result<QJsonObject> got) {
                if (!got.ok()) {
                    fail(tr(", and was told to take it out again; what is in its drive since is not known (%1): look "
                            "at it on its own page.")
                             .arg(got.error().messageText()));
                } else if (kvmd::mountedMedia(got.value(), rememberedDigests(), mediaDevice())) {
                    fail(tail + tr(" after it was told to take it out: look at it on its own page."));
                } else if (chosenIsOurs) {
                    fail(tr(", and it is not mounted: look at it on its own page."));
                } else {
                    const bool stillChosen = kvmd::driveImage(got.value()) == found->image;
                    fail(tr(", and was taken out again: nothing is mounted%1. Look at it on its own page.")
                             .arg(stillChosen ? tr(" (it is chosen for its drive there still)") : QString()));
                }
            });
        });
}

void KvmdDevice::restartForMedia(const QString& machine, std::function<void(base::Result<QString>)> answer)
{
    askTheBoard([this, machine, answer = std::move(answer)](std::optional<bool> power, bool) {
        const bool off = power == false;
        act(Action(off ? QStringLiteral("atx_power") : QStringLiteral("atx_reset")),
            [machine, power, off, answer](base::Result<Done> done) {
                if (!done.ok()) {
                    answer(base::Error(done.error().codeText(),
                                       tr("The image is mounted, and %1 was not restarted: ").arg(machine)
                                           + done.error().messageText()));
                    return;
                }
                QString sentence = power == true ? tr("It was restarted with its reset button")
                                   : off         ? tr("It was off, and was switched on with its power button")
                                                 : tr("It was reset with its reset button (whether it was on was "
                                                      "not known: if it was off, it is off still)");
                if (!done->note.isEmpty())
                    sentence += QStringLiteral(" (%1)").arg(done->note);
                answer(QString(sentence + tr(": pick the KVM's drive in its boot menu where it does not start "
                                             "from it by itself.")));
            });
    });
}

void KvmdDevice::unmountMedia(const QString& name, MediaAnswer answer)
{
    askTheDrive(true, true, [this, name, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (!got.ok()) {
            answer(got.takeError());
            return;
        }
        if (!mediaWays()) {
            answer(kvmd::driveSwitchedOff());
            return;
        }
        const QJsonObject& state = got.value();
        const auto mounted = kvmd::mountedMedia(state, rememberedDigests(), mediaDevice());
        if (!mounted) {
            answer(MediaDone{tr("nothing was mounted"), std::nullopt});
            return;
        }
        if (isUnreadDrive(*mounted)) {
            answer(kvmd::driveUnreadable());
            return;
        }
        if (mounted->image != name) {
            const QString asked =
                isUnreadName(name) ? tr("the image it had in its drive when it was looked at") : name;
            answer(error("changed", tr("%1 is mounted on it now, and not %2: nothing was taken out. Look at it again.")
                                        .arg(imageWording(*mounted), asked)));
            return;
        }
        if (state.value(QLatin1String("busy")) == QJsonValue(true)) {
            answer(error("busy", tr("The KVM's drive is busy with something else (an upload, or its own page): try "
                                    "again in a moment")));
            return;
        }
        QUrlQuery disconnect;
        disconnect.addQueryItem(QStringLiteral("connected"), QStringLiteral("0"));
        changeTheDrive(QStringLiteral("/api/msd/set_connected"), disconnect, tr("disconnect its drive"),
                       [this, answer](std::optional<base::Error> refused) {
                           if (refused) {
                               answer(*refused);
                               return;
                           }
                           askTheDrive(true, true, [this, answer](base::Result<QJsonObject> got) {
                               if (!got.ok())
                                   answer(got.takeError());
                               else if (kvmd::mountedMedia(got.value(), rememberedDigests(), mediaDevice()))
                                   answer(error("action_failed", tr("The KVM says the image is still in its drive: "
                                                                    "look at it on its own page.")));
                               else
                                   answer(MediaDone{});
                           });
                       });
    });
}

void KvmdDevice::deleteMedia(const QString& name, MediaAnswer answer)
{
    if (!kvmd::isImagePath(name)) {
        answerSoon(this, [answer = std::move(answer)] { answer(notListed()); });
        return;
    }
    askTheDrive(true, true, [this, name, answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (std::optional<base::Error> refused = unusableDrive(got)) {
            answer(*refused);
            return;
        }
        const QJsonObject& state = got.value();
        const kvmd::ImageListing listed = kvmd::listImages(state, rememberedDigests(), mediaDevice());
        if (!kvmd::listedImage(listed, name)) {
            if (listed.whole)
                answer(MediaDone{tr("it was not on the KVM any more"), std::nullopt});
            else
                answer(kvmd::listingNotWhole(tr("whether %1 is there is not known").arg(name)));
            return;
        }
        if (const auto mounted = kvmd::mountedMedia(state, rememberedDigests(), mediaDevice())) {
            if (isUnreadDrive(*mounted)) {
                answer(kvmd::driveUnreadable());
                return;
            }
            if (isUnreadName(mounted->image)) {
                answer(error("busy", tr("%1 is in its drive, by a name Zorv does not read as one of its images, so it "
                                        "may be %2: unmount it first.")
                                         .arg(imageWording(*mounted), name)));
                return;
            }
            if (mounted->image == name) {
                answer(error("busy", tr("%1 is mounted: unmount it first.").arg(name)));
                return;
            }
        }
        changeTheDrive(QStringLiteral("/api/msd/remove"), imageQuery(name), tr("delete it"),
                       [this, name, answer](std::optional<base::Error> refused) {
                           if (refused) {
                               answer(*refused);
                               return;
                           }
                           forgetDigest(mediaDevice(), name);
                           listUntil(name, paces.listingWait, Listing::gone, 0,
                                     [name, answer](base::Result<ListedNow> now) {
                                         if (!now.ok())
                                             answer(now.takeError());
                                         else if (now->image)
                                             answer(error("action_failed",
                                                          tr("The KVM says the image is still on its storage: look at "
                                                             "it on its own page.")));
                                         else if (now->whole)
                                             answer(MediaDone{});
                                         else
                                             answer(kvmd::listingNotWhole(
                                                 tr("whether %1 is gone is not known").arg(name)));
                                     });
                       });
    });
}

} // namespace zorv::core
