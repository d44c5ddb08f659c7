// Virtual media through the server: listings, mounts, unmounts, deletions, uploads and the
// question how far an upload has come, each one request of the server's API.
#include "core/server/server_client.h"

#include "core/net/device_asker_kept.h"
#include "core/server/media_answers.h"
#include "core/server/server_answers.h"
#include "core/store/read_ahead.h"
#include "core/wall/media_words.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zorv::core {

namespace {

constexpr int listingMs = 30000;
constexpr int changeMs = 420000;
constexpr int uploadQuestionMs = 10000;
constexpr int uploadWholeMs = 90000000;
constexpr qint64 readAheadChunk = 4194304;
constexpr qint64 largestImage = 16000000000;

// One upload, shared by its request step and the function that stops it.
struct Carrying {
    bool stopped = false;
    QPointer<QNetworkReply> reply;
};

} // namespace

void ServerClient::askMedia(const QString& id, MediaPlace::Answer<MediaList> answer)
{
    ask([this, made = request(devicePath(id, QStringLiteral("media")), listingMs, true)] { return manager->get(made); },
        answerLimit, false, [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            readInto(answer, mediaListOf, std::move(result));
        });
}

void ServerClient::askUpload(const QString& id, MediaPlace::Answer<std::optional<MediaUploading>> answer)
{
    ask([this, made = request(devicePath(id, QStringLiteral("media/upload")), uploadQuestionMs, true)] {
            return manager->get(made);
        },
        answerLimit, false, [answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply*) {
            readInto(answer, uploadUnderWayOf, std::move(result));
        });
}

void ServerClient::changeMedia(const QString& path, const QByteArray& body, MediaPlace::Answer<MediaDone> answer)
{
    const quint64 mark = addressMark;
    askChange("POST", path, changeMs, wipedBody(body), false,
              [this, mark, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
                  base::Result<QByteArray> checked = checkChangeAnswer(
                      std::move(result), reply, mark, [](const QByteArray& bytes) { return mediaDoneOf(bytes).ok(); });
                  if (!checked)
                      answer(checked.takeError());
                  else
                      answer(mediaDoneOf(*checked));
              });
}

void ServerClient::mountMedia(const QString& id, const MediaMount& mount, MediaPlace::Answer<MediaDone> answer)
{
    changeMedia(devicePath(id, QStringLiteral("media")), mountBody(mount), std::move(answer));
}

void ServerClient::unmountMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                                MediaPlace::Answer<MediaDone> answer)
{
    changeMedia(devicePath(id, QStringLiteral("media/unmount")), imageChangeBody(image, machine, listed),
                std::move(answer));
}

void ServerClient::deleteMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
                               MediaPlace::Answer<MediaDone> answer)
{
    changeMedia(devicePath(id, QStringLiteral("media/delete")), imageChangeBody(image, machine, listed),
                std::move(answer));
}

std::function<void()> ServerClient::uploadMedia(const QString& id, const QString& name, const QString& machine,
                                                const QString& listed, std::unique_ptr<QIODevice> device,
                                                MediaPlace::Answer<MediaUploaded> answer)
{
    std::shared_ptr<ReadAhead> file;
    if (auto* ahead = qobject_cast<ReadAhead*>(device.get())) {
        device.release();
        file.reset(ahead);
    } else if (device) {
        file = ReadAhead::over(std::move(device), readAheadChunk);
    }
    const qint64 toSend = file ? file->size() - file->pos() : 0;
    std::optional<base::Error> refusal;
    if (!file || !file->isOpen() || !file->isReadable() || file->isSequential())
        refusal = base::Error("invalid", "An image is carried from a file.");
    else if (toSend <= 0)
        refusal = base::Error("invalid", "An empty file is no image.");
    else if (toSend > largestImage)
        refusal = base::Error("too_large", "An image carried through Zorv may be 16 GB at the most.");
    else if (!isImageName(name))
        refusal = base::Error("invalid",
                              "An image's name is of letters, digits, spaces and . _ + - ( ) [ ] ~ , (200 at the most), "
                              "and neither begins nor ends with a space or a dot. Rename the file and upload it again.");
    if (refusal) {
        later([answer = std::move(answer), refused = *std::move(refusal)] { answer(refused); });
        return [] {};
    }

    auto carrying = std::make_shared<Carrying>();
    QNetworkRequest made =
        request(devicePath(id, QStringLiteral("media/upload")) + uploadQuery(name, machine, listed), uploadTimeoutMs,
                true);
    made.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    made.setHeader(QNetworkRequest::ContentLengthHeader, toSend);
    made.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    const quint64 mark = addressMark;
    ask([this, made, file, carrying] {
            QNetworkReply* reply =
                withOwnManager([&](QNetworkAccessManager& own) { return own.post(made, file.get()); });
            // The file stays open at least as long as the reply that reads it.
            new detail::Kept<std::shared_ptr<ReadAhead>>(file, reply);
            reply->setProperty("wholeWithinMs", uploadWholeMs);
            carrying->reply = reply;
            if (carrying->stopped) {
                reply->setProperty("stopped", true);
                QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
            }
            return reply;
        },
        answerLimit, false,
        [this, mark, file, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
            if (!result.ok() && result.error().is("devozid:stopped")) {
                answer(result.takeError());
                return;
            }
            const QString problem = file->problem();
            if (!result.ok() && !problem.isEmpty()) {
                answer(base::Error(QStringLiteral("devozid:image_unreadable"),
                                   QStringLiteral("The image could not be read on the way, and nothing more of it "
                                                  "went: ")
                                       + problem));
                return;
            }
            base::Result<QByteArray> checked = checkChangeAnswer(
                std::move(result), reply, mark, [](const QByteArray& bytes) { return mediaUploadedOf(bytes).ok(); });
            if (!checked)
                answer(checked.takeError());
            else
                answer(mediaUploadedOf(*checked));
        });
    return [carrying] {
        carrying->stopped = true;
        QNetworkReply* reply = carrying->reply;
        if (reply && !reply->isFinished()) {
            reply->setProperty("stopped", true);
            reply->abort();
        }
    };
}

QByteArray ServerClient::placeKey() const
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(root.toEncoded(QUrl::FullyEncoded));
    digest.addData(QByteArrayView("\n", 1));
    digest.addData(sessionToken);
    return digest.result();
}

bool ServerClient::isUnreachable(const base::Error& error) const
{
    return error.is("devozid:unreachable") || error.is("internal");
}

base::Result<void> ServerClient::stillTheSame(const QString&, const QString&) const
{
    return {};
}

} // namespace zorv::core
