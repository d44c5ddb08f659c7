// The MJPEG picture stream of a PiKVM: asking for it, judging its head, cutting its body into
// pictures under the stream's limits, and the ways it ends.
#include "core/drivers/kvmd/kvmd_stream.h"

#include "base/error.h"
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_mjpeg.h"
#include "core/net/answer_soon.h"

#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace zorv::core {

namespace {

using Problem = kvmd::PictureParts::Problem;

constexpr qint64 chunkBytes = 65536;
constexpr qint64 replyBuffer = 1048576;
constexpr int mostPicturesPerSecond = 1000;
constexpr qint64 largestHead = 4096;
constexpr qint64 largestPicture = 33554432;

base::Error notAllowed()
{
    return {"not_allowed", "The device signed this program in and refuses its stream of pictures all the same"};
}

base::Error noStreamHere()
{
    return {"no_stream_here", "This device does not send its picture as a stream of JPEGs"};
}

base::Error failedWith(int status)
{
    return {QStringLiteral("bad_response"), QStringLiteral("Stream failed (HTTP %1)").arg(status)};
}

base::Error streamEnded()
{
    return {"dropped", "The device ended the stream"};
}

QString reasonOf(Problem problem)
{
    switch (problem) {
    case Problem::notBegun: return QStringLiteral("it does not begin with a picture");
    case Problem::notApart: return QStringLiteral("its pictures are not set apart as it said they would be");
    case Problem::badLine: return QStringLiteral("its lines do not end as lines do");
    case Problem::headTooLong: return QStringLiteral("it says far more of a picture than a KVM has reason to");
    case Problem::noLength: return QStringLiteral("it does not say how long a picture is");
    case Problem::badLength: return QStringLiteral("what it says a picture's length is, is none");
    default: return QStringLiteral("it is not read");
    }
}

int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Aborted and deleted once the network stack has finished telling of it.
void dropReply(QNetworkReply* reply)
{
    QMetaObject::invokeMethod(reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }, Qt::QueuedConnection);
}

} // namespace

KvmdStream::KvmdStream(KvmdDevice* owner) : device(owner)
{
    quietTimer.setObjectName(QStringLiteral("quiet timer"));
    quietTimer.setParent(this);
    quietTimer.setSingleShot(true);
    quietTimer.setInterval(device->paces.streamQuietFor);
    connect(&quietTimer, &QTimer::timeout, this, &KvmdStream::quietFired);
    pictureTimer.setObjectName(QStringLiteral("picture timer"));
    pictureTimer.setParent(this);
    pictureTimer.setSingleShot(true);
    pictureTimer.setInterval(device->paces.pictureWithin);
    connect(&pictureTimer, &QTimer::timeout, this, &KvmdStream::pictureLate);
    streamClock.start();
    if (!device->streams.isEmpty()) {
        device = nullptr;
        answerSoon(this, [this] {
            end({"busy", "A stream of this device's pictures is open already. One is open at a time."});
        });
        return;
    }
    device->streams.append(this);
    answerSoon(this, [this] { open(); });
}

KvmdStream::~KvmdStream()
{
    stop();
}

void KvmdStream::stop()
{
    hasEnded = true;
    quiet = true;
    tearDown();
}

void KvmdStream::useClock(Clock given)
{
    clock = std::move(given);
}

qint64 KvmdStream::clockNow() const
{
    return clock ? clock() : streamClock.elapsed();
}

void KvmdStream::open()
{
    if (hasEnded || !device)
        return;
    if (device->heldDown()) {
        end(*device->downError);
        return;
    }
    QPointer<KvmdStream> self(this);
    device->withToken([self](base::Result<QByteArray> got) {
        if (!self || self->hasEnded || !self->device)
            return;
        if (!got.ok())
            self->end(got.error());
        else
            self->afterToken(got.value());
    });
}

