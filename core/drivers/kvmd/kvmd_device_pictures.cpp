#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/answer_soon.h"
#include "core/net/schedule.h"
#include "core/rules/kvmd_picture_size.h"
#include "core/secrets/sign_in_words.h"

#include <utility>

namespace zorv::core {

namespace {

constexpr qint64 pictureLimit = 33554432;
constexpr qint64 sameAskWithin = 200; // a wall ask this close to a fetch's takes its picture

base::Error slowToAnswer()
{
    return base::Error("no_stream", "The KVM is slow to answer");
}

bool isPictureType(const QByteArray& type)
{
    return type.isEmpty() || type == "image/jpeg" || type == "image/png";
}

} // namespace

void KvmdDevice::askSnapshot(int width, PictureAnswer answer)
{
    askPicture(width, false, std::move(answer));
}

void KvmdDevice::askLivePicture(int width, PictureAnswer answer)
{
    askPicture(width, true, std::move(answer));
}

void KvmdDevice::askPicture(int width, bool live, PictureAnswer done)
{
    const qint64 askedAt = now();
    pictureWantedAt = askedAt;
    PictureAnswer later = [this, done = std::move(done)](base::Result<Snapshot> result) {
        answerSoon(this, [done, result = std::move(result)] { done(result); });
    };
    expectUp([this, width, live, askedAt, later = std::move(later)](std::optional<base::Error> inTheWay) {
        if (inTheWay) {
            later(*inTheWay);
            return;
        }
        picture(kvmdPreviewSize(width, streamWidth), askedAt, live, later);
    });
}

void KvmdDevice::expectUp(std::function<void(std::optional<base::Error>)> done)
{
    if (!downError && !lastSeen) {
        if (lookDue())
            look();
        if (looking) {
            afterLook(paces.lookWait, [this, done = std::move(done)](bool stillLooking) {
                if (stillLooking)
                    done(base::Error("no_stream", "Connecting to the KVM"));
                else
                    expectUpOnceLooked(done);
            });
            return;
        }
    }
    expectUpOnceLooked(std::move(done));
}

void KvmdDevice::expectUpOnceLooked(std::function<void(std::optional<base::Error>)> done)
{
    if (downError && now() >= downUntil) {
        look();
        const bool seenUp = lastStatus && lastStatus->state != QLatin1String("offline")
            && lastStatus->state != QLatin1String("connecting");
        if (seenUp && downFromEvenWhenDown && downCount < 2 && looksStarted != looksWaitedFor) {
            looksWaitedFor = looksStarted;
            afterLook(paces.lookWait, [this, done = std::move(done)](bool) { done(downError); });
            return;
        }
    }
    done(downError);
}

void KvmdDevice::picture(const QString& word, qint64 askedAt, bool live, PictureAnswer done)
{
    if (const auto kept = keptPictures.constFind(word); kept != keptPictures.cend()) {
        const bool fresh = freshPictures.contains(word);
        const bool take = live ? fresh && (kept->askedAt >= askedAt || now() - kept->cameAt <= paces.lookEvery)
                               : fresh || askedAt - kept->askedAt < sameAskWithin;
        if (take) {
            freshPictures.remove(word);
            done(kept->snapshot);
            return;
        }
        if (live && fresh) {
            keptPictures.remove(word);
            freshPictures.remove(word);
        }
    }
    if (const auto failure = pictureFailures.constFind(word); failure != pictureFailures.cend()) {
        const qint64 within = failure->error.is("no_stream") ? paces.askBackoffBase / 2 : paces.askBackoffBase;
        if (now() - failure->at < within) {
            done(failure->error);
            return;
        }
    }
    bool started = false;
    if (!fetchesUnderWay.contains(word)) {
        fetchesUnderWay.insert(word, askedAt);
        started = true;
        fetch(word, askedAt);
    }
    const qint64 wait = std::min(fetchesUnderWay.value(word), askedAt) + paces.pictureWait - now();
    if (wait <= 0) {
        done(slowToAnswer());
        return;
    }
    auto answered = std::make_shared<bool>(false);
    pictureWaiters[word].append([this, word, askedAt, live, started, answered, done](base::Result<Snapshot> got) {
        if (std::exchange(*answered, true))
            return;
        if (!started && !live) {
            picture(word, askedAt, false, done);
            return;
        }
        freshPictures.remove(word);
        done(got);
    });
    Schedule::ofThisThread().after(wait, this, [answered, done] {
        if (!std::exchange(*answered, true))
            done(slowToAnswer());
    });
}

void KvmdDevice::fetch(const QString& word, qint64 askedAt)
{
    Ask snapshot;
    snapshot.path = QStringLiteral("/api/streamer/snapshot");
    snapshot.query = kvmdSnapshotQuery(word);
    snapshot.limit = pictureLimit;
    const bool fullSize = !snapshot.query.hasQueryItem(QStringLiteral("preview"));
    const quint64 generation = pictureGeneration;
    request(snapshot, [this, word, askedAt, fullSize, generation](base::Result<Reply> got) {
        fetched(word, askedAt, fullSize, generation, std::move(got));
    });
}

void KvmdDevice::fetched(const QString& word, qint64 askedAt, bool fullSize, quint64 generation,
                         base::Result<Reply> got)
{
    if (!got.ok()) {
        fetchFailed(word, got.error());
        return;
    }
    const Reply& reply = got.value();
    if (reply.status == 503) {
        if (awakeLine && now() - lineOpenedAt > paces.wait)
            closeAwakeLine();
        openAwakeLine();
        fetchFailed(word, base::Error("no_stream", "Video stream is idle - waking it up"));
        return;
    }
    if (reply.status != 200) {
        fetchFailed(word, base::Error(QStringLiteral("bad_response"),
                                      QStringLiteral("Snapshot failed (HTTP %1)").arg(reply.status)));
        return;
    }
    const std::optional<QSize> size = isPictureType(reply.contentType) ? pngSize(reply.body) : std::nullopt;
    if (!size) {
        fetchFailed(word, base::Error("bad_response", "The device sent something that is not a picture"));
        return;
    }
    if (!isShowablePictureSize(*size)) {
        fetchFailed(word, base::Error(QStringLiteral("bad_response"),
                                      QStringLiteral("The device sent a picture of %1 by %2 pixels, which is not shown")
                                          .arg(size->width())
                                          .arg(size->height())));
        return;
    }
    pictureFailures.remove(word);
    const bool saidWhy = std::exchange(picturesRefused, 0) >= 2;
    Snapshot snapshot;
    snapshot.picture = reply.body;
    snapshot.signal = reply.ustreamerOnline != "false";
    if (generation == pictureGeneration) {
        const qint64 at = now();
        keptPictures.insert(word, {snapshot, askedAt, at});
        freshPictures.insert(word);
        pictureOnline = reply.ustreamerOnline.isEmpty() ? std::nullopt : std::optional<bool>(snapshot.signal);
        pictureOnlineAt = at;
        if (fullSize && snapshot.signal) {
            screenSize = *size;
            screenSizeAt = at;
        } else if (!screenSizeKept) {
            screenSize = QSize();
            screenSizeAt = at;
        }
        screenSizeKept = true;
        if ((lastStatus && fillFromPictures(*lastStatus)) || saidWhy)
            Q_EMIT statusChanged();
    }
    answerWaiters(word, snapshot);
}

void KvmdDevice::fetchFailed(const QString& word, const base::Error& error)
{
    if (!isReachError(error))
        pictureFailures.insert(word, {now(), error});
    // A device that is not reached is said so by its looks; one that answers without a
    // picture it could show, or with more than a picture, is said so here.
    if (!error.is("no_stream") && !error.is("unreachable") && !error.is("timeout")) {
        const bool news = picturesRefused < 2 || pictureRefusal.messageText() != error.messageText();
        ++picturesRefused;
        pictureRefusal = error;
        if (picturesRefused >= 2 && news)
            Q_EMIT statusChanged();
    }
    answerWaiters(word, error);
}

void KvmdDevice::sayWhyNoPicture(Status& shown) const
{
    if (picturesRefused < 2 || shown.state != QLatin1String("online"))
        return;
    shown.state = QStringLiteral("error");
    shown.error = {pictureRefusal.codeText(), QStringLiteral("Its screen is not shown: %1").arg(pictureRefusal.messageText())};
}

void KvmdDevice::answerWaiters(const QString& word, const base::Result<Snapshot>& result)
{
    fetchesUnderWay.remove(word);
    const QList<PictureAnswer> waiters = pictureWaiters.take(word);
    for (const PictureAnswer& waiter : waiters)
        waiter(result);
}

void KvmdDevice::dropPictures()
{
    keptPictures.clear();
    freshPictures.clear();
    screenSize = QSize();
    screenSizeKept = false;
    ++pictureGeneration;
}

void KvmdDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    if (versionEndpoint == false) { // a KVM without Wake-on-LAN of its own
        answerSoon(this, [answer = std::move(answer)] { answer(QList<WakeTarget>()); });
        return;
    }
    Ask list;
    list.path = QStringLiteral("/api/wol/list");
    list.evenWhenDown = true;
    ask(list, [answer = std::move(answer)](base::Result<QJsonObject> got) {
        if (got.ok())
            answer(kvmdWakeTargets(got.value()));
        else if (got.error().is("bad_response"))
            answer(QList<WakeTarget>());
        else
            answer(got.takeError());
    });
}

} // namespace zorv::core
