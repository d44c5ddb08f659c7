// Mounting, unmounting and deleting the images of a JetKVM's own storage, and the restart a
// mount may ask for. Every change is read back: the answer says what the drive holds after it.
#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/actions/action.h"
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/net/answer_soon.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"

namespace zorv::core {

namespace {

// A CD-ROM drive takes no image below 300 sectors of 2,048 bytes.
constexpr qint64 smallestCd = 614400;

const QString incomplete = QStringLiteral(".incomplete");

base::Error notListedError()
{
    return base::Error("invalid", "That is not an image of the JetKVM's that Zorv lists");
}

// Why the mount cannot be asked of a JetKVM with these ways, before anything is sent.
std::optional<base::Error> mountRefusal(const MediaMount& mount, const std::optional<MediaOffers>& ways, bool restart)
{
    const QString& machine = mount.machine;
    if (!ways)
        return base::Error(QStringLiteral("no_virtual_media"), QStringLiteral("%1 has no virtual media").arg(machine));
    if (mount.drive != u"cd" && mount.drive != u"flash" && mount.drive != u"disk")
        return base::Error(QStringLiteral("invalid"), QStringLiteral("%1 takes no image as that").arg(machine));
    if (!ways->drives.contains(mount.drive)) {
        return base::Error(QStringLiteral("invalid"),
                           QStringLiteral("%1 takes no image as %2").arg(machine, driveWords(mount.drive)));
    }
    if (mount.writable && !ways->writable.contains(mount.drive)) {
        return base::Error(QStringLiteral("invalid"), QStringLiteral("%1 takes an image as %2 read-only, and only so")
                                                          .arg(machine, driveWords(mount.drive)));
    }
    if (mount.boot != u"none" && !ways->boot.contains(mount.boot)) {
        return base::Error(QStringLiteral("invalid"),
                           QStringLiteral("%1 cannot be told to start from an image that way").arg(machine));
    }
    if (restart && !ways->restart)
        return base::Error(QStringLiteral("invalid"), QStringLiteral("%1 cannot be restarted from here").arg(machine));
    if (!jetkvm::isImageName(mount.image) || mount.image.endsWith(incomplete))
        return notListedError();
    return std::nullopt;
}

bool isUnreadDrive(const MountedMedia& mounted)
{
    return mounted.image == QStringView(unreadDriveImage);
}

const MediaImage* listedImage(const jetkvm::Files& files, const QString& id)
{
    for (const MediaImage& image : files.images) {
        if (image.id == id)
            return &image;
    }
    return nullptr;
}

// What a restart found of the machine: off only when nothing says it runs and its video input
// has no signal, on when its power light, its disk light or a picture says so.
enum class Found { Off, On, NotKnown };

Found machineFound(const base::Result<json::Value>& atx, std::optional<bool> signal)
{
    std::optional<bool> power;
    bool disk = false;
    if (atx.ok()) {
        const json::Value* said = atx.value().find(u"power");
        if (said && said->kind == json::Kind::Bool)
            power = said->boolean;
        const json::Value* light = atx.value().find(u"hdd");
        disk = light && light->kind == json::Kind::Bool && light->boolean;
    }
    if (power == true || disk || signal == true)
        return Found::On;
    if (power == false && signal == false)
        return Found::Off;
    return Found::NotKnown;
}

// Whether the JetKVM's video input has a signal: its answer to "getVideoState", else what the
// connection heard last.
std::optional<bool> signalOf(const base::Result<json::Value>& video, const QPointer<JetKvmConnection>& connection)
{
    if (video.ok()) {
        const json::Value* ready = video.value().find(u"ready");
        if (ready && ready->kind == json::Kind::Bool)
            return ready->boolean;
    }
    if (connection)
        return connection->videoIsReady();
    return std::nullopt;
}

} // namespace

bool JetKvmDevice::mountedAsAsked(const std::optional<MountedMedia>& mounted, const MediaMount& mount) const
{
    return mounted && mounted->image == mount.image && mounted->drive == mount.drive && jetkvm::fromStorage(mediaState);
}

void JetKvmDevice::mountMedia(const MediaMount& mount, MediaAnswer answer)
{
    const bool restart = mount.restart || mount.boot == u"once";
    if (std::optional<base::Error> refusal = mountRefusal(mount, mediaWays(), restart)) {
        answerSoon(this, [answer = std::move(answer), refusal = std::move(*refusal)] { answer(refusal); });
        return;
    }
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, mount, restart, answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(got.error());
        const QPointer<JetKvmConnection> connection = got.value();
        self->listFiles(connection, [self, connection, mount, restart, answer](base::Result<jetkvm::Files> files) {
            if (!files.ok())
                return answer(files.error());
            const MediaImage* image = listedImage(files.value(), mount.image);
            if (!image) {
                return answer(base::Error(
                    QStringLiteral("changed"),
                    QStringLiteral("%1 is not on the JetKVM's own storage any more: look again.").arg(mount.image)));
            }
            if (mount.drive == u"cd" && image->size && *image->size < smallestCd) {
                return answer(base::Error(
                    QStringLiteral("invalid"),
                    QStringLiteral("%1 is %2 bytes, and a CD-ROM drive takes an image of %3 bytes at least (300 "
                                   "sectors of 2,048 bytes): mount it as a disk.")
                        .arg(mount.image, groupedNumber(*image->size), groupedNumber(smallestCd))));
            }
            self->mountFound(connection, mount, restart, answer);
        });
    });
}

