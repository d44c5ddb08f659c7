#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_kept.h"
#include "core/drivers/kvmd/kvmd_sign_in_out.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr qint64 mostSecondsAgo = 2000000000;

// The state word of a failed look, chosen from its code alone.
QString stateOfFailure(const base::Error& error)
{
    if (error.is("auth_failed") || error.is("no_password"))
        return QStringLiteral("auth");
    for (const char* code : {"no_sign_in", "https_only", "cert_mismatch", "cert_invalid", "devozid:tls_damaged"}) {
        if (error.is(code))
            return QStringLiteral("error");
    }
    return QStringLiteral("offline");
}

// The keeper's tick: a sixth of the time pictures stay wanted, from 50 ms to 5 s.
int keeperInterval(int pictureWantedFor)
{
    return std::clamp(pictureWantedFor / 6, 50, 5000);
}

} // namespace

KvmdDevice::Ask::Ask()
{
    limit = 2097152;
    wantLowered = {QByteArrayLiteral("x-ustreamer-online")};
}

KvmdDevice::KvmdDevice(const WayIn& way, QString given, const KvmdPace& pace, QObject* parent)
    : OwnDevice(parent),
      address(way.address),
      user(way.user),
      knownByCertificate(way.knownByCertificate),
      certificate(way.certificate),
      password(given),
      paces(pace),
      asker(where(), askerPaces(), QByteArrayLiteral("auth_token"))
{
    // A PiKVM's web server (nginx) takes request heads of 8 KiB.
    asker.takesLongHeads = true;
    connect(&asker, &DeviceAsker::showedItsCertificate, this, &KvmdDevice::passOnCertificate);
    clock.start();
    awakeKeeper.setInterval(keeperInterval(paces.pictureWantedFor));
    connect(&awakeKeeper, &QTimer::timeout, this, &KvmdDevice::keepAwakeLine);
}

KvmdDevice::~KvmdDevice()
{
    leaveStreams();
    // The login's answer still reaches the sign-in pacing when the device goes first.
    if (signInUnderWay && signInUnderWay->asker)
        signInUnderWay->asker->setParent(QCoreApplication::instance());
    leavePresses();
}

qint64 KvmdDevice::now() const
{
    return clockGiven ? clockGiven() : clock.elapsed();
}

void KvmdDevice::useClock(Clock given)
{
    clockGiven = std::move(given);
}

DeviceAsker::Where KvmdDevice::where() const
{
    return {address, knownByCertificate, certificate};
}

DeviceAsker::Paces KvmdDevice::askerPaces() const
{
    return {paces.connect, paces.wait, paces.transfer};
}

void KvmdDevice::passOnCertificate(const QByteArray& der)
{
    if (certificateShown)
        return;
    certificateShown = true;
    Q_EMIT showedItsCertificate(der);
}

Status KvmdDevice::status() const
{
    Status shown = lastStatus.value_or(Status());
    if (lastSeen) {
        const qint64 ago = QDateTime::currentSecsSinceEpoch() - *lastSeen;
        shown.last_seen_ago = std::int32_t(std::clamp<qint64>(ago, 0, mostSecondsAgo));
    }
    shown.fingerbot = fingerbotFacts();
    if (lastStatus && lastStatus->error.code.isEmpty())
        fillMedia(shown);
    shown.refuses = refusedNow();
    sayWhyNoPicture(shown);
    return shown;
}

void KvmdDevice::failed(const base::Error& error)
{
    Status made;
    made.error = {error.codeText(), error.messageText()};
    made.state = stateOfFailure(error);
    settle(std::move(made));
}

void KvmdDevice::settle(Status taken)
{
    const bool good = taken.error.code.isEmpty();
    lookHadSignal = good && taken.video.signal.has_value();
    lookHadSize = good && taken.video.width > 0 && taken.video.height > 0;
    fillFromPictures(taken);
    noteUnwiredPowerLight(taken);
    lastStatus = std::move(taken);
    lookedAt = now();
    if (boardChanges != boardChangesAtLook)
        lookedAt -= paces.lookEvery + 1;
    looking = false;
    askBatteryWhenDue();
    Q_EMIT statusChanged();
    Q_EMIT looked();
}

bool KvmdDevice::lookDue() const
{
    return !lastStatus || now() - lookedAt > paces.lookEvery;
}

void KvmdDevice::tidy()
{
    if (now() - pictureWantedAt <= paces.pictureWantedFor)
        return;
    keptPictures.clear();
    freshPictures.clear();
    pictureFailures.clear();
}

void KvmdDevice::stop()
{
    const QList<std::shared_ptr<Owed>> owed = std::exchange(owedRequests, {});
    for (const std::shared_ptr<Owed>& holder : owed) {
        if (Answer call = std::exchange(holder->call, nullptr))
            call(stoppedError());
    }
}

} // namespace zorv::core
