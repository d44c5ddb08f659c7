// fuzz-max-len: 16384
// A Proxmox VE answer as the API may send it: read whole by the answer reader under several
// statuses (the token must never come out in its words) and by the reader of a refusal's
// parameters, its "data" (or the whole document) through every reader of guests, settings,
// storages, images and console tickets, and the bytes as text through the address readers and
// the readers of one setting (a drive line, an ISO volume, a status word); and the checks that
// refuse an answer as another guest's or as another command's task.
#include "core/rules/proxmox_address.h"
#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/drivers/proxmox/proxmox_console_ticket.h"
#include "core/drivers/proxmox/proxmox_readers.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const QString tokenId = QStringLiteral("fuzz@pve!wall");
const QString secret = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

void mustHoldNoToken(const QString& words)
{
    if (words.contains(secret, Qt::CaseInsensitive) || words.contains(tokenId, Qt::CaseInsensitive))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using namespace zorv::core::proxmox;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    for (int status : {200, 400, 403, 500, 595, 596}) {
        const Answer answer{status, bytes, bytes.left(1024)};
        const auto read = readAnswer(answer, QStringLiteral("say its version"), tokenId, secret);
        if (!read)
            mustHoldNoToken(read.error().messageText());
        const QString failure = failureText(answer, tokenId, secret);
        if (failure.isEmpty() || failure.size() > 160)
            std::abort();
        mustHoldNoToken(failure);
        if (answerMessage(answer).size() > 1000)
            std::abort();
        troubleOf(answer);
        saysItIsProxmox(answer, status == 403);
        const QStringList refused = refusedParameters(answer);
        if (status != 400 && !refused.isEmpty())
            std::abort();
    }
    mustHoldNoToken(withoutToken(QString::fromUtf8(bytes) + secret, tokenId, secret));

    const QString text = QString::fromUtf8(bytes);
    for (const auto& address : {readTypedAddress(text), readFileAddress(text)}) {
        if (!address)
            continue;
        if (address->vmid && (*address->vmid < 100 || *address->vmid > 999999999))
            std::abort();
        if (!address->node.isEmpty() && (!address->vmid || !isNodeName(address->node)))
            std::abort();
        if (address->vmid && !address->node.isEmpty()) {
            const auto back = readFileAddress(guestPath(address->host, address->node, *address->vmid));
            if (!back || back->host != address->host || back->node != address->node || back->vmid != address->vmid)
                std::abort();
        }
    }
    isTokenId(text);
    isTokenSecret(text);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue whole = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    const QJsonValue value = whole.toObject().contains(QLatin1String("data")) ? whole.toObject().value(QLatin1String("data"))
                                                                               : whole;
    const Listing listing = readListing(value);
    if (listing.guests.size() > 2000 || listing.containers < 0)
        std::abort();
    for (qsizetype i = 0; i < listing.guests.size(); ++i)
        if (listing.guests[i].name.isEmpty() || listing.guests[i].name.size() > 80 || !isNodeName(listing.guests[i].node)
            || (i > 0 && listing.guests[i - 1].vmid >= listing.guests[i].vmid))
            std::abort();
    const GuestState state = readGuestState(value);
    if (state.cpus < 0 || state.cpus > 4096 || state.name.size() > 60 || state.qmpStatus.size() > 20)
        std::abort();
    if (const auto order = bootOrder(value); order && order->isEmpty())
        std::abort();
    if (const auto cd = cdDrive(value); cd && !driveKeys().contains(cd->drive))
        std::abort();
    if (const auto mounted = mountedCd(value); mounted && (mounted->name.isEmpty() || mounted->image.size() > 300))
        std::abort();
    if (const QString id = machineId(value); !id.isEmpty() && id.size() != 40)
        std::abort();
    if (const QString digest = configDigest(value); !digest.isEmpty() && digest.size() != 40)
        std::abort();
    const Storages storages = readStorages(value);
    if (storages.usable.size() > 64 || storages.notes.size() > 64)
        std::abort();
    for (int room : {0, 3, 2000}) {
        const IsoImages images = readIsoImages(value, QStringLiteral("local"), room);
        if (images.images.size() > std::max(room, 0))
            std::abort();
    }

    // A console ticket: its port and ticket of their forms, and the WebSocket's path carries
    // the ticket percent-encoded whole, nothing of it bare.
    if (const auto ticket = readConsoleTicket(value)) {
        if (ticket->port < 1 || ticket->port > 65535 || ticket->ticket.size() < 16 || ticket->ticket.size() > 1024)
            std::abort();
        const QByteArray path = consolePath(QStringLiteral("pve1"), 100, *ticket);
        const qsizetype at = path.indexOf("&vncticket=");
        if (at < 0)
            std::abort();
        const QByteArray encoded = path.mid(at + 11);
        if (QByteArray::fromPercentEncoding(encoded) != ticket->ticket.toUtf8())
            std::abort();
        for (const char c : encoded)
            if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-._~%", c))
                std::abort();
    }

    // What refuses an answer as another request's: a guest number of another guest (an answer
    // naming none names no other, one naming the guest's own is its own), and a task id of
    // another guest, another command or one told before, as the "data" or as the bytes' text.
    const bool numbered = carriesAGuestNumber(value);
    for (const qint64 vmid : {qint64(100), qint64(101), qint64(999999999)}) {
        const bool another = namesAnotherGuest(value, vmid);
        if (another && !numbered)
            std::abort();
        const QJsonValue named = value.toObject().value(QLatin1String("vmid"));
        if (another && (named == QJsonValue(double(vmid)) || named == QJsonValue(QString::number(vmid))))
            std::abort();
    }
    for (const QJsonValue& told : {value, QJsonValue(text)}) {
        const bool isTask = told.isString() && told.toString().startsWith(QLatin1String("UPID:"));
        for (const char* command : {"start", "shutdown", "stop", "reset"}) {
            const QString word = QString::fromLatin1(command);
            const std::optional<QString> fresh = notItsTask(told, 100, word, {});
            if ((fresh && (!isTask || fresh->size() > 100)) || (!isTask && notItsTask(told, 100, word, {told.toString()})))
                std::abort();
            if (isTask && !fresh
                && notItsTask(told, 100, word, {told.toString()}) != QStringLiteral("answered with the task of an earlier command"))
                std::abort();
        }
    }

    // One setting's text: a drive line, an ISO volume, a status word.
    if (const auto drive = readDrive(QJsonValue(text)); drive && drive->file.isEmpty())
        std::abort();
    if (const auto volume = readIsoVolume(text); volume && (volume->storage.isEmpty() || volume->file.isEmpty()))
        std::abort();
    if (const QString word = statusWord(QJsonValue(text));
        !word.isEmpty() && word != QLatin1String("running") && word != QLatin1String("stopped")
        && word != QLatin1String("paused"))
        std::abort();
    return 0;
}