void JetKvmDevice::mountFound(const QPointer<JetKvmConnection>& connection, const MediaMount& mount, bool restart,
                              const MediaAnswer& answer)
{
    const QPointer<JetKvmDevice> self(this);
    askVm(connection, [self, connection, mount, restart, answer](base::Result<std::optional<MountedMedia>> before) {
        if (!before.ok())
            return answer(before.error());
        if (const std::optional<MountedMedia>& mounted = before.value()) {
            if (isUnreadDrive(*mounted))
                return answer(jetkvm::driveNotRead());
            if (self->mountedAsAsked(mounted, mount))
                return answer(MediaDone{QStringLiteral("It was mounted so already."), mounted});
            return answer(base::Error(QStringLiteral("changed"),
                                      QStringLiteral("%1 is mounted on it now: unmount it first.").arg(imageWording(*mounted))));
        }
        const QJsonObject params{{QStringLiteral("filename"), mount.image},
                                 {QStringLiteral("mode"), mount.drive == u"cd" ? QStringLiteral("CDROM") : QStringLiteral("Disk")}};
        askOn(connection, QStringLiteral("mountWithStorage"), params,
              [self, connection, mount, restart, answer](base::Result<json::Value> sent) {
                  if (!sent.ok())
                      return answer(jetkvm::mediaFailure(sent.error()));
                  if (!self)
                      return;
                  self->lookDueNow();
                  self->askVm(connection, [self, mount, restart, answer](base::Result<std::optional<MountedMedia>> after) {
                      if (!after.ok())
                          return answer(after.error());
                      if (!self->mountedAsAsked(after.value(), mount)) {
                          return answer(base::Error("action_failed", "The JetKVM does not say it has the image in its "
                                                                     "drive as it was asked: look at it on its own page."));
                      }
                      if (!restart)
                          return answer(MediaDone{QString(), after.value()});
                      self->restartForMedia(mount.machine, [self, answer](base::Result<QString> restarted) {
                          if (!restarted.ok())
                              return answer(restarted.error());
                          answer(MediaDone{restarted.value(), self ? self->mountedNow() : std::nullopt});
                      });
                  });
              },
              self->paces.mediaChangeTime);
    });
}

void JetKvmDevice::restartForMedia(const QString& machine, std::function<void(base::Result<QString>)> answer)
{
    const auto notRestarted = [machine](const base::Error& error) {
        return base::Error(error.codeText(),
                           QStringLiteral("The image is mounted, and %1 was not restarted: ").arg(machine)
                               + error.messageText());
    };
    if (!lastStatus || !lastStatus->atx.enabled) {
        const base::Error off("invalid", "This JetKVM has no ATX power extension switched on to restart the machine with");
        answerSoon(this, [answer = std::move(answer), error = notRestarted(off)] { answer(error); });
        return;
    }
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, notRestarted, answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(notRestarted(got.error()));
        const QPointer<JetKvmConnection> connection = got.value();
        askOn(connection, QStringLiteral("getATXState"), {},
              [self, connection, notRestarted, answer](base::Result<json::Value> atx) {
                  askOn(connection, QStringLiteral("getVideoState"), {},
                        [self, connection, notRestarted, answer, atx](base::Result<json::Value> video) {
                            if (!self)
                                return;
                            const Found found = machineFound(atx, signalOf(video, connection));
                            const Action press(found == Found::Off ? QStringLiteral("atx_power")
                                                                   : QStringLiteral("atx_reset"));
                            self->act(press, [found, notRestarted, answer](base::Result<Done> done) {
                                if (!done.ok())
                                    return answer(notRestarted(done.error()));
                                const QString sentence =
                                    found == Found::Off  ? QStringLiteral("It was off, and was switched on with its power button")
                                    : found == Found::On ? QStringLiteral("It was restarted with its reset button")
                                                         : QStringLiteral("It was reset with its reset button (whether it "
                                                                          "was on was not known: if it was off, it is off "
                                                                          "still)");
                                answer(QString(sentence + QStringLiteral(": pick the JetKVM's drive in its boot menu where it "
                                                                 "does not start from it by itself.")));
                            });
                        });
              });
    });
}

void JetKvmDevice::unmountMedia(const QString& image, MediaAnswer answer)
{
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, image, answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(got.error());
        self->unmountAsked(got.value(), image, answer);
    });
}

