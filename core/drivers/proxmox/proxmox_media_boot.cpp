// Starting a guest from the image in its CD-ROM drive: the boot order rewritten to begin with
// the drive (the order from before kept with the KVM record first), the guest restarted when
// asked, and for a start "once" the order put back right after it.
#include "core/drivers/proxmox/proxmox_media.h"

#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/json/json_short_text.h"
#include "core/rules/proxmox_rules.h"
#include "core/store/own_kvm.h"

#include <QPointer>

namespace zorv::core {

namespace {

QString orderSetting(const QStringList& order)
{
    return QStringLiteral("order=") + order.join(u';');
}

base::Error startedByAnotherError()
{
    return base::Error("action_failed", "look at it to see what it started from");
}

} // namespace

struct ProxmoxMedia::Boot {
    QString start;
    bool restartNow = false;
    QString machine;
    QString image;
    bool putBackTried = false;
    QStringList orderBefore;
    QStringList orderWanted;
    std::function<void(base::Result<QString>)> done;
};

struct ProxmoxMedia::Restarted {
    enum Outcome { started, notStarted, mayHaveStopped, stoppedNotStarted, mayHaveStarted, startedByAnother };
    Outcome outcome = notStarted;
    bool stopped = false;
    base::Error error;
};

void ProxmoxMedia::startBoot(const QString& start, bool restartNow, const QString& machine, const QString& image,
                             std::function<void(base::Result<QString>)> done)
{
    auto boot = std::make_shared<Boot>();
    boot->start = start;
    boot->restartNow = restartNow;
    boot->machine = machine;
    boot->image = image;
    boot->done = std::move(done);
    bootAnew(boot);
}

void ProxmoxMedia::bootAnew(const std::shared_ptr<Boot>& boot)
{
    const QString notFromIt = QStringLiteral("was not started from it");
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, boot, notFromIt](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        if (!settings)
            return self->bootFailed(boot, notFromIt, settings.error(), {});
        const std::optional<proxmox::CdDrive> drive = proxmox::cdDrive(*settings);
        if (!drive || drive->medium == u"none") {
            return self->bootFailed(boot, notFromIt,
                                    base::Error("action_failed", "Nothing is in the guest's CD-ROM drive to start from"), {});
        }
        if (drive->medium != boot->image)
            return self->bootFailed(boot, notFromIt, imageGoneError(drive->medium), {});
        const std::optional<QStringList> current = proxmox::bootOrder(QJsonValue(*settings));
        if (!current) {
            return self->bootFailed(
                boot, notFromIt,
                base::Error("action_failed", "The guest's boot order is written the old way, or not at all, and Zorv "
                                             "changes no order it cannot read whole: set it on Proxmox (Options, Boot "
                                             "Order), then try again."),
                {});
        }
        const std::optional<BootOrderWas> was = self->keptOrderWas();
        const bool ours = was && was->written == current->join(u';');
        boot->orderBefore = ours ? was->order.split(u';', Qt::SkipEmptyParts) : *current;
        boot->orderWanted = QStringList{drive->drive};
        for (const QString& device : boot->orderBefore)
            if (device != drive->drive)
                boot->orderWanted.append(device);
        if (ours && boot->orderWanted != *current && !boot->putBackTried) {
            boot->putBackTried = true;
            return self->orderBack(boot->orderBefore, *current, [self, boot, notFromIt](base::Result<Back> back) {
                if (!self)
                    return;
                if (!back)
                    return self->bootFailed(boot, notFromIt, back.error(), {});
                self->bootAnew(boot);
            });
        }
        if (boot->orderWanted == *current) {
            if (was && !ours)
                (void)self->guest.keepBootOrder(std::nullopt);
            return self->bootFrom(boot);
        }
        const std::optional<BootOrderWas> before = ours ? was : std::nullopt;
        BootOrderWas record;
        record.order = boot->orderBefore.join(u';');
        record.written = boot->orderWanted.join(u';');
        record.vmid = self->guest.vmid();
        record.machine = self->guest.machine();
        if (base::Result<void> kept = self->guest.keepBootOrder(record); !kept)
            return self->bootFailed(boot, notFromIt, kept.error(), {});
        self->guest.changeSettings(*settings, {{QStringLiteral("boot"), orderSetting(boot->orderWanted)}},
                                   QStringLiteral("set the guest's boot order"),
                                   [self, boot, before, notFromIt](base::Result<void> changed) {
                                       if (!self)
                                           return;
                                       if (changed)
                                           return self->bootFrom(boot);
                                       if (changed.error().code != "timeout" && changed.error().code != "dropped")
                                           (void)self->guest.keepBootOrder(before);
                                       self->bootFailed(boot, notFromIt, changed.error(), {});
                                   });
    });
}

