// Uploading an image from a file of this PC to a JetKVM's own storage: the checks, the listing
// and space asked over the viewer's connection, the JetKVM opening the upload, the probe of
// which JetKVM answers and the one streamed POST on that same connection (hashed on the way),
// the final listing that shows the image whole, and the words of a failure with what is left.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_device_parts.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/net/answer_soon.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"
#include "core/wall/upload_checks.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr qint64 longestAnswer = 2097152;

QString tr(const char* text)
{
    return QCoreApplication::translate("JetKvmMedia", text);
}

QString partialOf(const QString& name)
{
    return name + QStringLiteral(".incomplete");
}

base::Error stoppedBeforeAnyWent()
{
    return base::Error(QStringLiteral("devozid:stopped"), tr("The upload was stopped before any of it went."));
}

base::Error sessionNotTaken()
{
    return base::Error(QStringLiteral("action_failed"),
                       tr("The JetKVM did not take Zorv's session for the upload (somebody signed in to it "
                          "meanwhile): trying again signs Zorv in to it anew, which signs out whoever signed in at "
                          "its own page."));
}

base::Error notOpened()
{
    return base::Error(QStringLiteral("bad_response"), tr("The JetKVM did not open the upload as it was asked."));
}

QString whatMayBeLeft(const QString& partial, const QString& why)
{
    return tr("What was written of it may be on the JetKVM still, as %1 (%2): delete it there.").arg(partial, why);
}

QString nothingLeft()
{
    return tr("Nothing of it is left on the JetKVM.");
}

// The failure's message, then one space and the words on what is left when there are some.
base::Error withLeft(const base::Error& failure, const std::optional<QString>& left)
{
    if (!left)
        return failure;
    return base::Error(failure.codeText(), failure.messageText() + u' ' + *left);
}

} // namespace

std::optional<MediaUploading> JetKvmDevice::uploadUnderWay() const
{
    if (!upload)
        return std::nullopt;
    MediaUploading uploading;
    uploading.name = upload->name;
    uploading.size = upload->size;
    uploading.sent = upload->sent;
    uploading.by = QStringLiteral("this PC");
    return uploading;
}

std::function<void()> JetKvmDevice::uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
                                                std::function<void(base::Result<MediaUploaded>)> answer)
{
    base::Result<UploadReader> checked
        = checkedUpload(name, std::move(file), upload ? std::optional<QString>(upload->name) : std::nullopt);
    if (!checked.ok()) {
        answerSoon(this, [answer = std::move(answer), refusal = checked.takeError()] { answer(refusal); });
        return [] {};
    }

    auto made = std::make_shared<Upload>();
    made->name = name;
    made->size = checked->size;
    made->carried = std::make_shared<CarriedImage>(std::move(checked->reader));
    made->done = std::move(answer);
    upload = made;
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, made](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (made->stopped)
            return self->endUpload(made, stoppedBeforeAnyWent());
        if (!got.ok())
            return self->endUpload(made, got.error());
        const QPointer<JetKvmConnection> connection = got.value();
        self->listFiles(connection, [self, made, connection](base::Result<jetkvm::Files> files) {
            if (!files.ok())
                return self->endUpload(made, files.error());
            self->uploadListed(made, connection, files.value());
        });
    });

    return [device = QPointer<JetKvmDevice>(this), held = std::weak_ptr<Upload>(made)] {
        const std::shared_ptr<Upload> upload = held.lock();
        if (!device || !upload || upload->stopped)
            return;
        upload->stopped = true;
        if (upload->line)
            upload->line->abort();
    };
}

