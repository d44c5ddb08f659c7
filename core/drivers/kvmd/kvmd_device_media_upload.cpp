// Uploading an image from this PC to a kvmd device's own storage: the checks, the one
// streamed write (hashed on the way), the wait until the device lists it whole, and the words
// of a failure with what is left on the device.
#include "core/drivers/kvmd/kvmd_device_media.h"

#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/net/answer_soon.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"
#include "core/wall/upload_checks.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace zorv::core {

namespace {

constexpr qint64 longestWriteAnswer = 2097152;

QString tr(const char* text)
{
    return QCoreApplication::translate("KvmdMedia", text);
}

base::Error stoppedBeforeAnyWent()
{
    return base::Error(QStringLiteral("devozid:stopped"), tr("The upload was stopped before any of it went."));
}

// Why a write that did not get through failed, and what is left.
base::Error cutOff(bool stopped, const QString& problem, const base::Error& failure,
                const std::optional<QString>& left)
{
    const QString rest = left.value_or(tr("Nothing of it is left on the KVM."));
    if (stopped) {
        return base::Error(left ? QStringLiteral("action_failed") : QStringLiteral("devozid:stopped"),
                           tr("The upload was stopped before all of it had gone. ") + rest);
    }
    if (!problem.isEmpty()) {
        return base::Error(QStringLiteral("disconnected"),
                           tr("The image could not be read on the way, and nothing more of it went: ") + problem
                               + u' ' + rest);
    }
    const bool kept = failure.is("timeout") || failure.is("dropped") || failure.is("unreachable");
    return base::Error(kept ? failure.codeText() : QStringLiteral("action_failed"),
                       tr("The upload did not get through to the KVM (%1). ").arg(failure.messageText()) + rest);
}

// Why the device did not take the image whole, and what is left.
base::Error notTaken(qint64 size, int status, const QByteArray& body,
                  const std::optional<QString>& left)
{
    const QString rest = left.value_or(tr("Nothing of it is left on the KVM."));
    if (status == 507)
        return base::Error(QStringLiteral("no_space"), tr("The KVM's own storage has not got room for it. ") + rest);
    if (status == 401 || status == 403) {
        return base::Error(QStringLiteral("action_failed"),
                           tr("The KVM did not take Zorv's session for the upload: try again. ") + rest);
    }
    QString why = kvmd::msdMessage(body);
    if (why.isEmpty() && status == 200) {
        why = tr("it says %1 of %2 bytes were written")
                  .arg(groupedNumber(kvmd::writtenBytes(body).value_or(0)), groupedNumber(size));
    } else if (why.isEmpty()) {
        why = tr("HTTP %1").arg(status);
    }
    return base::Error(
        QStringLiteral("action_failed"), tr("The KVM did not take the image whole (%1). %2").arg(why, rest));
}

} // namespace

std::function<void()> KvmdDevice::uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
                                              UploadAnswer answer)
{
    base::Result<UploadReader> checked
        = checkedUpload(name, std::move(file), uploading ? std::optional<QString>(uploading->name) : std::nullopt);
    if (!checked.ok()) {
        answerSoon(this, [answer = std::move(answer), refusal = checked.takeError()] { answer(refusal); });
        return [] {};
    }

    auto upload = std::make_shared<Upload>();
    upload->name = name;
    upload->size = checked->size;
    upload->carried = std::make_shared<CarriedImage>(std::move(checked->reader));
    upload->answer = std::move(answer);
    uploading = upload;
    askTheDrive(
        true, true, [this, upload](base::Result<QJsonObject> got) { checkBeforeWriting(upload, std::move(got)); });

    return [device = QPointer<KvmdDevice>(this), held = std::weak_ptr<Upload>(upload)] {
        const std::shared_ptr<Upload> upload = held.lock();
        if (!device || !upload || upload->stopped)
            return;
        upload->stopped = true;
        if (upload->writer)
            upload->writer->abort();
    };
}