void KvmdStream::afterToken(const QByteArray& sessionToken)
{
    token = sessionToken;
    if (token == device->refusedStreamToken && device->now() < device->streamRefusedUntil) {
        end(notAllowed());
        return;
    }
    device->openAwakeLine();
    KvmdDevice::Ask ask;
    ask.path = QStringLiteral("/streamer/stream");
    ask.unbounded = true;
    ask.readAhead = replyBuffer;
    base::Result<QNetworkReply*> made = device->openReply(ask, token);
    if (!made.ok()) {
        end(made.error());
        return;
    }
    QNetworkReply* const asked = made.value();
    reply = asked;
    connect(asked, &QNetworkReply::metaDataChanged, this, [this, asked] {
        if (reply == asked)
            headCame();
    });
    connect(asked, &QNetworkReply::readyRead, this, [this, asked] {
        if (reply == asked)
            readPictures();
    });
    connect(asked, &QNetworkReply::finished, this, [this, asked] {
        if (reply == asked)
            finished();
    });
    quietTimer.start();
}

void KvmdStream::headCame()
{
    if (hasEnded || streaming || gatewayStatus != 0 || !reply || !device)
        return;
    const int status = statusOf(reply);
    if (status == 0)
        return;
    device->noteReached();
    if (status == 401 || status == 403) {
        QNetworkReply* const refused = reply;
        reply = nullptr;
        dropReply(refused);
        quietTimer.stop();
        if (retried || token == device->refusedStreamToken) {
            device->refusedStreamToken = token;
            device->streamRefusedUntil = device->now() + device->paces.retryWait;
            end(notAllowed());
            return;
        }
        KvmdDevice::Tries fresh;
        device->sessionRefused(token, fresh);
        retried = true;
        open();
        return;
    }
    if (status == 404) {
        end(noStreamHere());
        return;
    }
    if (status >= 502 && status <= 504) {
        gatewayStatus = status;
        quietTimer.start();
        readPictures();
        return;
    }
    if (status != 200) {
        end(failedWith(status));
        return;
    }
    const QByteArray type = reply->rawHeader("Content-Type");
    if (const std::optional<QByteArray> boundary = kvmd::boundaryOf(type)) {
        reader = std::make_unique<kvmd::PictureParts>(*boundary, largestHead, largestPicture);
        streaming = true;
        quietTimer.start();
        readPictures();
        return;
    }
    const qsizetype semicolon = type.indexOf(';');
    const QByteArray media = (semicolon < 0 ? type : type.first(semicolon)).trimmed();
    if (media.compare("multipart/x-mixed-replace", Qt::CaseInsensitive) != 0)
        end(noStreamHere());
    else
        end({"bad_response", "The device sent something that is not a stream of pictures"});
}

void KvmdStream::readPictures()
{
    if (hasEnded || reading || !reply)
        return;
    if (gatewayStatus != 0) {
        if (reply->bytesAvailable() > chunkBytes)
            judgeGateway(false); // far more than kvmd's short answers
        return;
    }
    if (!streaming)
        return;
    QPointer<KvmdStream> self(this);
    reading = true;
    readStreaming();
    if (self)
        reading = false;
}

void KvmdStream::readStreaming()
{
    QPointer<KvmdStream> self(this);
    while (self && !hasEnded && reply && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(chunkBytes);
        quietTimer.start();
        qsizetype at = 0;
        while (at < chunk.size()) {
            at += reader->feed(chunk.constData() + at, chunk.size() - at);
            if (std::optional<QByteArray> picture = reader->takePicture()) {
                if (!takePicture(std::move(*picture)) || !self || hasEnded)
                    return;
            } else if (reader->problem() == Problem::none && !pictureUnderWay) {
                pictureUnderWay = true;
                pictureTimer.start();
            }
            if (reader->problem() != Problem::none) {
                readerFailed();
                return;
            }
        }
    }
}

// False when the stream ended on it.
bool KvmdStream::takePicture(QByteArray picture)
{
    pictureUnderWay = false;
    pictureTimer.stop();
    const qint64 second = clockNow() / 1000;
    if (second != countedSecond) {
        countedSecond = second;
        picturesThisSecond = 0;
    }
    if (++picturesThisSecond > mostPicturesPerSecond) {
        end({"bad_response", "The device sends more pictures than a KVM has reason to"});
        return false;
    }
    QPointer<KvmdStream> self(this);
    Q_EMIT pictureCame(picture);
    if (!self || hasEnded)
        return false;
    quietTimer.start();
    return true;
}

