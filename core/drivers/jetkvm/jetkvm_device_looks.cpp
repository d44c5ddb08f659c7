#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

bool isNoAnswer(const base::Error& error)
{
    return error.is("unreachable") || error.is("timeout") || error.is("dropped");
}

base::Error inUseError()
{
    return base::Error("in_use", "Someone is using this JetKVM's own console. It shows its picture to one viewer at a time.");
}

base::Error notThroughError()
{
    return base::Error("not_through",
                       "The JetKVM answers, but its video does not come through to this PC. Show here tries again.");
}

// The state a card shows for a road to the JetKVM that ended without letting Zorv in.
QString signInState(const base::Error& error)
{
    if (error.is("auth_failed") || error.is("no_password"))
        return QStringLiteral("auth");
    if (error.is("session_taken"))
        return QStringLiteral("busy");
    return QStringLiteral("error");
}

} // namespace

Status JetKvmDevice::status() const
{
    Status shown = lastStatus.value_or(Status());
    // Media only while the last look went well; what is mounted only as the connection told it.
    shown.media_offered = lastStatus && lastStatus->error.code.isEmpty() && mediaWays().has_value();
    shown.media = shown.media_offered && lookedOverConnection ? mountedNow() : std::nullopt;
    shown.can = canWords(shown.atx.enabled, shown.media_offered);
    // Nothing tells when the other holder lets it go: the card says since when it is held.
    if (shown.state == u"busy" && kept->heldSince)
        shown.held_since = kept->heldSince / 1000;
    if (lastSeen)
        shown.last_seen_ago = std::int32_t(std::clamp<qint64>(QDateTime::currentSecsSinceEpoch() - *lastSeen, 0, 2000000000));
    return shown;
}

bool JetKvmDevice::lookDue() const
{
    return !lastStatus || now() - lastLook > paces.lookEvery;
}

void JetKvmDevice::look()
{
    if (lookUnderWay)
        return;
    lookUnderWay = true;
    const bool asked = viewer->askStatus(
        [self = QPointer<JetKvmDevice>(this)](std::optional<Status> status,
                                              std::optional<base::Result<json::Value>> media) {
            if (!self)
                return;
            if (media)
                self->keepMediaState(*media);
            if (!status)
                return self->lookThePlainWay();
            if (status->state == u"online" || status->state == u"no_signal") {
                self->seenNow();
                self->boardSeen = status->atx.enabled;
                if (!status->about.version.isEmpty())
                    self->version = status->about.version;
            }
            status->about.version = self->version;
            self->endLook(std::move(*status), true);
        });
    if (!asked)
        lookThePlainWay();
}

void JetKvmDevice::endLook(Status status, bool overConnection)
{
    lastStatus = std::move(status);
    lookedOverConnection = overConnection;
    lastLook = now();
    lookUnderWay = false;
    Q_EMIT looked();
}

