// The "devices" section of a wall file: each entry checked, its address put in normal form,
// its defaults filled and its certificate read; an entry that breaks a rule is left out with
// a sentence, and a second entry for one place is left out too.
#include "core/wallfile/link_checks.h"
#include "core/wallfile/text_rules.h"
#include "core/wallfile/wall_file.h"

#include "core/rules/certificate_text.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/rules/proxmox_address.h"
#include "core/rules/vnc_address.h"

#include <QHash>
#include <QSet>

namespace zorv::core::exchange {

namespace {

// What one reading of a list remembers of certificate texts: each distinct text is read once,
// and after 256 refusals no new text is read.
struct CertificateReads {
    struct Outcome {
        std::optional<std::pair<QString, QByteArray>> read;
        bool tooLong = false;
    };
    QHash<QString, Outcome> outcomes;
    int refused = 0;
};

struct Reasons {
    QString reading;  // shown when the entry is left out
    QString name;     // the name to show it with, or empty
    QString writer;   // for the writer's read-back
};

void fail(Reasons& reasons, const char* reading, const char* writer = nullptr)
{
    reasons.reading = words(reading);
    reasons.writer = writer ? words(writer) : reasons.reading;
}

const json::Value* member(const json::Value& object, QStringView key) { return object.find(key); }

bool isString(const json::Value* value) { return value && value->kind == json::Kind::String; }

bool hasTlsScheme(const QString& address)
{
    return address.startsWith(u"https://") || address.startsWith(u"vncs://");
}

bool isServerIdent(const QString& ident)
{
    if (ident.size() != 39 || !ident.startsWith(u"server:"))
        return false;
    for (const QChar c : QStringView(ident).mid(7)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

std::optional<DeviceEntry> readDevice(const json::Value& element, CertificateReads& certificates, Reasons& reasons,
                                      bool checking)
{
    if (element.kind != json::Kind::Object) {
        fail(reasons, "not an entry");
        return std::nullopt;
    }
    const json::Value* url = member(element, u"url");
    if (!isString(url) || characters(url->text) > 255 || !url->text.contains(u"://")) {
        fail(reasons, "it has no address", "its address is longer than a file holds");
        return std::nullopt;
    }
    const auto name = readLineOr(member(element, u"name"), 80, QString());
    QString address;
    if (vnc::isAddress(url->text)) {
        auto read = vnc::parseAddress(url->text);
        if (!read) {
            fail(reasons, "its address is not a VNC server's");
            reasons.name = name.value_or(QString());
            return std::nullopt;
        }
        address = read.value();
    } else {
        auto read = parseAddress(url->text);
        if (!read) {
            reasons.reading = words(addressProblem(url->text).toUtf8().constData());
            reasons.writer = reasons.reading;
            reasons.name = name.value_or(QString());
            return std::nullopt;
        }
        address = read.value().toString(QUrl::FullyEncoded);
    }
    const auto username = readLineOr(member(element, u"username"), 64, QStringLiteral("admin"));
    const auto group = readLineOr(member(element, u"group"), 200, QString());
    if (!name || !username || !group) {
        fail(reasons, "its name, user name or group is not a short line of text");
        return std::nullopt;
    }
    const json::Value* password = member(element, u"password");
    if (password && (password->kind != json::Kind::String || characters(password->text) > 256)) {
        fail(reasons, "its password is not one", "its password is longer than a file holds");
        return std::nullopt;
    }
    const json::Value* kind = member(element, u"kind");
    static const QStringList kinds{u"kvmd"_qs, u"jetkvm"_qs, u"redfish"_qs, u"vnc"_qs, u"proxmox"_qs};
    const bool vncAddress = address.startsWith(u"vnc://") || address.startsWith(u"vncs://");
    if (!isString(kind) || !kinds.contains(kind->text) || (kind->text == u"vnc") != vncAddress) {
        fail(reasons, "it is not a kind of device this version knows");
        return std::nullopt;
    }
    const json::Value* tls = member(element, u"tls");
    if (tls && (!isString(tls) || (tls->text != u"pinned" && tls->text != u"system" && tls->text != u"insecure"))) {
        fail(reasons, "how its certificate is checked is not said in a way this version knows");
        return std::nullopt;
    }
    QString spaced;
    {
        // Runs of the program's white space (a wider set than Qt's) fold to one space.
        bool inRun = false;
        for (const QChar c : trimmedText(*group)) {
            if (trimmedText(QString(c)).isEmpty()) {
                inRun = true;
                continue;
            }
            if (inRun && !spaced.isEmpty())
                spaced.append(u' ');
            inRun = false;
            spaced.append(c);
        }
    }
    if (characters(spaced) > 40) {
        fail(reasons, "its group's name is too long");
        return std::nullopt;
    }
    const json::Value* openUrl = member(element, u"open_url");
    if (openUrl && (!isString(openUrl) || characters(openUrl->text) >= 256)) {
        fail(reasons, "its console link is not one", "its console link is longer than a file holds");
        return std::nullopt;
    }
    const json::Value* machine = member(element, u"machine");
    if (machine && (!isString(machine) || !(machine->text.isEmpty() || isDeviceNumber(machine->text)))) {
        fail(reasons, "the number its machine gave for itself is not one");
        return std::nullopt;
    }

    DeviceEntry entry;
    entry.name = name->isEmpty() ? defaultName(address) : *name;
    entry.address = address;
    entry.username = username->isEmpty() ? QStringLiteral("admin") : *username;
    if (password)
        entry.password = ownCopy(password->text);
    entry.kind = kind->text;
    entry.group = spaced;
    entry.tls = hasTlsScheme(address) && tls ? tls->text : QStringLiteral("pinned");

    const json::Value* pem = member(element, u"cert_pem");
    if (hasTlsScheme(address) && entry.tls == u"pinned" && pem && pem->kind != json::Kind::Null
        && !(isString(pem) && pem->text.isEmpty())) {
        if (!isString(pem)) {
            fail(reasons, "its certificate is not one");
            return std::nullopt;
        }
        auto found = certificates.outcomes.constFind(pem->text);
        if (found == certificates.outcomes.constEnd()) {
            CertificateReads::Outcome outcome;
            if (certificates.refused < 256) {
                outcome.read = certificateFromPem(pem->text);
                if (!outcome.read) {
                    outcome.tooLong = certificateTooLong(pem->text);
                    ++certificates.refused;
                }
            }
            found = certificates.outcomes.insert(pem->text, outcome);
        }
        if (!found->read) {
            if (found->tooLong)
                fail(reasons, "its certificate is longer than a file holds once it is written in lines of 64, as "
                              "Zorv keeps one");
            else
                fail(reasons, "its certificate is not one");
            return std::nullopt;
        }
        entry.certificatePem = found->read->first;
        entry.fingerprint = found->read->second;
    }

    if (openUrl) {
        const LinkVerdict link = checkConsoleLink(openUrl->text);
        if (link.reason.isEmpty()) {
            entry.consoleLink = link.link;
        } else if (checking && link.keepable) {
            entry.consoleLink = openUrl->text;
        } else {
            reasons.reading = words(link.reason.toUtf8().constData());
            reasons.writer = reasons.reading;
            return std::nullopt;
        }
    }

    const json::Value* alerts = member(element, u"alerts");
    entry.alerts = alerts && alerts->kind == json::Kind::Bool ? alerts->boolean : true;
    const json::Value* ident = member(element, u"ident");
    if (isString(ident) && isDeviceNumber(ident->text))
        entry.ident = ident->text;
    if (machine)
        entry.machine = machine->text;
    else if (entry.kind == u"redfish" && isServerIdent(entry.ident))
        entry.machine = entry.ident;
    const json::Value* keepBoth = member(element, u"keep_both");
    entry.keepBoth = keepBoth && keepBoth->kind == json::Kind::Bool && keepBoth->boolean;

    if (entry.kind == u"proxmox") {
        // Only the whole form a wall file writes: the server, "/nodes/", the node, "/qemu/", the number.
        const auto place = proxmox::readFileAddress(url->text);
        if (!place || !place->vmid || place->node.isEmpty() || !url->text.startsWith(u"https://")
            || !url->text.endsWith(u"/nodes/" + place->node + u"/qemu/" + QString::number(*place->vmid))
            || place->host.toString(QUrl::FullyEncoded) != address) {
            fail(reasons, "it is not the address of a Proxmox guest");
            return std::nullopt;
        }
        entry.node = place->node;
        entry.guest = *place->vmid;
    }
    return entry;
}

} // namespace

QString defaultName(const QString& address)
{
    const qsizetype at = address.indexOf(u"://");
    const QString after = at < 0 ? address : address.mid(at + 3);
    return after.left(80);
}

std::vector<DeviceEntry> readDevices(const json::Value& value, QStringList& messages, Problem* problem)
{
    std::vector<DeviceEntry> read;
    if (value.kind != json::Kind::Array) {
        messages << words("The list of devices is not a list");
        return read;
    }
    if (qsizetype(value.items.size()) > mostDevices)
        messages << words("More than %1 devices: the ones after that").arg(mostDevices);
    const qsizetype count = std::min<qsizetype>(value.items.size(), mostDevices);
    CertificateReads certificates;
    QSet<QString> places;
    const auto leaveOut = [&](qsizetype index, const QString& name, const QString& reason, const QString& writer) {
        const QString quoted = quotedName(name);
        messages << (quoted.isEmpty() ? words("Device %1: %2").arg(index + 1).arg(reason)
                                      : words("Device %1 (%2): %3").arg(index + 1).arg(quoted, reason));
        if (problem && problem->section == 0)
            *problem = Problem{1, index, writer, false};
    };
    for (qsizetype i = 0; i < count; ++i) {
        Reasons reasons;
        auto entry = readDevice(value.items[size_t(i)], certificates, reasons, problem != nullptr);
        if (!entry) {
            leaveOut(i, reasons.name, reasons.reading, reasons.writer);
            continue;
        }
        entry->position = i + 1;
        const bool guest = entry->kind == u"proxmox";
        const QString key = guest ? entry->address + u'\n' + QString::number(entry->guest) : entry->address;
        if (places.contains(key)) {
            leaveOut(i, entry->name,
                     guest ? words("the file has that guest twice") : words("the file has that address twice"),
                     words("another device of this wall is at the same address"));
            continue;
        }
        places.insert(key);
        read.push_back(std::move(*entry));
    }
    return read;
}

} // namespace zorv::core::exchange