void KvmdDevice::checkBeforeWriting(const std::shared_ptr<Upload>& upload, base::Result<QJsonObject> got)
{
    if (upload->stopped) {
        endUpload(upload, stoppedBeforeAnyWent());
        return;
    }
    if (std::optional<base::Error> refused = unusableDrive(got)) {
        endUpload(upload, *refused);
        return;
    }
    const QJsonObject& state = got.value();
    const kvmd::ImageListing listed = kvmd::listImages(state, rememberedDigests(), mediaDevice());
    if (kvmd::listedImage(listed, upload->name)) {
        endUpload(upload, base::Error(QStringLiteral("duplicate"),
                                      tr("%1 is on the KVM's own storage already: delete it first, or upload it "
                                         "under another name.")
                                          .arg(upload->name)));
        return;
    }
    if (!listed.whole) {
        endUpload(upload,
                  kvmd::listingNotWhole(tr("whether %1 is there already is not known").arg(upload->name)));
        return;
    }
    const std::optional<std::int64_t> free = kvmd::freeSpace(state);
    if (free && *free < upload->size) {
        endUpload(upload, base::Error(QStringLiteral("no_space"),
                                      tr("The KVM's own storage has %1 bytes free, and the image is %2: delete an "
                                         "image there first.")
                                          .arg(groupedNumber(*free), groupedNumber(upload->size))));
        return;
    }
    withToken([this, upload](base::Result<QByteArray> token) {
        if (upload->stopped)
            endUpload(upload, stoppedBeforeAnyWent());
        else if (!token.ok())
            endUpload(upload, token.takeError());
        else
            carry(upload, token.value());
    });
}

void KvmdDevice::carry(const std::shared_ptr<Upload>& upload, const QByteArray& token)
{
    // The body goes over a connection of the upload's own rather than through Qt's network
    // stack, which takes a body 16 KiB at a time and would bound the upload by that.
    auto* writer = new HttpPostLine(where(), {paces.connect, paces.uploadAnswerTime, paces.uploadTotalLimit},
                                    QByteArrayLiteral("auth_token"), this);
    connect(writer, &HttpPostLine::showedItsCertificate, this, &KvmdDevice::passOnCertificate);
    connect(writer, &HttpPostLine::progressed, this, [held = std::weak_ptr<Upload>(upload)](qint64 sent) {
        if (const std::shared_ptr<Upload> upload = held.lock())
            upload->sent = std::clamp<qint64>(sent, 0, upload->size);
    });

    HttpPostLine::Post write;
    write.path = QStringLiteral("/api/msd/write");
    write.query = imageQuery(upload->name);
    write.query.addQueryItem(QStringLiteral("remove_incomplete"), QStringLiteral("1"));
    write.body = upload->carried.get();
    write.type = "application/octet-stream";
    write.limit = longestWriteAnswer;
    upload->writer = writer;
    // The answer holds the upload, and with it the image the writer reads, until the writer is done.
    writer->send(write, token, [this, upload, token, writer](base::Result<DeviceAsker::Reply> got) {
        writer->deleteLater();
        upload->writer = nullptr;
        written(upload, token, std::move(got));
    });
}

void KvmdDevice::written(const std::shared_ptr<Upload>& upload, const QByteArray& tokenUsed,
                         base::Result<DeviceAsker::Reply> got)
{
    if (!got.ok()) {
        const QString problem = upload->carried->problem();
        discard(upload->name, [this, upload, problem, failure = got.takeError()](std::optional<QString> left) {
            endUpload(upload, cutOff(upload->stopped, problem, failure, left));
        });
        return;
    }
    const DeviceAsker::Reply& reply = got.value();
    if (reply.status == 200 && kvmd::writtenBytes(reply.body) == upload->size) {
        listUntil(upload->name, paces.listingWait, Listing::listedWhole, upload->size,
                  [this, upload](base::Result<ListedNow> now) {
                      if (!now.ok()) {
                          endUpload(upload, now.takeError());
                          return;
                      }
                      if (!now->image || now->image->partial || now->image->size != upload->size) {
                          const auto seconds = std::lround(paces.listingWait / 1000.0);
                          endUpload(upload, base::Error(QStringLiteral("action_failed"),
                                                        tr("The KVM said it wrote all of the image, and after %1 "
                                                           "seconds still does not list it whole: look at it on the "
                                                           "KVM's own page before mounting it.")
                                                            .arg(seconds)));
                          return;
                      }
                      const QString digest = upload->carried->digest();
                      if (!digest.isEmpty()) {
                          rememberDigest(mediaDevice(), upload->name, digest, upload->size,
                                         kvmd::imageModTs(now->state, upload->name));
                      }
                      endUpload(upload, digest);
                  });
        return;
    }
    if ((reply.status == 401 || reply.status == 403) && token == tokenUsed)
        token.clear();
    discard(upload->name, [this, upload, status = reply.status, body = reply.body](std::optional<QString> left) {
        endUpload(upload, notTaken(upload->size, status, body, left));
    });
}

void KvmdDevice::endUpload(const std::shared_ptr<Upload>& upload, base::Result<QString> result)
{
    if (uploading == upload)
        uploading.reset();
    const UploadAnswer answer = std::exchange(upload->answer, nullptr);
    if (!answer)
        return;
    if (result.ok())
        answer(MediaUploaded{result.value()});
    else
        answer(result.takeError());
}

} // namespace zorv::core