void JetKvmDevice::lookThePlainWay()
{
    if (plainTrouble.last && now() < plainTrouble.until) {
        const base::Error held = *plainTrouble.last;
        if (isNoAnswer(held))
            lookTheOtherWay(true);
        answerSoon(this, [this, held] { endLook(statusOfError(held), false); });
        return;
    }
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/device/status");
    ask.limit = 65536;
    asker->send(ask, {}, [this](base::Result<DeviceAsker::Reply> got) {
        if (!got.ok()) {
            const base::Error& error = got.error();
            if (isReachError(error))
                plainTrouble.note(error, now(), paces);
            if (error.is("unreachable"))
                wentAway();
            if (isNoAnswer(error))
                lookTheOtherWay(true);
            return endLook(statusOfError(error), false);
        }
        const int code = got.value().status;
        if (code != 200) {
            lookTheOtherWay(true);
            return endLook(statusOfError(base::Error(QStringLiteral("bad_response"),
                                                     QStringLiteral("The JetKVM answered with HTTP %1").arg(code))),
                           false);
        }
        plainTrouble.count = 0;
        plainTrouble.last.reset();
        plainAddress.reset();
        plainFailingSince.reset();
        lastSeen = QDateTime::currentSecsSinceEpoch();
        lookTheOtherWay(false);
        Status status;
        status.about.model = QStringLiteral("JetKVM");
        status.about.version = version;
        status.state = QStringLiteral("online");
        if (anotherMachine) {
            status.state = QStringLiteral("error");
            status.error = {anotherMachine->codeText(), anotherMachine->messageText()};
        } else if (kept->inUse) {
            const base::Error taken = inUseError();
            status.state = QStringLiteral("busy");
            status.error = {taken.codeText(), taken.messageText()};
            // Its power board is as last seen, and its buttons wait for the console here.
            status.atx.enabled = boardSeen.value_or(false);
            for (const char* word : {"atx_power", "atx_power_long", "atx_reset", "power", "reset"})
                status.refuses.insert(QString::fromLatin1(word), taken.messageText());
        } else if (roadTrouble) {
            // The JetKVM answers, but it did not let Zorv in: the card says why.
            status.state = signInState(*roadTrouble);
            status.error = {roadTrouble->codeText(), roadTrouble->messageText()};
        } else if (kept->notThrough) {
            const base::Error stuck = notThroughError();
            status.error = {stuck.codeText(), stuck.messageText()};
        } else if (viewer->videoIsReady() == std::optional<bool>(false)) {
            status.state = QStringLiteral("no_signal");
        }
        endLook(std::move(status), false);
    });
}

Status JetKvmDevice::statusOfError(const base::Error& error)
{
    Status status;
    viewer->forgetVideoReady();
    const bool noAnswer = isNoAnswer(error) || error.is("bad_response");
    if (plainAddress && noAnswer) {
        const base::Error plain = plainOnly(*plainAddress);
        status.state = QStringLiteral("error");
        status.error = {plain.codeText(), plain.messageText()};
        return status;
    }
    const bool certificateTrouble = error.is("cert_mismatch") || error.is("cert_invalid") || error.is("devozid:tls_damaged");
    status.state = certificateTrouble ? QStringLiteral("error") : QStringLiteral("offline");
    status.error = {error.codeText(), error.messageText()};
    return status;
}

void JetKvmDevice::lookTheOtherWay(bool failed)
{
    if (address.scheme() == QLatin1String("https") && !failed)
        return;
    if (otherWayUnderWay || !paces.otherWay)
        return;
    const qint64 at = now();
    if (failed) {
        if (!plainFailingSince)
            plainFailingSince = at;
        if (at - *plainFailingSince < paces.otherWayGrace)
            return;
    }
    if (lastOtherWayLook && at - *lastOtherWayLook < (failed ? paces.otherWayRetry : paces.otherWayEvery))
        return;
    const std::optional<QUrl> other = paces.otherWay(address);
    if (!other)
        return;
    lastOtherWayLook = at;
    otherWayUnderWay = true;
    theProbe().askWithFlag(*other, [self = QPointer<JetKvmDevice>(this), other = *other](KvmProbe::Found found) {
        if (!self)
            return;
        self->otherWayUnderWay = false;
        const bool https = other.scheme() == QLatin1String("https");
        if (found.family != 1 || found.refusal) {
            if (https && !found.certificate.isEmpty())
                Q_EMIT self->httpsShowed(self->address, other, found.certificate);
            return;
        }
        if (https)
            Q_EMIT self->offersHttps(self->address, other, found);
        else
            self->plainAddress = other;
    });
}

void JetKvmDevice::otherWayLookedNow()
{
    lastOtherWayLook = now();
}

void JetKvmDevice::afterLook(int milliseconds, std::function<void(bool)> done)
{
    if (!lookUnderWay) {
        answerSoon(this, [done = std::move(done)] { done(false); });
        return;
    }
    auto call = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &OwnDevice::looked, this, [call, connection] {
        disconnect(*connection);
        if (*call)
            std::exchange(*call, {})(false);
    });
    QTimer::singleShot(milliseconds, this, [this, call, connection] {
        disconnect(*connection);
        if (*call)
            std::exchange(*call, {})(lookUnderWay);
    });
}

void JetKvmDevice::stop()
{
    ++stopCount;
    for (const auto& job : std::exchange(typingQueue, {}))
        job(true);
}

} // namespace zorv::core