void KvmdStream::readerFailed()
{
    const Problem problem = reader->problem();
    if (problem == Problem::ended) {
        end(streamEnded());
    } else if (problem == Problem::tooLarge) {
        reply->setProperty("tooMuch", true);
        reply->abort(); // finished reads the asker's word for it
    } else {
        end({QStringLiteral("bad_response"),
             QStringLiteral("The device's stream is not one this program reads: ") + reasonOf(problem)});
    }
}

void KvmdStream::quietFired()
{
    if (hasEnded || !reply)
        return;
    if (reading) {
        quietTimer.start();
        return;
    }
    if (gatewayStatus != 0) {
        judgeGateway(kvmdResult(reply->read(chunkBytes)));
        return;
    }
    if (streaming && reply->bytesAvailable() > 0) {
        QPointer<KvmdStream> self(this);
        readPictures();
        if (!self || hasEnded || quietTimer.isActive())
            return;
    }
    giveUp();
}

void KvmdStream::pictureLate()
{
    if (hasEnded || !reply)
        return;
    if (streaming && reply->bytesAvailable() > 0) {
        QPointer<KvmdStream> self(this);
        readPictures();
        if (!self || hasEnded || !pictureUnderWay || pictureTimer.isActive())
            return;
    }
    giveUp();
}

void KvmdStream::giveUp()
{
    if (!reply)
        return;
    reply->setProperty("gaveUp", QByteArray("timeout"));
    reply->abort(); // finished reads the asker's word for it
}

void KvmdStream::finished()
{
    if (hasEnded || !reply || !device)
        return;
    const std::optional<base::Error> failure = device->replyFailure(reply);
    const int status = statusOf(reply);
    if ((!failure || (status >= 502 && status <= 504)) && !streaming && gatewayStatus == 0) {
        QPointer<KvmdStream> self(this);
        headCame();
        if (!self || hasEnded)
            return;
    }
    if (streaming) {
        QPointer<KvmdStream> self(this);
        readPictures();
        // A stream ends well only with its closing delimiter, which the reader has met by now;
        // an answer that stops before it was cut, whether or not the network stack saw the cut.
        if (self && !hasEnded)
            end(failure ? *failure : DeviceAsker::droppedError());
        return;
    }
    if (gatewayStatus != 0) {
        judgeGateway(kvmdResult(reply->isOpen() ? reply->read(chunkBytes) : QByteArray()));
        return;
    }
    if (failure)
        end(device->noteUnreached(*failure, false));
}

void KvmdStream::judgeGateway(bool kvmdAnswer)
{
    if (!device) {
        end(noStreamHere());
        return;
    }
    if (!kvmdAnswer) {
        end(device->pictureLately() ? noStreamHere() : device->wakeStreamer());
        return;
    }
    end(gatewayStatus == 503 ? device->wakeStreamer() : failedWith(gatewayStatus));
}

void KvmdStream::end(const base::Error& error)
{
    if (hasEnded)
        return;
    hasEnded = true;
    tearDown();
    Q_EMIT ended(error.codeText(), error.messageText());
}

void KvmdStream::tearDown()
{
    quietTimer.stop();
    pictureTimer.stop();
    pictureUnderWay = false;
    if (QNetworkReply* const gone = reply) {
        reply = nullptr;
        dropReply(gone);
    }
    gatewayStatus = 0;
    streaming = false;
    reader.reset();
    if (KvmdDevice* const owner = std::exchange(device, nullptr)) {
        owner->streams.removeOne(this);
        owner->pictureWantedAt = owner->now();
    }
}

void KvmdStream::deviceGone()
{
    device = nullptr;
    if (hasEnded)
        return;
    hasEnded = true;
    tearDown();
    answerSoon(this, [this] {
        if (!quiet)
            Q_EMIT ended(QStringLiteral("closed"), QStringLiteral("The connection to the device was closed"));
    });
}

} // namespace zorv::core