void ProxmoxMedia::bootFrom(const std::shared_ptr<Boot>& boot)
{
    guest.lookSoon();
    QPointer<ProxmoxMedia> self(this);
    if (!boot->restartNow) {
        const QString said = boot->start == u"until_unmounted"
            ? QStringLiteral("It starts from the image at its next start by Proxmox, until the image is unmounted.")
            : QStringLiteral("It was not restarted, since that stops it at once: it starts from the image at its next "
                             "start by Proxmox, until the image is unmounted.");
        guest.thisGuest([boot, said](base::Result<QJsonObject>) { boot->done(said); });
        return;
    }
    restartGuest(boot->image, [self, boot](Restarted restarted) {
        if (!self)
            return;
        if (boot->start == u"once" && boot->orderWanted != boot->orderBefore) {
            return self->orderBack(boot->orderBefore, boot->orderWanted, [self, boot, restarted](base::Result<Back> back) {
                if (self)
                    self->bootDone(boot, restarted, std::move(back));
            });
        }
        self->bootDone(boot, restarted, std::nullopt);
    });
}

void ProxmoxMedia::restartGuest(const QString& image, std::function<void(Restarted)> done)
{
    QPointer<ProxmoxMedia> self(this);
    proxmox::GuestSide::Ask status;
    status.path = QStringLiteral("status/current");
    status.phrase = QStringLiteral("look at this guest");
    auto startIt = [self, image, done](bool stopped) {
        if (!self)
            return;
        self->guest.thisGuest([self, image, done, stopped](base::Result<QJsonObject> settings) {
            if (!self)
                return;
            const auto notStarted = stopped ? Restarted::stoppedNotStarted : Restarted::notStarted;
            if (!settings)
                return done(Restarted{notStarted, stopped, settings.error()});
            const std::optional<proxmox::CdDrive> drive = proxmox::cdDrive(*settings);
            if (!drive || drive->medium != image) {
                return done(Restarted{notStarted, stopped,
                                      imageGoneError(drive ? std::optional<QString>(drive->medium) : std::nullopt)});
            }
            auto check = [image](const QJsonObject& now) -> std::optional<base::Error> {
                const std::optional<proxmox::CdDrive> drive = proxmox::cdDrive(now);
                if (drive && drive->medium == image)
                    return std::nullopt;
                return imageGoneError(drive ? std::optional<QString>(drive->medium) : std::nullopt);
            };
            self->guest.startGuest(check, [done, stopped, notStarted](base::Result<Done> started) {
                if (!started) {
                    const bool perhaps = started.error().code == "timeout" || started.error().code == "dropped";
                    return done(Restarted{perhaps ? Restarted::mayHaveStarted : notStarted, stopped, started.error()});
                }
                if (started->note == u"already on")
                    return done(Restarted{Restarted::startedByAnother, stopped, {}});
                done(Restarted{Restarted::started, stopped, {}});
            });
        });
    };
    guest.ofTheGuest(status, [self, done, startIt](base::Result<QJsonValue> data) {
        if (!self)
            return;
        if (!data)
            return done(Restarted{Restarted::notStarted, false, data.error()});
        if (proxmox::readGuestState(*data).running != true)
            return startIt(false);
        self->guest.stopGuest([done, startIt](base::Result<Done> stopped) {
            if (!stopped) {
                const bool perhaps = stopped.error().code == "timeout" || stopped.error().code == "dropped";
                return done(Restarted{perhaps ? Restarted::mayHaveStopped : Restarted::notStarted, false, stopped.error()});
            }
            startIt(true);
        });
    });
}

