#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/drivers/jetkvm/jetkvm_device_parts.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace zorv::core {

void JetKvmDevice::Trouble::note(const base::Error& error, qint64 now, const JetKvmPace& paces)
{
    if (!last || now >= until) {
        const qint64 wait = std::min(qint64(paces.troubleBase) << std::min(count, 10), qint64(paces.troubleCeiling));
        until = now + wait;
        ++count;
    }
    last = error;
}

JetKvmDevice::JetKvmDevice(const Where& where, QString secret, const JetKvmPace& given,
                           std::shared_ptr<JetKvmKept> keptFor, QObject* parent)
    : OwnDevice(parent)
    , address(where.address)
    , trusted(where.pinned)
    , certificate(where.certificate)
    , givenNumber(where.number)
    , password(secret)
    , paces(given)
    , kept(keptFor ? std::move(keptFor) : std::make_shared<JetKvmKept>())
    , number(where.number)
{
    asker = newAsker();
    viewer = std::make_unique<JetKvmViewer>(this, kept, paces);
    QElapsedTimer* started = new QElapsedTimer;
    started->start();
    clock = [started = std::shared_ptr<QElapsedTimer>(started)] { return started->elapsed(); };
}

JetKvmDevice::JetKvmDevice(const Where& where, QString secret, const JetKvmPace& given, QObject* parent)
    : JetKvmDevice(where, std::move(secret), given, nullptr, parent)
{
}

JetKvmDevice::~JetKvmDevice()
{
    // A sign-in in flight keeps its asker until its answer came: it is the answer that tells
    // the pacing how the try ended.
    if (signInUnderWay && signInUnderWay->asker)
        signInUnderWay->asker->setParent(QCoreApplication::instance());
    viewer.reset();
}

qint64 JetKvmDevice::now() const
{
    return clock();
}

void JetKvmDevice::useClock(Clock given)
{
    clock = std::move(given);
}

DeviceAsker* JetKvmDevice::newAsker()
{
    // The asker's transfer time-out is the paces' `wait` (8 s), its answer wait their `transfer` (24 s).
    auto* made = new DeviceAsker({address, trusted, certificate}, {paces.connect, paces.wait, paces.transfer},
                                 QByteArrayLiteral("authToken"), this);
    // A JetKVM's web server (Go's) takes request heads far longer than 8 KiB.
    made->takesLongHeads = true;
    connect(made, &DeviceAsker::showedItsCertificate, this, &JetKvmDevice::passOnCertificate);
    return made;
}

void JetKvmDevice::passOnCertificate(const QByteArray& der)
{
    if (certificateTold)
        return;
    certificateTold = true;
    Q_EMIT showedItsCertificate(der);
}

KvmProbe& JetKvmDevice::theProbe()
{
    if (!probe)
        probe = new KvmProbe(paces.connect, paces.wait, paces.connect + paces.transfer + paces.wait, 0, this);
    return *probe;
}

std::optional<QUrl> JetKvmDevice::httpsTwin() const
{
    if (address.scheme() != QLatin1String("http") || !paces.otherWay)
        return std::nullopt;
    std::optional<QUrl> other = paces.otherWay(address);
    if (!other || other->scheme() != QLatin1String("https") || other->host() != address.host())
        return std::nullopt;
    return other;
}

base::Error JetKvmDevice::noteFailure(const base::Error& error)
{
    if (isReachError(error))
        reachTrouble.note(error, now(), paces);
    if (error.is("unreachable"))
        wentAway();
    return error;
}

void JetKvmDevice::wentAway()
{
    // A JetKVM that went away was restarted or cut off: whoever held its session or its own
    // console then holds them no more, and a session refused after it is no sign-in elsewhere.
    letInWith.clear();
    kept->sessionTaken = false;
    if (roadTrouble && roadTrouble->is("session_taken"))
        roadTrouble.reset();
    viewer->deviceWentAway();
}

std::optional<base::Error> JetKvmDevice::heldFailure() const
{
    if (reachTrouble.last && now() < reachTrouble.until)
        return reachTrouble.last;
    return std::nullopt;
}

qint64 JetKvmDevice::waitLeft() const
{
    if (!reachTrouble.last)
        return 0;
    return std::max<qint64>(0, reachTrouble.until - now());
}

void JetKvmDevice::forgetTrouble()
{
    reachTrouble.last.reset();
}

void JetKvmDevice::seenNow()
{
    reachTrouble.count = 0;
    reachTrouble.last.reset();
    plainTrouble.count = 0;
    plainTrouble.last.reset();
    lastSeen = QDateTime::currentSecsSinceEpoch();
}

bool JetKvmDevice::saysNoAnswer(const base::Error& error)
{
    return error.is("timeout");
}

base::Error JetKvmDevice::lineEndError(int reason)
{
    switch (reason) {
    case 0:
        return base::Error("bad_response", "What was to be asked of the JetKVM is not fit to be sent");
    case 1:
        return base::Error("devozid:tls_damaged",
                           "This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew.");
    case 2:
        return DeviceAsker::unreachableError();
    case 3:
        return DeviceAsker::certUnreadableError();
    case 4:
        return DeviceAsker::certMismatchError();
    case 5:
        return DeviceAsker::certUntrustedError();
    case 6:
        return DeviceAsker::certSignerError();
    case 7:
    case 14:
        return DeviceAsker::timeoutError();
    case 9:
        return base::Error("bad_response", "The JetKVM refused (HTTP 403)");
    case 10:
        return base::Error("bad_response", "The JetKVM refused");
    case 12:
        return base::Error("dropped", "The device sent what this program does not accept");
    default:
        return DeviceAsker::droppedError();
    }
}

base::Error JetKvmDevice::plainOnly(const QUrl& plain) const
{
    const QString written = plain.toString(QUrl::FullyEncoded);
    if (!password.isEmpty())
        return base::Error(QStringLiteral("plain_only"),
            QStringLiteral("This JetKVM no longer answers over HTTPS, only over plain HTTP. Its password would travel "
                           "unencrypted there: to allow that, take it off this wall and add it again as %1, and type "
                           "its password again.").arg(written));
    return base::Error(QStringLiteral("plain_only"),
        QStringLiteral("This JetKVM no longer answers over HTTPS, only over plain HTTP. Nothing would be checked or "
                       "encrypted there: to use it that way, take it off this wall and add it again as %1.")
            .arg(written));
}

} // namespace zorv::core
