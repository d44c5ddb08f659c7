// Virtual media through the server: listings, mounts, unmounts, deletions, uploads and the
// question how far an upload has come, each one request of the server's API.
#include "core/server/server_client.h"

#include "core/server/media_answers.h"
#include "core/server/server_answers.h"
#include "core/store/read_ahead.h"
#include "core/wall/media_words.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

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
    QPointer<HttpPostLine> line;
};

base::Error uploadStopped()
{
    return base::Error("devozid:stopped", "The upload was stopped before all of it had gone.");
}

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
    // The request goes exactly where the road would send it, with the road's headers.
    const QUrl target = root.resolved(
        QUrl(devicePath(id, QStringLiteral("media/upload")) + uploadQuery(name, machine, listed), QUrl::TolerantMode));
    HttpPostLine::Post post;
    post.path = target.path(QUrl::FullyEncoded);
    post.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    post.body = file.get();
    post.limit = answerLimit;
    post.headers = {{"X-ZORV", "1"}, {"Accept", "application/json, image/jpeg"}};
    const quint64 mark = addressMark;
    whenSure([this, mark, post, file, carrying, answer = std::move(answer)](std::optional<base::Error> outcome) mutable {
        if (!outcome && carrying->stopped)
            outcome = uploadStopped();
        if (outcome) {
            answer(*std::move(outcome));
            return;
        }
        // Its own connection, judged by the pin, with the body in large pieces: Qt's network
        // stack would ask this thread for the body 16 KiB at a time.
        const DeviceAsker::Where where{root, overHttps() && !pin.isEmpty(), pin};
        auto* line = new HttpPostLine(where, {uploadTimeoutMs, uploadTimeoutMs, uploadWholeMs},
                                      QByteArrayLiteral("zorv_session"), this);
        carrying->line = line;
        line->send(post, sessionToken,
                   [this, mark, file, line, answer = std::move(answer)](base::Result<DeviceAsker::Reply> got) {
                       line->deleteLater();
                       answer(uploadAnswer(std::move(got), *line, mark, file->problem()));
                   });
    });
    return [carrying] {
        carrying->stopped = true;
        if (HttpPostLine* line = carrying->line)
            line->abort();
    };
}

base::Result<MediaUploaded> ServerClient::uploadAnswer(base::Result<DeviceAsker::Reply> got, const HttpPostLine& line,
                                                       quint64 mark, const QString& problem)
{
    const int status = got ? got->status : line.answerStatus();
    const bool twoHundreds = status >= 200 && status < 300;
    bool notTheServers = false;
    const auto result = [&]() -> base::Result<QByteArray> {
        if (got) {
            if (twoHundreds)
                return std::move(got->body);
            const bool itsOwnWords = isOwnRefusal(got->body);
            if (!itsOwnWords) {
                notTheServers = true;
                enterDoubt(mark);
            }
            if (status == 401 && itsOwnWords)
                return base::Error("devozid:signed_out", "You are signed out.");
            return refusalError(status, got->body);
        }
        const base::Error& error = got.error();
        if (error.is("stopped"))
            return uploadStopped();
        if (error.is("cert_mismatch"))
            return certificateRefusal("devozid:certificate_changed");
        if (error.is("cert_invalid")) {
            return certificateRefusal(error.message == DeviceAsker::certSignerError().message
                                          ? "devozid:certificate_signer_unknown"
                                          : "devozid:certificate_unknown");
        }
        if (!problem.isEmpty() || error.is("unreadable"))
            return base::Error(QStringLiteral("devozid:image_unreadable"),
                               QStringLiteral("The image could not be read on the way, and nothing more of it went: ")
                                   + (problem.isEmpty() ? error.messageText() : problem));
        if (error.is("devozid:tls_damaged"))
            return error;
        if (line.answerTooLarge()) {
            notTheServers = true;
            enterDoubt(mark);
            return base::Error("too_large", "The server's answer is larger than this program takes.");
        }
        enterDoubt(mark);
        if (error.is("timeout"))
            return base::Error("devozid:unreachable", "Zorv did not answer in time.");
        if (twoHundreds)
            return base::Error("devozid:unreachable", "Zorv's answer broke off before all of it had come.");
        return base::Error(QStringLiteral("devozid:unreachable"),
                           QStringLiteral("Zorv could not be reached: ") + error.messageText());
    }();
    base::Result<QByteArray> checked = checkChangeAnswer(result, status, line.answerTooLarge(), notTheServers, mark,
                                                         [](const QByteArray& bytes) { return mediaUploadedOf(bytes).ok(); });
    if (!checked)
        return checked.takeError();
    return mediaUploadedOf(*checked);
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