void JetKvmDevice::unmountAsked(const QPointer<JetKvmConnection>& connection, const QString& image,
                                const MediaAnswer& answer)
{
    const QPointer<JetKvmDevice> self(this);
    askVm(connection, [self, connection, image, answer](base::Result<std::optional<MountedMedia>> before) {
        if (!before.ok())
            return answer(before.error());
        const std::optional<MountedMedia>& mounted = before.value();
        if (!mounted)
            return answer(MediaDone{QStringLiteral("nothing was mounted"), std::nullopt});
        if (isUnreadDrive(*mounted))
            return answer(jetkvm::driveNotRead());
        if (mounted->image != image) {
            const QString given = image.startsWith(QStringLiteral("(an address)/"))
                                      ? QStringLiteral("the image from an address it had when it was looked at")
                                  : jetkvm::isImageName(image) ? image
                                                               : QStringLiteral("the image it had in its drive when it "
                                                                                "was looked at");
            return answer(base::Error(QStringLiteral("changed"),
                                      QStringLiteral("%1 is mounted on it now, and not %2: nothing was taken out. Look "
                                                     "at it again.")
                                          .arg(imageWording(*mounted), given)));
        }
        askOn(connection, QStringLiteral("unmountImage"), {},
              [self, connection, answer](base::Result<json::Value> sent) {
                  if (!sent.ok())
                      return answer(jetkvm::mediaFailure(sent.error()));
                  if (!self)
                      return;
                  self->lookDueNow();
                  self->askVm(connection, [answer](base::Result<std::optional<MountedMedia>> after) {
                      if (!after.ok())
                          return answer(after.error());
                      if (after.value()) {
                          return answer(base::Error("action_failed", "The JetKVM says the image is still in its drive: "
                                                                     "look at it on its own page."));
                      }
                      answer(MediaDone{});
                  });
              },
              self->paces.mediaChangeTime);
    });
}

void JetKvmDevice::deleteMedia(const QString& image, MediaAnswer answer)
{
    const QString name = image.endsWith(incomplete) ? image.chopped(incomplete.size()) : image;
    if (!jetkvm::isImageName(name)) {
        answerSoon(this, [answer = std::move(answer)] { answer(notListedError()); });
        return;
    }
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, image, answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(got.error());
        const QPointer<JetKvmConnection> connection = got.value();
        self->listFiles(connection, [self, connection, image, answer](base::Result<jetkvm::Files> files) {
            if (!files.ok())
                return answer(files.error());
            if (!listedImage(files.value(), image)) {
                if (files.value().whole)
                    return answer(MediaDone{QStringLiteral("it was not on the JetKVM any more"), std::nullopt});
                return answer(jetkvm::listNotWhole(QStringLiteral("whether %1 is there is not known").arg(image)));
            }
            self->deleteListed(connection, image, answer);
        });
    });
}

void JetKvmDevice::deleteListed(const QPointer<JetKvmConnection>& connection, const QString& image,
                                const MediaAnswer& answer)
{
    const QPointer<JetKvmDevice> self(this);
    askVm(connection, [self, connection, image, answer](base::Result<std::optional<MountedMedia>> vm) {
        if (!vm.ok())
            return answer(vm.error());
        if (const std::optional<MountedMedia>& mounted = vm.value()) {
            if (isUnreadDrive(*mounted))
                return answer(jetkvm::driveNotRead());
            if (isUnreadName(mounted->image)) {
                return answer(base::Error(QStringLiteral("busy"),
                                          QStringLiteral("%1 is in its drive, by a name Zorv does not read as one of "
                                                         "its images, so it may be %2: unmount it first.")
                                              .arg(imageWording(*mounted), image)));
            }
            if (mounted->image == image && jetkvm::fromStorage(self->mediaState)) {
                return answer(
                    base::Error(QStringLiteral("busy"), QStringLiteral("%1 is mounted: unmount it first.").arg(image)));
            }
        }
        askOn(connection, QStringLiteral("deleteStorageFile"), {{QStringLiteral("filename"), image}},
              [self, connection, image, answer](base::Result<json::Value> sent) {
                  if (!sent.ok())
                      return answer(sent.error());
                  if (!self)
                      return;
                  rememberedDigests().forget(self->storageKey(), image);
                  self->listFiles(connection, [image, answer](base::Result<jetkvm::Files> files) {
                      if (!files.ok())
                          return answer(files.error());
                      if (listedImage(files.value(), image)) {
                          return answer(base::Error("action_failed", "The JetKVM says the image is still on its "
                                                                     "storage: look at it on its own page."));
                      }
                      if (!files.value().whole)
                          return answer(jetkvm::listNotWhole(QStringLiteral("whether %1 is gone is not known").arg(image)));
                      answer(MediaDone{});
                  });
              });
    });
}

} // namespace zorv::core
