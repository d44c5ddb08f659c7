#include "core/drivers/proxmox/proxmox_requests.h"

#include "base/wipe.h"
#include "core/rules/proxmox_address.h"
#include "core/drivers/proxmox/proxmox_answer.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace zorv::core {

namespace {

constexpr qint64 defaultAnswerLimit = 2097152;
constexpr qsizetype mostMarks = 1024;
constexpr int longestShift = 10;
// Connections the roads of one host keep open to it together, as Qt's network stack keeps
// six a host.
constexpr int linesKept = 6;

// The failure marks of every road of the process: per address (or address and certificate)
// the number of the last connection failure seen there.
struct FailureMarks {
    QHash<QString, quint64> marks;
    quint64 cleared = 0;
    quint64 count = 0;
};

FailureMarks& failureMarks()
{
    static FailureMarks marks;
    return marks;
}

bool isTransportFailure(const std::string& code)
{
    return code == "unreachable" || code == "timeout" || code == "dropped" || code == "cert_mismatch"
           || code == "cert_invalid";
}

QString addressText(const ProxmoxRequests::Place& place)
{
    return place.address.toString(QUrl::FullyEncoded);
}

QString trustKey(const ProxmoxRequests::Place& place)
{
    return addressText(place) + QChar(0)
           + (place.knownByCertificate ? QString::fromLatin1(place.certificate.toHex()) : QStringLiteral("windows"));
}

} // namespace