void JetKvmDevice::uploadListed(const std::shared_ptr<Upload>& made, const QPointer<JetKvmConnection>& connection,
                                const jetkvm::Files& files)
{
    if (files.entries.contains(made->name)) {
        return endUpload(made, base::Error(QStringLiteral("duplicate"),
                                           tr("%1 is on the JetKVM's own storage already: delete it first, or upload "
                                              "it under another name.")
                                               .arg(made->name)));
    }
    if (files.entries.contains(partialOf(made->name))) {
        return endUpload(made, base::Error(QStringLiteral("duplicate"),
                                           tr("A part of an earlier upload of %1 is on the JetKVM: delete it in the "
                                              "list first, or upload it under another name.")
                                               .arg(made->name)));
    }
    if (!files.whole) {
        return endUpload(made, jetkvm::listNotWhole(
                                   tr("whether %1, or a part of an earlier upload of it, is there already is not known")
                                       .arg(made->name)));
    }
    const QPointer<JetKvmDevice> self(this);
    askOn(connection, QStringLiteral("getStorageSpace"), {},
          [self, made, connection](base::Result<json::Value> space) {
              if (!self)
                  return;
              if (!space.ok())
                  return self->endUpload(made, space.error());
              self->spaceAnswered(made, connection, space.value());
          });
}

void JetKvmDevice::spaceAnswered(const std::shared_ptr<Upload>& made, const QPointer<JetKvmConnection>& connection,
                                 const json::Value& space)
{
    const std::optional<std::int64_t> free = jetkvm::readSpace(space).free;
    if (free && made->size > *free) {
        return endUpload(made, base::Error(QStringLiteral("no_space"),
                                           tr("The JetKVM's own storage has %1 bytes free, and the image is %2: "
                                              "delete an image there first.")
                                               .arg(groupedNumber(*free), groupedNumber(made->size))));
    }
    if (made->stopped)
        return endUpload(made, stoppedBeforeAnyWent());
    // From here on the JetKVM may hold a part of the file.
    const QPointer<JetKvmDevice> self(this);
    askOn(connection, QStringLiteral("startStorageFileUpload"),
          QJsonObject{{QStringLiteral("filename"), made->name}, {QStringLiteral("size"), made->size}},
          [self, made](base::Result<json::Value> started) {
              if (!self)
                  return;
              if (!started.ok())
                  return self->notStarted(made, started.error());
              self->opened(made, jetkvm::readStarted(started.value()));
          });
}

void JetKvmDevice::notStarted(const std::shared_ptr<Upload>& made, const base::Error& error)
{
    if (!error.is("timeout"))
        return endUpload(made, error);
    discard(made->name, [this, made, error](std::optional<QString> left) { endUpload(made, withLeft(error, left)); });
}

void JetKvmDevice::opened(const std::shared_ptr<Upload>& made, const jetkvm::Started& started)
{
    if (started.channel)
        return carry(made, *started.channel);
    // An upload is never resumed: a JetKVM that holds bytes of it already is left as it is.
    if (!started.fromZero)
        return endUpload(made, notOpened());
    discard(made->name, [this, made](std::optional<QString> left) { endUpload(made, withLeft(notOpened(), left)); });
}

void JetKvmDevice::carry(const std::shared_ptr<Upload>& made, const QString& uploadId)
{
    const QPointer<JetKvmDevice> self(this);
    withToken([self, made, uploadId](base::Result<QByteArray> got) {
        if (!self)
            return;
        if (made->stopped)
            return self->cut(made, base::Error());
        if (!got.ok())
            return self->cut(made, got.error());
        self->askWhich(made, uploadId, got.value());
    });
}

