// Writing a wall file: the content in JSON, read back by this program's own reader before it
// is handed out, then, under a passphrase, sealed with a fresh data key.
#include "core/wallfile/json_writer.h"
#include "core/wallfile/link_checks.h"
#include "core/wallfile/seal_labels.h"
#include "core/wallfile/text_rules.h"
#include "core/wallfile/wall_file.h"

#include "base/error.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/rules/proxmox_address.h"
#include "core/rules/vnc_address.h"
#include "core/secrets/random_bytes.h"

#include <QDateTime>
#include <QScopeGuard>

#include <cmath>

namespace zorv::core::exchange {

namespace {

constexpr qint64 contentRoom = 4000000;
constexpr qint64 outerRoom = 5337429;

base::Error notWritten(const QString& place, const QString& reason)
{
    return base::Error(QStringLiteral("devozid:not_written"),
                       words("Nothing was written: %1 cannot be put into a file of Zorv's: %2").arg(place, reason));
}

base::Error tooMuch()
{
    return base::Error(QStringLiteral("too_large"),
                       words("This wall holds more than a file of Zorv's can. Nothing was written."));
}

QString placeName(int section, qsizetype position, const QString& name)
{
    const QString quoted = quotedName(name);
    switch (section) {
    case 1:
        return quoted.isEmpty() ? words("device %1 of this wall").arg(position)
                                : words("device %1 of this wall (%2)").arg(position).arg(quoted);
    case 2:
        return quoted.isEmpty() ? words("saved action %1 of this wall").arg(position)
                                : words("saved action %1 of this wall (%2)").arg(position).arg(quoted);
    case 3: return words("what this wall has set for alerts");
    case 4: return words("what this wall has set for itself");
    default: return words("this wall");
    }
}

void writeHead(JsonWriter& writer)
{
    writer.name(u"format");
    writer.plain("zorv-export");
    writer.name(u"version");
    writer.integer(1);
}

void writeContent(JsonWriter& writer, const Content& content, bool withSecrets)
{
    if (content.devices) {
        writer.name(u"devices");
        writer.openArray();
        for (const DeviceEntry& device : *content.devices) {
            writer.openObject();
            writer.name(u"name");
            writer.string(device.name);
            writer.name(u"url");
            if (device.kind == u"proxmox")
                writer.string(proxmox::guestPath(QUrl(device.address), device.node, device.guest));
            else
                writer.string(device.address);
            writer.name(u"username");
            writer.string(device.username);
            if (withSecrets) {
                writer.name(u"password");
                writer.string(device.password);
            }
            writer.name(u"kind");
            writer.string(device.kind);
            writer.name(u"group");
            writer.string(device.group);
            writer.name(u"tls");
            writer.string(device.tls);
            writer.name(u"cert_pem");
            if (device.certificatePem.isEmpty())
                writer.null();
            else
                writer.string(device.certificatePem);
            writer.name(u"open_url");
            writer.string(device.consoleLink);
            writer.name(u"alerts");
            writer.boolean(device.alerts);
            writer.name(u"ident");
            writer.string(device.ident);
            if (device.keepBoth) {
                writer.name(u"keep_both");
                writer.boolean(true);
            }
            writer.name(u"machine");
            writer.string(isDeviceNumber(device.machine) ? device.machine : QString());
            writer.closeObject();
        }
        writer.closeArray();
    }
    if (content.actions) {
        writer.name(u"actions");
        writer.openArray();
        for (const ActionEntry& action : *content.actions) {
            if (action.isText && !withSecrets)
                continue;
            writer.openObject();
            writer.name(u"name");
            writer.string(action.name);
            writer.name(u"kind");
            writer.plain(action.isText ? "text" : "keys");
            writer.name(u"keys");
            writer.string(action.keys);
            if (action.isText) {
                writer.name(u"text");
                writer.string(action.text);
            }
            writer.name(u"enter");
            writer.boolean(action.enter);
            writer.name(u"danger");
            writer.boolean(action.danger);
            writer.closeObject();
        }
        writer.closeArray();
    }
    if (content.alerts) {
        const AlertSettings& alerts = *content.alerts;
        writer.name(u"alerts");
        writer.openObject();
        writer.name(u"enabled");
        writer.boolean(alerts.enabled);
        writer.name(u"format");
        writer.string(alerts.format);
        writer.name(u"offline");
        writer.boolean(alerts.offline);
        writer.name(u"no_signal");
        writer.boolean(alerts.no_signal);
        writer.name(u"problem");
        writer.boolean(alerts.problem);
        writer.name(u"recovered");
        writer.boolean(alerts.recovered);
        if (withSecrets) {
            writer.name(u"webhook");
            writer.string(alerts.webhook);
        }
        writer.closeObject();
    }
    if (content.wall) {
        writer.name(u"wall");
        writer.openObject();
        if (content.wall->interval) {
            writer.name(u"interval");
            writer.decimal(*content.wall->interval);
        }
        if (content.wall->update_check) {
            writer.name(u"update_check");
            writer.boolean(*content.wall->update_check);
        }
        writer.closeObject();
    }
}

void writeBinary(JsonWriter& writer, QStringView name, QByteArrayView bytes)
{
    writer.name(name);
    writer.plain(bytes.toByteArray().toBase64());
}

// The entry's position in the content's list for a saved action counted among those written.
qsizetype actionPosition(const Content& content, qsizetype writtenIndex, bool sealed)
{
    qsizetype seen = 0;
    for (qsizetype i = 0; i < qsizetype(content.actions->size()); ++i) {
        if ((*content.actions)[size_t(i)].isText && !sealed)
            continue;
        if (seen++ == writtenIndex)
            return i;
    }
    return writtenIndex;
}

} // namespace

std::optional<base::Error> checkPassphrase(QStringView text)
{
    if (!isWholeUtf16(text))
        return base::Error(QStringLiteral("invalid"), words("A passphrase cannot have half a character in it."));
    const qsizetype count = characters(text);
    if (count < 10)
        return base::Error(QStringLiteral("invalid"), words("A passphrase has at least %1 characters.").arg(10));
    if (count > 256)
        return base::Error(QStringLiteral("invalid"), words("A passphrase has at most %1 characters.").arg(256));
    return std::nullopt;
}

QStringList notesOf(const Content& content)
{
    QStringList notes;
    if (!content.devices)
        return notes;
    qsizetype position = 0;
    for (const DeviceEntry& device : *content.devices) {
        ++position;
        const QString quoted = quotedName(device.name);
        const QString who = quoted.isEmpty() ? words("Device %1 of this wall").arg(position)
                                             : words("Device %1 of this wall (%2)").arg(position).arg(quoted);
        switch (addressNote(device.address)) {
        case AddressNote::XnLabel:
            notes << words("%1: its address is a name with a part in its xn-- form. This program speaks to it and "
                           "reads it back from this file; a Zorv server may not take a name in its xn-- form: read "
                           "the file there and look.")
                         .arg(who);
            break;
        case AddressNote::DigitsName:
            notes << words("%1: its address is a name of digits with single signs between them, which a Zorv "
                           "server may read as numbers that are no address, and not take: read the file there and "
                           "look.")
                         .arg(who);
            break;
        case AddressNote::None: break;
        }
        if (!checkConsoleLink(device.consoleLink).reason.isEmpty())
            notes << words("%1: its console link is written as it is. Reading this file, this program leaves this "
                           "device out for it, and a Zorv server may too: read the file there and look.")
                         .arg(who);
        const bool tlsAddress = device.address.startsWith(u"https://") || device.address.startsWith(u"vncs://");
        if (device.tls == u"pinned" && tlsAddress && !device.fingerprint.isEmpty() && device.certificatePem.isEmpty())
            notes << words("%1: only the fingerprint of its certificate is known here, and a file holds a "
                           "certificate itself or none. A Zorv server that reads this file will take the first "
                           "certificate this device shows.")
                         .arg(who);
    }
    return notes;
}

base::Result<Written> writeSealed(Content content, const std::optional<base::WipedBytes>& passphrase,
                                  const Sealing& sealing, std::stop_token stop)
{
    if (!passphrase)
        return base::Error(QStringLiteral("invalid"), words("A passphrase cannot have half a character in it."));
    const auto tooMany = [](qsizetype count, const char* what, qsizetype most) {
        return base::Error(QStringLiteral("too_large"),
                           words("This wall has %1 %2, and a file of Zorv's holds %3. Nothing was written: leave "
                                 "that part out, or have fewer.")
                               .arg(count)
                               .arg(words(what))
                               .arg(most));
    };
    if (content.devices && qsizetype(content.devices->size()) > mostDevices)
        return tooMany(content.devices->size(), "devices", mostDevices);
    if (content.actions && qsizetype(content.actions->size()) > mostActions)
        return tooMany(content.actions->size(), "saved actions", mostActions);
    const bool sealed = passphrase->used() > 0;
    if (sealed && !isReadableCost(sealing.cost))
        return base::Error(QStringLiteral("devozid:not_a_cost"),
                           words("These are not settings a key can be made with."));

    if (content.devices) {
        qsizetype position = 0;
        for (DeviceEntry& device : *content.devices) {
            ++position;
            if (vnc::isAddress(device.address)) {
                auto read = vnc::parseAddress(device.address);
                if (!read)
                    return notWritten(placeName(1, position, device.name),
                                      words("its address is not a VNC server's"));
                device.address = read.value();
            } else {
                auto read = parseAddress(device.address);
                if (!read)
                    return notWritten(placeName(1, position, device.name),
                                      words(addressProblem(device.address).toUtf8().constData()));
                device.address = read.value().toString(QUrl::FullyEncoded);
            }
        }
    }

    JsonWriter text(contentRoom, !sealed);
    text.openObject();
    writeHead(text);
    text.name(u"made");
    const double made = content.made > 0 && content.made < 1e11 ? std::round(content.made)
                                                                : double(QDateTime::currentSecsSinceEpoch());
    text.integer(std::int64_t(made));
    text.name(u"program");
    text.string(content.program);
    writeContent(text, content, sealed);
    text.closeObject();
    if (!sealed)
        text.raw("\n");
    if (text.overflowed())
        return tooMuch();

    auto back = json::read(text.view());
    if (!back || back.value().kind != json::Kind::Object)
        return base::Error(QStringLiteral("devozid:not_written"), words("Nothing was written: it holds what no file can"));
    // What was read back holds every password, text and webhook of the file: its strings are
    // zeroed once the content read from it (which shares them) is gone.
    const auto forgetBack = qScopeGuard([&back] { wipeStrings(back.value()); });
    Problem problem;
    const Content reread = readContent(back.value(), sealed, &problem);
    if (problem.section != 0) {
        qsizetype position = problem.index + 1;
        QString name;
        if (problem.section == 1 && content.devices && problem.index < qsizetype(content.devices->size()))
            name = (*content.devices)[size_t(problem.index)].name;
        if (problem.section == 2 && content.actions) {
            const qsizetype at = actionPosition(content, problem.index, sealed);
            position = at + 1;
            if (at < qsizetype(content.actions->size()))
                name = (*content.actions)[size_t(at)].name;
        }
        const QString place = placeName(problem.section, position, name);
        if (problem.serverMayTake)
            return base::Error(QStringLiteral("devozid:not_written"),
                               words("Nothing was written: this program does not write %1 into a file: %2")
                                   .arg(place, problem.reason));
        return notWritten(place, problem.reason);
    }
    if (!reread.messages.isEmpty())
        return base::Error(QStringLiteral("devozid:not_written"), words("Nothing was written: it holds what no file can"));
    static const QStringList formats{u"auto"_qs, u"json"_qs, u"ntfy"_qs, u"slack"_qs, u"discord"_qs};
    if (content.alerts && !formats.contains(content.alerts->format))
        return notWritten(placeName(3, 1, QString()),
                          words("how alerts are written is not said in a way Zorv knows"));

    Written written;
    written.notes = notesOf(content);
    if (!sealed) {
        written.bytes = text.view().toByteArray();
        return written;
    }

    char salt[16];
    char keyNonce[12];
    char contentNonce[12];
    SecretKey dataKey;
    if (!randomBytes(salt, sizeof salt) || !randomBytes(keyNonce, sizeof keyNonce)
        || !randomBytes(contentNonce, sizeof contentNonce) || !randomBytes(dataKey.bytes.data(), SecretKey::size))
        return base::Error(QStringLiteral("devozid:crypto"), words("The system could not do the encryption."));
    auto passphraseKey = sealing.derive(passphrase->view(), QByteArrayView(salt, sizeof salt), sealing.cost, stop);
    if (!passphraseKey)
        return passphraseKey.error();
    auto sealedKey = passphraseKey.value().seal(QByteArrayView(keyNonce, sizeof keyNonce), dataKey.view(), dataKeyLabel);
    if (!sealedKey)
        return sealedKey.error();
    auto sealedContent = dataKey.seal(QByteArrayView(contentNonce, sizeof contentNonce), text.view(), contentLabel);
    if (!sealedContent)
        return sealedContent.error();

    JsonWriter outer(outerRoom, true);
    outer.openObject();
    writeHead(outer);
    outer.name(u"lock");
    outer.openObject();
    outer.name(u"kdf");
    outer.openObject();
    outer.name(u"name");
    outer.plain("scrypt");
    outer.name(u"n");
    outer.integer(std::int64_t(sealing.cost.n));
    outer.name(u"r");
    outer.integer(sealing.cost.r);
    outer.name(u"p");
    outer.integer(sealing.cost.p);
    writeBinary(outer, u"salt", QByteArrayView(salt, sizeof salt));
    outer.closeObject();
    outer.name(u"key");
    outer.openObject();
    writeBinary(outer, u"nonce", QByteArrayView(keyNonce, sizeof keyNonce));
    writeBinary(outer, u"data", sealedKey.value());
    outer.closeObject();
    outer.closeObject();
    outer.name(u"sealed");
    outer.openObject();
    writeBinary(outer, u"nonce", QByteArrayView(contentNonce, sizeof contentNonce));
    writeBinary(outer, u"data", sealedContent.value());
    outer.closeObject();
    outer.closeObject();
    outer.raw("\n");
    if (outer.overflowed())
        return tooMuch();
    written.bytes = outer.view().toByteArray();
    return written;
}

} // namespace zorv::core::exchange