ProxmoxRequests::ProxmoxRequests(const Place& place, QString& secret, const ProxmoxPace& paces, QObject* parent)
    : QObject(parent), place(place), secret(secret), paces(paces),
      asker(DeviceAsker::Where{place.address, place.knownByCertificate, place.certificate},
            DeviceAsker::Paces{paces.connect, paces.transfer, paces.wait},
            DeviceAsker::Way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")}, linesKept)
{
    clock.start();
    connect(&asker, &WipedAsker::showedItsCertificate, this, [this](const QByteArray& der) {
        if (certificateShown)
            return;
        certificateShown = true;
        Q_EMIT showedItsCertificate(der);
    });
}

void ProxmoxRequests::request(const Ask& ask, Answer answer, Tries tries)
{
    auto done = std::make_shared<bool>(false);
    if (ask.until && !signInHolds()) {
        const qint64 left = std::clamp<qint64>(*ask.until - now(), 0, INT_MAX);
        QTimer::singleShot(int(left), this, [done, answer] {
            if (*done)
                return;
            *done = true;
            answer(base::Error("timeout", "Proxmox's sign-in did not come back in time"));
        });
    }
    signedInFirst([this, ask, answer, tries, done](std::optional<base::Error> failure) {
        if (*done)
            return;
        *done = true;
        if (failure) {
            answer(ask.holdsFailure ? holdFailure(*failure) : *failure);
            return;
        }
        goOut(ask, answer, tries);
    });
}

void ProxmoxRequests::goOut(const Ask& ask, Answer answer, Tries tries)
{
    DeviceAsker::Ask out;
    out.verb = ask.method;
    out.path = QStringLiteral("/api2/json") + (ask.pathNow ? ask.pathNow() : ask.path);
    out.query = ask.query;
    out.body = ask.body;
    if (!ask.body.isEmpty())
        out.type = QByteArrayLiteral("application/x-www-form-urlencoded");
    out.limit = ask.answerLimit < 1 ? defaultAnswerLimit : ask.answerLimit;
    if (ask.until) {
        const qint64 lowest = qint64(paces.connect) + 500;
        const qint64 longest = std::max(lowest, qint64(paces.connect) + paces.wait + paces.transfer);
        out.total = int(std::clamp(*ask.until - now(), lowest, longest));
    }
    out.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    if (ask.sentUnder)
        *ask.sentUnder = signInGeneration;
    QByteArray credential = authorization();
    asker.send(out, credential, [this, ask, answer, tries](base::Result<DeviceAsker::Reply> reply, bool statusCame) {
        answered(ask, answer, tries, std::move(reply), statusCame);
    });
    base::wipe(credential);
}

void ProxmoxRequests::answered(const Ask& ask, const Answer& answer, Tries tries, base::Result<DeviceAsker::Reply> reply,
                               bool statusCame)
{
    if (!reply) {
        if (!statusCame)
            markFailure(reply.error().code);
        answer(ask.holdsFailure ? holdFailure(reply.error()) : reply.error());
        return;
    }
    answeredWithStatus();
    if (reply->status != 401) {
        answer(std::move(reply));
        return;
    }
    signedIn = false;
    if (!ask.resendsAfterRefusal) {
        answer(std::move(reply));
        return;
    }
    if (!tries.tokenRetried) {
        request(ask, answer, Tries{true});
        return;
    }
    answer(refusedAgain());
}

base::Error ProxmoxRequests::refusedAgain()
{
    signedIn = false;
    pacing().failedBefore(signInKey(), pacingWaits());
    signInFailure = base::Error("bad_response", "Proxmox takes the token and refuses the request after it");
    pacingSeen = pacing().stateOf(signInKey());
    return *signInFailure;
}

base::Result<QJsonValue> ProxmoxRequests::read(const DeviceAsker::Reply& reply, const QString& what) const
{
    return proxmox::readAnswer(proxmox::Answer{reply.status, reply.body, reply.reason}, what, place.tokenId,
                               secret.view());
}

void ProxmoxRequests::answerNotTaken(const DeviceAsker::Reply& reply)
{
    // The connection it came on runs an answer behind its requests: it goes at once.
    asker.refuse(reply);
}

QString ProxmoxRequests::failureOf(const DeviceAsker::Reply& reply) const
{
    return proxmox::failureText(proxmox::Answer{reply.status, reply.body, reply.reason}, place.tokenId, secret.view());
}

QByteArray ProxmoxRequests::authorization() const
{
    const QLatin1String lead("PVEAPIToken=");
    QByteArray value;
    value.reserve(lead.size() + place.tokenId.size() + 1 + secret.length());
    value.append(lead.data(), lead.size());
    for (const QChar c : place.tokenId)
        value.append(char(c.unicode() & 0xff));
    value.append('=');
    for (const QChar c : secret.view())
        value.append(char(c.unicode() & 0xff));
    return value;
}

base::WipedBytes ProxmoxRequests::wipedAuthorization() const
{
    return proxmox::authorizationOf(place.tokenId, secret.view());
}

void ProxmoxRequests::answeredWithStatus()
{
    failureCount = 0;
    heldFailureNow.reset();
}

std::optional<base::Error> ProxmoxRequests::heldFailure() const
{
    if (heldFailureNow && now() < heldUntil)
        return heldFailureNow;
    return std::nullopt;
}

base::Error ProxmoxRequests::holdFailure(const base::Error& error)
{
    if (!isTransportFailure(error.code))
        return error;
    if (!heldFailureNow || now() >= heldUntil) {
        const int shift = std::min(failureCount, longestShift);
        ++failureCount;
        heldUntil = now() + std::min<qint64>(qint64(paces.failurePace) << shift, paces.failureCeiling);
    }
    heldFailureNow = error;
    return error;
}

void ProxmoxRequests::markFailure(const std::string& code)
{
    const bool ofTheCertificate = code == "cert_mismatch" || code == "cert_invalid";
    if (!ofTheCertificate && code != "unreachable" && code != "dropped")
        return;
    signedIn = false;
    const QString key = ofTheCertificate ? trustKey(place) : addressText(place);
    FailureMarks& all = failureMarks();
    if (all.marks.size() >= mostMarks && !all.marks.contains(key)) {
        all.marks.clear();
        ++all.cleared;
    }
    all.marks.insert(key, ++all.count);
}

ProxmoxRequests::Marks ProxmoxRequests::marksNow() const
{
    const FailureMarks& all = failureMarks();
    return {all.cleared, all.marks.value(addressText(place), 0), all.marks.value(trustKey(place), 0)};
}

bool ProxmoxRequests::signInHolds() const
{
    return signedIn && marksNow() == signedInMarks;
}

} // namespace zorv::core