void JetKvmDevice::askWhich(const std::shared_ptr<Upload>& made, const QString& uploadId, const QByteArray& used)
{
    // The image goes on the very connection on which the JetKVM said which it is, so it reaches
    // that JetKVM whatever else answers at the host's other addresses; the body is streamed by
    // the line itself rather than through Qt's network stack, which takes 16 KiB at a time.
    auto* line = new HttpPostLine({address, trusted, certificate},
                                  {paces.connect, paces.uploadAnswerTime, paces.uploadTotalLimit},
                                  QByteArrayLiteral("authToken"), this);
    connect(line, &HttpPostLine::showedItsCertificate, this, &JetKvmDevice::passOnCertificate);
    connect(line, &HttpPostLine::progressed, this, [self = QPointer<JetKvmDevice>(this),
                                                    held = std::weak_ptr<Upload>(made)](qint64 sent) {
        if (const std::shared_ptr<Upload> upload = held.lock())
            upload->sent = std::clamp<qint64>(sent, 0, upload->size);
        if (self)
            self->viewer->noteAsked(); // the connection is in use while the image goes
    });
    made->line = line;

    HttpPostLine::Post which;
    which.verb = "GET";
    which.path = QStringLiteral("/device");
    which.limit = longestAnswer;
    which.keep = true;
    which.quiet = paces.wait; // a question, not the image's long answer
    const QPointer<JetKvmDevice> self(this);
    line->send(which, used, [self, made, uploadId, used](base::Result<DeviceAsker::Reply> got) {
        if (!self)
            return;
        // Ends the probe's line unless the image goes on it.
        const auto cutWith = [&self, &made](const base::Error& failure) {
            if (HttpPostLine* line = std::exchange(made->line, nullptr))
                line->deleteLater();
            self->cut(made, failure);
        };
        if (!got.ok() && made->stopped)
            return cutWith(base::Error());
        if (got.ok() && got.value().status == 401) {
            self->forgetSession(used);
            return cutWith(sessionNotTaken());
        }
        std::optional<QString> given;
        if (std::optional<base::Error> wrong = self->judgeWhich(got, false, given))
            return cutWith(*wrong);
        if (!got.ok())
            return cutWith(got.error()); // the line the image was to go on failed
        if (made->stopped || !made->line)
            return cutWith(base::Error());
        self->post(made, uploadId, used);
    });
}

void JetKvmDevice::post(const std::shared_ptr<Upload>& made, const QString& uploadId, const QByteArray& used)
{
    HttpPostLine::Post image;
    image.path = QStringLiteral("/storage/upload");
    image.query.addQueryItem(QStringLiteral("uploadId"), uploadId);
    image.body = made->carried.get();
    image.type = "application/octet-stream";
    image.limit = longestAnswer;
    const QPointer<JetKvmDevice> self(this);
    // The answer holds the upload, and with it the image the line reads, until the line is done.
    made->line->send(image, used, [self, made, used](base::Result<DeviceAsker::Reply> got) {
        HttpPostLine* line = std::exchange(made->line, nullptr);
        if (line) {
            made->sent = std::clamp<qint64>(line->sent(), 0, made->size);
            line->deleteLater();
        }
        if (!self)
            return;
        if (got.ok() && got.value().status == 401)
            self->forgetSession(used);
        self->written(made, got);
    });
}

void JetKvmDevice::written(const std::shared_ptr<Upload>& made, const base::Result<DeviceAsker::Reply>& answer)
{
    if (!answer.ok())
        return cut(made, answer.error());
    const int status = answer.value().status;
    if (status == 200) {
        const bool whole = made->size > 0 && made->sent == made->size && made->carried->digest().size() == 64;
        if (!whole) {
            return discard(made->name, [this, made](std::optional<QString> left) {
                endUpload(made, base::Error(QStringLiteral("action_failed"),
                                            tr("The JetKVM answered before all of the image had gone. ")
                                                + left.value_or(nothingLeft())));
            });
        }
        const QPointer<JetKvmDevice> self(this);
        return withMediaConnection([self, made](base::Result<QPointer<JetKvmConnection>> got) {
            if (!self)
                return;
            if (!got.ok())
                return self->endUpload(made, got.error());
            self->listFiles(got.value(), [self, made](base::Result<jetkvm::Files> files) {
                if (!files.ok())
                    return self->endUpload(made, files.error());
                self->confirmWhole(made, files.value());
            });
        });
    }
    discard(made->name, [this, made, status](std::optional<QString> left) {
        const QString why = status == 401 ? sessionNotTaken().messageText() + u' '
                                          : tr("The JetKVM did not take the image (HTTP %1). ").arg(status);
        endUpload(made, base::Error(QStringLiteral("action_failed"), why + left.value_or(nothingLeft())));
    });
}

