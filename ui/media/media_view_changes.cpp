// The questions put before a mount, an unmount or a deletion, the answer, and the one runner
// of every change with its refusals, its texts and its reading of a lost answer.
#include "ui/media/media_view.h"

#include "core/wall/media_place.h"
#include "ui/media/media_texts.h"

#include <utility>

namespace zorv::ui {

namespace {

// Where an image in a CD-ROM drive of a KVM's gadget stops being read whole.
constexpr std::int64_t gadgetCdLimit = 2359293952;

base::Result<QString> noteOf(base::Result<core::MediaDone> result)
{
    if (!result.ok())
        return result.takeError();
    return result.value().note;
}

} // namespace

void MediaView::putQuestion(Asked question)
{
    asked = std::move(question);
    file.reset();
    Q_EMIT changed();
}

QString MediaView::mountSentence(const core::MediaImage& image) const
{
    const QString word = drive_.section(u'_', 0, 0);
    QString how;
    if (word == u"cd")
        how = mediaText("in its CD-ROM drive, read-only");
    else if (word == u"flash")
        how = drive_.endsWith(QLatin1String("_rw"))
            ? mediaText("as a USB flash drive, writable: the machine can change and delete what is on it")
            : mediaText("as a USB flash drive, read-only");
    else
        how = mediaText("as a disk, read-only");

    QString start;
    if (!list->offers.boot.isEmpty()) {
        if (boot_ == u"once")
            start = mediaText("and is restarted now to start from it once: stopped at once (unsaved work on it is "
                              "lost) and started, with its boot order as before after that.");
        else if (boot_ == u"until_unmounted" && restart_)
            start = mediaText("and starts from it until it is unmounted: it is restarted now, stopped at once (unsaved "
                              "work on it is lost) and started.");
        else if (boot_ == u"until_unmounted")
            start = mediaText("and starts from it at its next start, until it is unmounted.");
        else
            start = mediaText("and its boot order is left as it is.");
    } else if (restart_) {
        start = mediaText("and is restarted now with its reset button (its power button where it is off): unsaved work "
                          "on it is lost. Pick the KVM's drive in its boot menu.");
    } else {
        start = mediaText("and nothing else is done: pick the KVM's drive in its boot menu at its next start.");
    }

    QString sentence = image.where.isEmpty()
        ? mediaText("%1 gets %2 %3, %4").arg(machineName, image.name, how, start)
        : mediaText("%1 gets %2 (on %3) %4, %5").arg(machineName, image.name, image.where, how, start);
    if (list->offers.drops_input)
        sentence += mediaText(" Its keyboard and mouse drop for a moment if this switches its drive between CD-ROM and "
                              "disk.");
    if (word == u"cd" && list->offers.where == u"device" && image.size && *image.size > gadgetCdLimit) {
        const QString other = list->offers.drives.contains(QStringLiteral("disk")) ? mediaText("a disk")
                                                                                    : mediaText("a USB flash drive");
        sentence += mediaText(" Linux's USB gadget, which KVMs such as this one are built on, gives the machine only "
                              "the first 2.36 GB of an image in a CD-ROM drive, so one this large may not be read "
                              "whole. As %1 it is (whether the machine starts from it there is the image's to say).")
                        .arg(other);
    }
    return sentence;
}

void MediaView::mount()
{
    if (!opened_ || busy() || !list || moved)
        return;
    const core::MediaImage* image = pickedImage();
    if (!image && !list->images.isEmpty()) {
        said_ = pickFirst();
        saidBad_ = false;
        Q_EMIT changed();
        return;
    }
    if (!image) {
        said_ = list->offers.upload ? mediaText("There is no image here to mount: upload one first.")
                                    : mediaText("There is no image here to mount.");
        saidBad_ = false;
        Q_EMIT changed();
        return;
    }
    if (!image || image->partial)
        return;
    Asked question;
    question.type = 0;
    question.title = mediaText("Mount %1").arg(image->name);
    question.text = mountSentence(*image);
    question.yes = restart_ ? mediaText("Mount and restart") : mediaText("Mount");
    question.danger = restart_ || drive_.endsWith(QLatin1String("_rw"));
    question.machine = machineName;
    question.mount = core::MediaMount{picked,
                                      machineName,
                                      drive_.section(u'_', 0, 0),
                                      drive_.endsWith(QLatin1String("_rw")),
                                      boot_,
                                      restart_,
                                      list->listed};
    putQuestion(std::move(question));
}

void MediaView::unmount()
{
    if (!opened_ || busy() || !list || !list->mounted)
        return;
    const core::MountedMedia& mounted = *list->mounted;
    Asked question;
    question.type = 1;
    question.title = mediaText("Unmount %1").arg(mounted.name);
    question.text = (mounted.first && *mounted.first)
        ? mediaText("%1 is taken out of the drive of %2, and its boot order put back where it was set from here. A "
                    "system running from it loses it.")
              .arg(mounted.name, machineName)
        : mediaText("%1 is taken out of the drive of %2. A system running from it loses it.")
              .arg(mounted.name, machineName);
    if (list->offers.drops_input)
        question.text += mediaText(" Its keyboard and mouse may drop for a moment.");
    question.yes = mediaText("Unmount");
    question.machine = machineName;
    question.listed = list->listed;
    question.name = mounted.image;
    putQuestion(std::move(question));
}

void MediaView::remove()
{
    if (!opened_ || busy() || !list || !list->offers.deletes || moved)
        return;
    const core::MediaImage* image = pickedImage();
    if (!image || (list->mounted && list->mounted->image == image->id))
        return;
    Asked question;
    question.type = 2;
    question.title = mediaText("Delete %1").arg(image->name);
    question.text = mediaText("%1 is deleted from the KVM's own storage of %2. It cannot be brought back from here.")
                        .arg(image->name, machineName);
    question.yes = mediaText("Delete");
    question.machine = machineName;
    question.listed = list->listed;
    question.name = image->id;
    putQuestion(std::move(question));
}

void MediaView::answer(bool yes)
{
    if (!asked)
        return;
    const Asked question = *std::exchange(asked, std::nullopt);
    std::unique_ptr<core::ReadAhead> held = std::move(file);
    Q_EMIT changed();
    if (!yes || !opened_ || busy() || !placeLives() || closeIfSignedInAnew())
        return;
    if (!identity)
        return;
    base::Result<void> same = place->stillTheSame(machineId, *identity);
    if (!same.ok()) {
        moved = true;
        said_ = same.error().messageText();
        saidBad_ = true;
        Q_EMIT changed();
        return;
    }
    QPointer<MediaView> self(this);
    // The place's answer to a change, as carry takes it.
    auto asNote = [self](Outcome done) {
        return [self, done = std::move(done)](base::Result<core::MediaDone> result) {
            if (!result.ok() && self)
                done(self->asLostAnswer(result.takeError()));
            else
                done(noteOf(std::move(result)));
        };
    };
    const QString id = machineId;
    switch (question.type) {
    case 0:
        carry(question.title,
              question.mount.restart ? mediaText("Mounting and restarting: as long as it takes to stop and to start...")
                                     : mediaText("Mounting..."),
              [self, id, question, asNote](Outcome done) {
                  if (self && self->placeLives())
                      self->place->mountMedia(id, question.mount, asNote(std::move(done)));
              },
              true);
        break;
    case 1:
        carry(question.title, mediaText("Unmounting..."),
              [self, id, question, asNote](Outcome done) {
                  if (self && self->placeLives())
                      self->place->unmountMedia(id, question.name, question.machine, question.listed,
                                                asNote(std::move(done)));
              },
              true);
        break;
    case 2:
        carry(question.title, mediaText("Deleting..."),
              [self, id, question, asNote](Outcome done) {
                  if (self && self->placeLives())
                      self->place->deleteMedia(id, question.name, question.machine, question.listed,
                                               asNote(std::move(done)));
              },
              true);
        break;
    case 3: {
        auto shared = std::make_shared<std::unique_ptr<core::ReadAhead>>(std::move(held));
        carry(question.title, mediaText("Uploading %1...").arg(question.name),
              [self, question, shared](Outcome done) {
                  if (self)
                      self->sendUpload(question, std::move(*shared), std::move(done));
              },
              false);
        break;
    }
    default:
        break;
    }
}

void MediaView::carry(const QString& title, const QString& working, Action action, bool noteTold)
{
    if (running != 0) {
        said_ = mediaText("\"%1\" is still under way. Wait for its answer.").arg(runningTitle);
        saidBad_ = true;
        Q_EMIT changed();
        return;
    }
    if (underWay && underWay->contains(underWayKey)) {
        said_ = mediaText("\"%1\" is still under way on %2. Wait for its answer.")
                    .arg(underWay->value(underWayKey), machineName);
        saidBad_ = true;
        Q_EMIT changed();
        return;
    }
    running = ++actionCount;
    runningRequest = request;
    runningTitle = title;
    runningTable = underWay;
    runningKey = underWayKey;
    if (runningTable)
        runningTable->insert(runningKey, title);
    said_ = working;
    saidBad_ = false;
    clock.start();
    waited_.clear();
    waitTimer.start();
    Q_EMIT changed();
    QPointer<MediaView> self(this);
    const std::uint64_t number = running;
    const std::uint64_t began = request;
    const QString machine = machineName;
    const QString key = machineKey;
    action([self, number, began, title, machine, key, noteTold](base::Result<QString> result) {
        if (self)
            self->takeOutcome(number, began, title, machine, key, noteTold, std::move(result));
    });
}

void MediaView::endRunning()
{
    running = 0;
    if (runningTable)
        runningTable->remove(runningKey);
    runningTable = nullptr;
    waitTimer.stop();
    pollTimer.stop();
    waited_.clear();
}

void MediaView::takeOutcome(std::uint64_t number, std::uint64_t began, const QString& title, const QString& machine,
                            const QString& key, bool noteTold, base::Result<QString> result)
{
    if (running != number)
        return;
    endRunning();
    QString text;
    bool bad = false;
    if (!result.ok()) {
        const base::Error& error = result.error();
        if (error.is("devozid:nothing_came_back")) {
            text = mediaText("No answer to \"%1\": it may have been done. Look at %2 before trying again.")
                       .arg(title, machine);
            bad = true;
        } else if (!error.is("devozid:stopped")) {
            text = error.messageText();
            bad = true;
        }
        if (error.is("moved")) {
            Q_EMIT done(key);
            Q_EMIT told(text, false);
            if (request == began)
                close();
            Q_EMIT changed();
            return;
        }
    } else {
        const QString& note = result.value();
        Q_EMIT told(noteTold && !note.isEmpty() ? mediaText("%1: %2 done. %3").arg(machine, title, note)
                                                : mediaText("%1: %2 done").arg(machine, title),
                    true);
        text = note.isEmpty() ? mediaText("%1: done.").arg(title) : note;
    }
    Q_EMIT done(key);
    if (stillAsked(began)) {
        said_ = text;
        saidBad_ = bad && !text.isEmpty();
        lastResult = LastResult{text, saidBad_};
        Q_EMIT changed();
        load(false);
        return;
    }
    if (request == began)
        closeIfSignedInAnew();
    if (bad && !opened_)
        Q_EMIT told(mediaText("%1: %2").arg(machine, text), false);
    Q_EMIT changed();
}

base::Error MediaView::asLostAnswer(base::Error error) const
{
    if (placeLives() && place->isUnreachable(error))
        error.code = "devozid:nothing_came_back";
    return error;
}

} // namespace zorv::ui
