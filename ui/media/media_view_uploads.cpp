// Uploads from the media box: the file is chosen, opened by a reader that reads it ahead on a
// thread of its own, judged, asked about, and on yes judged once more against a fresh listing
// and handed to the place, which is asked every second how far it has come.
#include "ui/media/media_view.h"

#include "core/wall/media_place.h"
#include "core/wall/media_words.h"
#include "ui/media/media_texts.h"

#include <QFileInfo>

#include <utility>

namespace zorv::ui {

namespace {

// The largest image carried through the program, in bytes (decimal: 16 GB).
constexpr std::int64_t largestImage = 16000000000;
// The reader's read-ahead.
constexpr qint64 readAheadChunk = 4194304;

// One listing-again before an upload: whichever of the listing's answer and the stop comes
// first settles it, and only that one does anything with the file.
struct Look {
    bool settled = false;
    std::unique_ptr<core::ReadAhead> file;
};

} // namespace

void MediaView::upload()
{
    if (!opened_ || busy() || moved || !list || !list->offers.upload)
        return;
    base::Result<QString> chosen = chooseFile ? chooseFile() : base::Result<QString>(QString());
    if (!chosen.ok()) {
        said_ = chosen.error().messageText();
        saidBad_ = !said_.isEmpty();
        Q_EMIT changed();
        return;
    }
    const QString path = chosen.value();
    if (path.isEmpty() || !opened_ || busy())
        return;
    const QString name = QFileInfo(path).fileName();
    const std::uint64_t opening = ++openings;
    openingName = name;
    openingTimer.start();
    core::ReadAhead::Opener opener = openerFor ? openerFor(path) : core::ReadAhead::unchangedFileAt(path);
    QPointer<MediaView> self(this);
    const std::uint64_t began = request;
    core::ReadAhead::open(
        std::move(opener), this,
        [self, opening, began, name](base::Result<std::unique_ptr<core::ReadAhead>> opened) {
            if (self)
                self->takeOpened(opening, began, name, std::move(opened));
        },
        readAheadChunk);
}

void MediaView::takeOpened(std::uint64_t opening, std::uint64_t began, const QString& name,
                           base::Result<std::unique_ptr<core::ReadAhead>> opened)
{
    if (opening != openings || began != request || closeIfSignedInAnew() || !stillAsked(began) || busy())
        return; // a reader that came is dropped with the result
    openingTimer.stop();
    openingName.clear();
    if (!opened.ok()) {
        said_ = mediaText("%1 could not be read: %2").arg(name, opened.error().messageText());
        saidBad_ = true;
        Q_EMIT changed();
        return;
    }
    askToUpload(name, std::move(opened.value()));
}

void MediaView::askToUpload(const QString& name, std::unique_ptr<core::ReadAhead> opened)
{
    if (said_ == mediaText("Opening %1...").arg(name)) {
        said_.clear();
        saidBad_ = false;
    }
    const std::int64_t size = opened->size();
    if (size > largestImage) {
        said_ = mediaText("%1 is %2: an image carried through Zorv may be %3 at the most.")
                    .arg(name, sizeText(size), sizeText(largestImage));
        saidBad_ = true;
        Q_EMIT changed();
        return;
    }
    if (list) {
        const QString refusal = judgeUpload(*list, name, size);
        if (!refusal.isEmpty()) {
            said_ = refusal;
            saidBad_ = true;
            Q_EMIT changed();
            return;
        }
    }
    Asked question;
    question.type = 3;
    question.title = mediaText("Upload %1").arg(name);
    question.text = mediaText("%1 (%2) is carried through Zorv to the KVM's own storage of %3 as this program reads it, "
                              "and kept nowhere on the way. Keep this box open until it is done: closing it stops the "
                              "upload, and what came of it is taken off the KVM.")
                        .arg(name, sizeText(size), machineName);
    question.yes = mediaText("Upload");
    question.danger = false;
    question.machine = machineName;
    question.listed = list ? list->listed : QString();
    question.name = name;
    asked = std::move(question);
    file = std::move(opened);
    Q_EMIT changed();
}

QString MediaView::judgeUpload(const core::MediaList& against, const QString& name, std::int64_t size) const
{
    if (size <= 0)
        return mediaText("An empty file is no image.");
    if (!core::isImageName(name))
        return mediaText("An image's name is of letters, digits, spaces and . _ + - ( ) [ ] ~ , (200 at the most), and "
                         "neither begins nor ends with a space or a dot. Rename the file and upload it again.");
    for (const core::MediaImage& image : against.images) {
        if (image.name != name)
            continue;
        return image.partial ? mediaText("A part of an earlier upload of %1 is on the KVM: delete it in the list "
                                         "first, or upload it under another name.")
                                   .arg(name)
                             : mediaText("%1 is on the KVM's own storage already: delete it first, or upload it under "
                                         "another name.")
                                   .arg(name);
    }
    if (against.free && *against.free < size)
        return mediaText("The KVM's own storage has %1 free, and %2 is %3: delete an image there first.")
            .arg(sizeText(*against.free), name, sizeText(size));
    if (against.uploading)
        return mediaText("%1 is being uploaded to %2 at this moment, by %3. Wait for it to finish.")
            .arg(against.uploading->name, machineName, against.uploading->by);
    return {};
}

void MediaView::sendUpload(const Asked& question, std::unique_ptr<core::ReadAhead> opened, Outcome done)
{
    if (!opened) {
        done(base::Error(QStringLiteral("unreadable"), mediaText("%1 could not be read.").arg(question.name)));
        return;
    }
    if (question.listed.isEmpty()) {
        carryUpload(question, std::move(opened), std::move(done));
        return;
    }
    auto look = std::make_shared<Look>();
    look->file = std::move(opened);
    auto finish = std::make_shared<Outcome>(std::move(done));
    auto stop = [look, finish] {
        if (look->settled)
            return;
        look->settled = true;
        look->file.reset();
        (*finish)(base::Error("devozid:stopped", "The upload was stopped before it went."));
    };
    stopUpload = stop;
    stopUploadFor = running;
    if (!placeLives()) {
        stop();
        return;
    }
    QPointer<MediaView> self(this);
    const std::uint64_t number = running;
    const std::uint64_t began = runningRequest;
    place->askMedia(machineId, [self, look, finish, stop, number, began,
                                question](base::Result<core::MediaList> result) {
        if (!self || !self->stillAsked(began)) {
            stop();
            return;
        }
        if (look->settled)
            return;
        look->settled = true;
        if (self->stopUploadFor == number) {
            self->stopUpload = {};
            self->stopUploadFor.reset();
        }
        if (result.ok()) {
            if (result.value().listed != question.listed) {
                look->file.reset();
                (*finish)(base::Error(
                    QStringLiteral("moved"),
                    mediaText("%1 is not the machine its images were listed for any more: its address, or what Zorv "
                              "knows of the machine there, was changed since. Nothing was uploaded: list its images "
                              "again.")
                        .arg(self->machineName)));
                return;
            }
            const QString refusal = self->judgeUpload(result.value(), question.name, look->file->size());
            if (!refusal.isEmpty()) {
                look->file.reset();
                (*finish)(base::Error(QStringLiteral("devozid:refused_here"), refusal));
                return;
            }
        }
        self->carryUpload(question, std::move(look->file), std::move(*finish));
    });
}

void MediaView::carryUpload(const Asked& question, std::unique_ptr<core::ReadAhead> opened, Outcome done)
{
    if (!placeLives()) {
        done(base::Error("devozid:stopped", "The upload was stopped before it went."));
        return;
    }
    QPointer<MediaView> self(this);
    const std::uint64_t number = running;
    const std::uint64_t began = runningRequest;
    const QString name = question.name;
    stopUpload = place->uploadMedia(
        machineId, question.name, question.machine, question.listed, std::move(opened),
        [self, number, name, done = std::move(done)](base::Result<core::MediaUploaded> result) {
            if (self && self->stopUploadFor == number) {
                self->stopUpload = {};
                self->stopUploadFor.reset();
            }
            if (!result.ok()) {
                base::Error error = result.takeError();
                done(self ? self->asLostAnswer(std::move(error)) : std::move(error));
                return;
            }
            const QString& digest = result.value().sha256;
            done(digest.isEmpty() ? QString() : mediaText("%1 is on the KVM, SHA-256 %2").arg(name, digest));
        });
    // An answer may not come before the call returns, so the stop belongs to this upload still.
    stopUploadFor = number;
    pollTimer.disconnect(this);
    connect(&pollTimer, &QTimer::timeout, this, [this, name, number, began] { poll(name, number, began); });
    pollTimer.start();
}

void MediaView::poll(const QString& name, std::uint64_t number, std::uint64_t began)
{
    if (!placeLives() || running != number) {
        pollTimer.stop();
        return;
    }
    QPointer<MediaView> self(this);
    place->askUpload(machineId, [self, name, number, began](base::Result<std::optional<core::MediaUploading>> result) {
        if (!self || self->running != number || !self->stillAsked(began))
            return;
        if (!result.ok() || !result.value() || result.value()->name != name || result.value()->size <= 0)
            return;
        const core::MediaUploading& under = *result.value();
        self->said_ = mediaText("Uploading %1: %2 of %3 (%4 %)")
                          .arg(name, sizeText(under.sent), sizeText(under.size))
                          .arg(under.sent * 100 / under.size);
        self->saidBad_ = false;
        Q_EMIT self->changed();
    });
}

} // namespace zorv::ui