void JetKvmDevice::confirmWhole(const std::shared_ptr<Upload>& made, const jetkvm::Files& files)
{
    if (!files.whole) {
        return endUpload(made, jetkvm::listNotWhole(
                                   tr("whether %1 is there whole after its upload is not known").arg(made->name)));
    }
    const auto listed = files.entries.constFind(made->name);
    const bool partialListed = files.entries.contains(partialOf(made->name));
    if (listed != files.entries.constEnd() && listed->size == made->size && !partialListed) {
        const QString digest = made->carried->digest();
        rememberDigest(storageKey(), made->name, digest, made->size, listed->stamp);
        return endUpload(made, MediaUploaded{digest});
    }
    QString notWhole;
    if (listed != files.entries.constEnd() && !partialListed) {
        notWhole = tr("It lists %1 at %2 bytes, not %3: delete it there.")
                       .arg(made->name, listed->size ? groupedNumber(*listed->size) : tr("an unknown number of"),
                            groupedNumber(made->size));
    }
    discard(made->name, [this, made, notWhole](std::optional<QString> left) {
        QString message = tr("The JetKVM does not list the image whole after its upload.");
        if (!notWhole.isEmpty())
            message += u' ' + notWhole;
        if (left)
            message += u' ' + *left;
        if (notWhole.isEmpty() && !left)
            message += u' ' + nothingLeft();
        endUpload(made, base::Error(QStringLiteral("action_failed"), message));
    });
}

void JetKvmDevice::cut(const std::shared_ptr<Upload>& made, const base::Error& failure)
{
    const QString problem = made->carried->problem();
    discard(made->name, [this, made, problem, failure](std::optional<QString> left) {
        const QString rest = left.value_or(nothingLeft());
        if (made->stopped) {
            return endUpload(made, base::Error(left ? QStringLiteral("action_failed") : QStringLiteral("devozid:stopped"),
                                               tr("The upload was stopped before all of it had gone. ") + rest));
        }
        if (!problem.isEmpty()) {
            return endUpload(made, base::Error(QStringLiteral("disconnected"),
                                               tr("The image could not be read on the way, and nothing more of it "
                                                  "went: ")
                                                   + problem + u' ' + rest));
        }
        const bool kept = failure.is("timeout") || failure.is("dropped") || failure.is("unreachable")
            || failure.is("another_machine");
        endUpload(made, base::Error(kept ? failure.codeText() : QStringLiteral("action_failed"),
                                    tr("The upload did not get through to the JetKVM (%1). ").arg(failure.messageText())
                                        + rest));
    });
}

void JetKvmDevice::discard(const QString& name, LeftAnswer answer)
{
    const QString partial = partialOf(name);
    const QPointer<JetKvmDevice> self(this);
    // What is left once the partial file was looked for in a listing.
    auto judged = [partial](const base::Result<jetkvm::Files>& files, bool deleted) -> std::optional<QString> {
        if (!files.ok())
            return whatMayBeLeft(partial, files.error().messageText());
        if (files.value().entries.contains(partial)) {
            if (deleted)
                return tr("What was written of it is on the JetKVM still, as %1: delete it there.").arg(partial);
            return std::nullopt; // not judged here: it is deleted first
        }
        if (files.value().whole)
            return std::nullopt;
        return whatMayBeLeft(partial, tr("its list of its own storage could not be read whole"));
    };
    withMediaConnection([self, partial, judged, answer = std::move(answer)](
                            base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(whatMayBeLeft(partial, got.error().messageText()));
        const QPointer<JetKvmConnection> connection = got.value();
        self->listFiles(connection, [self, connection, partial, judged, answer](base::Result<jetkvm::Files> files) {
            if (!files.ok() || !files.value().entries.contains(partial))
                return answer(judged(files, false));
            askOn(connection, QStringLiteral("deleteStorageFile"), QJsonObject{{QStringLiteral("filename"), partial}},
                  [self, connection, partial, judged, answer](base::Result<json::Value> deleted) {
                      if (!self)
                          return;
                      if (!deleted.ok())
                          return answer(whatMayBeLeft(partial, deleted.error().messageText()));
                      self->listFiles(connection, [judged, answer](base::Result<jetkvm::Files> after) {
                          answer(judged(after, true));
                      });
                  });
        });
    });
}

void JetKvmDevice::endUpload(const std::shared_ptr<Upload>& made, base::Result<MediaUploaded> result)
{
    if (upload == made)
        upload.reset();
    if (const auto done = std::exchange(made->done, nullptr))
        done(std::move(result));
}

void JetKvmDevice::forgetSession(const QByteArray& used)
{
    if (token == used)
        token.clear();
    noPassword = false;
}

} // namespace zorv::core