void ProxmoxMedia::bootDone(const std::shared_ptr<Boot>& boot, const Restarted& restarted,
                            std::optional<base::Result<Back>> back)
{
    const QString startedWords = QStringLiteral("It started from the image.");
    if (restarted.outcome == Restarted::started && boot->start == u"once") {
        if (!back) {
            return boot->done(QString(startedWords
                                      + QStringLiteral(" Its boot order began with the CD-ROM drive already, and still does.")));
        }
        if (!*back) {
            return boot->done(base::Error(
                QStringLiteral("action_failed"),
                QStringLiteral("The image is mounted, and %1 started from it, and its boot order could not be put back "
                               "(%2): it starts from the image at its next start too, until Zorv puts it back when the "
                               "image is unmounted, or it is set on Proxmox.")
                    .arg(boot->machine, back->error().messageText())));
        }
        if (**back == Back::changedMeanwhile)
            return boot->done(QString(startedWords + u' '
                                      + QStringLiteral("Its boot order was changed on Proxmox meanwhile, and is left as it is.")));
        return boot->done(QString(startedWords + u' '
                                  + QStringLiteral("Its next start by Proxmox is from its boot order as before; a restart "
                                                   "from inside the guest starts from the image again while it is mounted.")));
    }
    if (restarted.outcome == Restarted::started) {
        guest.thisGuest([boot](base::Result<QJsonObject>) { boot->done(QString()); });
        return;
    }
    QString how;
    base::Error error = restarted.error;
    switch (restarted.outcome) {
    case Restarted::notStarted:
        how = QStringLiteral("was not started from it");
        break;
    case Restarted::mayHaveStopped:
        how = QStringLiteral("may have been stopped, and was not started from it");
        break;
    case Restarted::stoppedNotStarted:
        how = QStringLiteral("was stopped, and not started again");
        break;
    case Restarted::mayHaveStarted:
        how = restarted.stopped ? QStringLiteral("was stopped, and may have been started from it")
                                : QStringLiteral("may have been started from it");
        break;
    case Restarted::startedByAnother:
        how = restarted.stopped
            ? QStringLiteral("was stopped, and started again by another hand before Zorv started it")
            : QStringLiteral("was started by another hand before Zorv started it");
        error = startedByAnotherError();
        break;
    case Restarted::started:
        break;
    }
    QString tail;
    if (boot->start == u"until_unmounted") {
        tail = QStringLiteral("It starts from the image at its next start by Proxmox, until the image is unmounted.");
    } else if (back && !*back) {
        tail = QStringLiteral("Its boot order could not be put back (%1): it begins with the CD-ROM drive until Zorv puts "
                              "it back when the image is unmounted, or it is set on Proxmox.")
                   .arg(back->error().messageText());
        qWarning("Zorv: the boot order of %s (VM %lld on %s) could not be put back after a start from an image that did "
                 "not come about: %s",
                 qPrintable(jsonShortText(QJsonValue(boot->machine), 80)), static_cast<long long>(guest.vmid()),
                 qPrintable(guest.node()), qPrintable(back->error().messageText()));
    } else if (back && **back == Back::putBack) {
        tail = QStringLiteral("Its boot order was put back.");
    } else if (back && **back == Back::changedMeanwhile) {
        tail = QStringLiteral("Its boot order was changed on Proxmox meanwhile, and is left as it is.");
    }
    bootFailed(boot, how, error, tail);
}

void ProxmoxMedia::bootFailed(const std::shared_ptr<Boot>& boot, const QString& how, const base::Error& error,
                              const QString& tail)
{
    QString message = error.messageText();
    if (!tail.isEmpty()) {
        if (!message.endsWith(u'.'))
            message += u'.';
        message += u' ' + tail;
    }
    boot->done(base::Error(error.codeText(),
                           QStringLiteral("The image is mounted, and %1 %2: ").arg(boot->machine, how) + message));
}

void ProxmoxMedia::orderBack(const QStringList& before, const QStringList& written,
                             std::function<void(base::Result<Back>)> done)
{
    QPointer<ProxmoxMedia> self(this);
    guest.thisGuest([self, before, written, done](base::Result<QJsonObject> settings) {
        if (!self)
            return;
        if (!settings)
            return done(settings.error());
        const std::optional<QStringList> current = proxmox::bootOrder(QJsonValue(*settings));
        if (current == before || current != written) {
            (void)self->guest.keepBootOrder(std::nullopt);
            return done(current == before ? Back::asBefore : Back::changedMeanwhile);
        }
        self->guest.changeSettings(*settings, {{QStringLiteral("boot"), orderSetting(before)}},
                                   QStringLiteral("put the guest's boot order back"),
                                   [self, done](base::Result<void> changed) {
                                       if (!self)
                                           return;
                                       if (!changed)
                                           return done(changed.error());
                                       (void)self->guest.keepBootOrder(std::nullopt);
                                       self->guest.thisGuest([done](base::Result<QJsonObject>) { done(Back::putBack); });
                                   });
    });
}

} // namespace zorv::core
