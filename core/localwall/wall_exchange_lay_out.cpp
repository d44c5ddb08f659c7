#include "core/localwall/wall_exchange.h"

#include "core/actions/own_action.h"
#include "core/records/own_actions.h"
#include "core/rules/names.h"
#include "core/rules/vnc_address.h"
#include "core/wallfile/link_checks.h"

#include <QHostAddress>
#include <QSet>

#include <atomic>

namespace zorv::core {

namespace {

std::uint64_t nextId()
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1) + 1;
}

base::WipedBytes unitsOf(const QString& text)
{
    return base::WipedBytes::copyOf(
        QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))));
}

QString cannot(const QString& reason)
{
    return QStringLiteral("It cannot be taken: %1").arg(reason);
}

void refuse(WallExchange::Entry& entry, const QString& code, const QString& reason, bool saysSame = false)
{
    entry.canBeTaken = false;
    entry.code = code;
    entry.saysSame = saysSame;
    entry.verdict = cannot(reason);
}

QString takenAs(const QString& kind)
{
    if (kind == u"jetkvm")
        return QStringLiteral("It can be taken, as a JetKVM.");
    if (kind == u"redfish")
        return QStringLiteral("It can be taken, as a server's management controller (BMC).");
    if (kind == u"vnc")
        return QStringLiteral("It can be taken, as a VNC server.");
    if (kind == u"proxmox")
        return QStringLiteral("It can be taken, as a virtual machine on Proxmox VE.");
    return QStringLiteral("It can be taken, as a KVM that runs kvmd (PiKVM, GL.iNet Comet).");
}

// The normal form of a file's address and whether the file writes it so.
struct Judged {
    std::optional<exchange::ConsoleLink> link;
    bool kept = false;
};

Judged judgeAddress(const QString& address)
{
    Judged judged;
    const bool vnc = vnc::isAddress(address);
    QString link = address;
    if (vnc) {
        const vnc::HostAndPort where = vnc::hostAndPort(address);
        const QString host = where.host.contains(u':') ? u'[' + where.host + u']' : where.host;
        link = QStringLiteral("https://%1:%2").arg(host).arg(where.port);
    }
    judged.link = exchange::consoleLink(link);
    if (!judged.link)
        return judged;
    if (vnc) {
        const base::Result<QString> read = vnc::parseAddress(address);
        judged.kept = read && read.value() == address;
    } else {
        judged.kept = judged.link->link == address;
    }
    return judged;
}

// The notes on how the device is spoken to; sets what they tell of the entry and the record.
QString transportNote(const exchange::DeviceEntry& device, WallExchange::Entry& entry, OwnKvm& record)
{
    const QString& address = device.address;
    if (address.startsWith(u"vnc://")) {
        entry.inTheClear = true;
        return QStringLiteral("It is a VNC server spoken to in the clear: everything that is seen and typed there goes "
                              "unencrypted, and nothing shows who answers at that address.");
    }
    if (!address.startsWith(u"https://") && !address.startsWith(u"vncs://")) {
        entry.inTheClear = true;
        return QStringLiteral("It is spoken to over plain HTTP: its password goes in the clear, and so does everything "
                              "that is seen and typed there. Nothing shows who answers at that address.");
    }
    const bool named = device.fingerprint.size() == 32 && !device.certificatePem.isEmpty();
    if (device.tls == u"pinned" && named) {
        entry.trust = 1;
        entry.fingerprint = QString::fromLatin1(device.fingerprint.toHex(':').toUpper());
        record.known_by_certificate = true;
        record.certificate = device.fingerprint;
        return QStringLiteral("The file names its certificate. It will be known by that certificate and by no other.");
    }
    // A file's word that a certificate is not checked, or the lack of one, is never taken:
    // the device is known on the system's word and its own certificate goes through review.
    entry.trust = 2;
    if (device.tls == u"system") {
        return QStringLiteral("The file says that the system vouches for its certificate. It will be known by the "
                              "system's word: by a certificate that the system trusts for its name, whichever that "
                              "is.");
    }
    entry.certificateToReview = true;
    const QString first = device.tls == u"insecure"
        ? QStringLiteral("The file says that its certificate is not checked.")
        : QStringLiteral("The file names no certificate for it: a Zorv server would know it by the first certificate "
                         "it shows.");
    if (address.startsWith(u"vncs://")) {
        return QStringLiteral("%1 This program does not take the first certificate a device from a file shows. It will "
                              "be known by the system's word. A VNC server's own certificate does not have that: then "
                              "its tile says that its certificate is not trusted, and nothing is sent to it before "
                              "somebody has looked at that certificate and trusted it. Where the system does trust the "
                              "certificate it shows, it is signed in to on the system's word, with nobody having "
                              "looked at that certificate.").arg(first);
    }
    return QStringLiteral("%1 This program does not take the first certificate a device from a file shows. It will be "
                          "known by the system's word. A KVM's own certificate does not have that: then its tile says "
                          "that its certificate is not trusted, and nothing is sent to it before somebody has looked "
                          "at that certificate and trusted it. Where the system does trust the certificate it shows, "
                          "it is asked what it is and signed in to on the system's word, with nobody having looked at "
                          "that certificate.").arg(first);
}

QString passwordNote(const exchange::DeviceEntry& device, bool vnc)
{
    if (!device.password.isEmpty()) {
        return vnc ? QStringLiteral("The file has its password. It is kept in the system's secret store, for this "
                                    "address and for what the VNC server is known by.")
                   : QStringLiteral("The file has its password. It is kept in the system's secret store, for this "
                                    "address and for what the KVM is known by.");
    }
    if (device.kind == u"jetkvm") {
        return QStringLiteral("The file has no password for it. It is taken without one: fine for a JetKVM that runs "
                              "without one, and where it asks for one, it is typed on this PC.");
    }
    return QStringLiteral("The file has no password for it. It is taken without one, and its password is to be typed "
                          "on this PC.");
}

struct Devices {
    const WallExchange::WallNow& now;
    DeviceIndex wall = DeviceIndex::of(now.kvms);
    DeviceIndex keptElsewhere = DeviceIndex::of(now.keptFromOtherVersions);
    DeviceIndex file{false};
    int takeable = 0;

    WallExchange::Entry layOut(const exchange::DeviceEntry& device, WallExchange::Kept& kept);
};

WallExchange::Entry Devices::layOut(const exchange::DeviceEntry& device, WallExchange::Kept& kept)
{
    WallExchange::Entry entry;
    entry.kind = 0;
    entry.place = device.position;
    entry.hasPassword = !device.password.isEmpty();
    entry.preTicked = true;

    const Judged judged = judgeAddress(device.address);
    const QString fileName = device.name == exchange::defaultName(device.address) ? QString() : device.name;
    const base::Result<QString> name = checkedName(fileName);
    const base::Result<QString> user = checkedUser(device.username);
    const base::Result<QString> group = checkedGroup(device.group);
    const std::optional<base::Error> password = checkedPassword(device.password);

    OwnKvm record;
    record.name = name ? name.value() : QString();
    record.user = user ? user.value() : QString();
    record.group = group ? group.value() : QString();
    record.address = device.address;
    record.kind = device.kind;
    record.asked = true;
    record.number = device.ident;
    record.kept_beside_twin = device.keepBoth;
    record.machine = device.machine;
    record.node = device.node;
    record.vmid = device.guest;

    const bool vnc = vnc::isAddress(device.address);
    QStringList addressNotes;
    QString transport;
    if (judged.kept) {
        entry.address = vnc ? device.address : judged.link->link;
        entry.title = kvmLabel(name ? name.value() : fileName, entry.address);
        QString host = judged.link->host;
        const bool bracketed = host.startsWith(u'[');
        if (bracketed)
            host = host.mid(1, host.size() - 2);
        if (judged.link->thisPc) {
            entry.addressKind = 1;
            addressNotes.append(QStringLiteral("Its address is this PC itself: whatever listens there on this PC would "
                                               "be taken for this KVM."));
        } else if (QHostAddress ip; ip.setAddress(host) && ip.isLinkLocal()) {
            entry.addressKind = 2;
            addressNotes.append(QStringLiteral("Its address is of the kind that no router passes on (169.254.x.x, "
                                               "fe80::): it means whatever has that number on the network this PC is "
                                               "plugged into."));
        }
        if (!bracketed) {
            for (const QStringView label : QStringView(host).split(u'.')) {
                if (label.startsWith(u"xn--", Qt::CaseInsensitive)) {
                    entry.xnName = true;
                    break;
                }
            }
            if (entry.xnName) {
                addressNotes.append(QStringLiteral("Its address is a name in its xn-- form, which stands for letters "
                                                   "beyond the twenty-six. Such a name can read as another name does: "
                                                   "compare the address sign for sign."));
            }
        }
        transport = transportNote(device, entry, record);
    }
    const QString passwordLine = passwordNote(device, vnc);

    std::optional<base::Error> badField;
    if (!name)
        badField = name.error();
    else if (!user)
        badField = user.error();
    else if (!group)
        badField = group.error();
    else if (password)
        badField = password;

    if (!isKnownKind(device.kind)) {
        refuse(entry, QStringLiteral("not_yet"), QStringLiteral("it is of a family of devices that this program does not know."));
    } else if (!judged.kept) {
        refuse(entry, QStringLiteral("invalid"), QStringLiteral("its address is not one this program can show as it would be kept."));
    } else if (badField) {
        refuse(entry, QStringLiteral("invalid"),
            QStringLiteral("this PC's wall does not keep what the file has for it (%1).").arg(badField->messageText()));
    } else if (const std::optional<Refusal> onWall = onTheWall(wall, record)) {
        refuse(entry, onWall->code, onWall->message, onWall->saysSame);
    } else if (keptElsewhere.atPlace(record)) {
        refuse(entry, QStringLiteral("duplicate"),
            QStringLiteral("a KVM that another version of Zorv added is kept at its address. This version does not "
                           "show it, and puts no other there."));
    } else if (const std::optional<QString> before = file.atPlace(record)) {
        refuse(entry, QStringLiteral("duplicate"),
            QStringLiteral("device %1 of this file is at the same address and stands before it.").arg(*before));
    } else if (const std::optional<DeviceIndex::Same> same = file.sameDevice(record)) {
        QString reason;
        if (same->says) {
            reason = QStringLiteral("it says it is the same device as device %1 of this file, which stands before it: "
                                    "the file names one certificate for both. Where they are two VNC servers behind "
                                    "one certificate, the file of a wall that keeps both says so.");
        } else if (same->byNumber) {
            reason = QStringLiteral("it says it is the same device as device %1 of this file, which stands before it: "
                                    "the file names one number for both.");
        } else {
            reason = QStringLiteral("it is the same device as device %1 of this file, which stands before it: the file "
                                    "names one certificate for both.");
        }
        refuse(entry, QStringLiteral("same_device"), reason.arg(same->label), same->byNumber || same->says);
    } else if (now.kvms.size() + now.keptFromOtherVersions.size() + takeable >= 2000) {
        refuse(entry, QStringLiteral("too_many"), QStringLiteral("this PC's wall is full."));
    } else {
        entry.canBeTaken = true;
        entry.verdict = takenAs(device.kind);
        file.add(record, QString::number(entry.place));
        ++takeable;
    }
    entry.notes = addressNotes;
    if (entry.canBeTaken) {
        entry.notes.append(transport);
        entry.notes.append(passwordLine);
        WallExchange::KvmToTake take;
        take.place = entry.place;
        take.password = unitsOf(device.password);
        take.certificatePem = record.known_by_certificate ? device.certificatePem : QString();
        take.record = std::move(record);
        kept.devices.push_back(std::move(take));
    } else {
        kept.refusals.insert(entry.place, {entry.code, entry.verdict});
    }
    return entry;
}

} // namespace

std::pair<WallExchange::LaidOut, WallExchange::Kept> WallExchange::judge(const exchange::Content& content,
    const WallNow& now)
{
    LaidOut laidOut;
    Kept kept;
    laidOut.id = nextId();
    kept.id = laidOut.id;

    Devices devices{now};
    if (content.devices) {
        for (const exchange::DeviceEntry& device : *content.devices)
            laidOut.devices.append(devices.layOut(device, kept));
    }
    laidOut.notes = content.messages;
    if (!content.devices)
        laidOut.notes.append(QStringLiteral("This file holds no devices."));

    if (content.actions) {
        QSet<QString> names;
        int takeable = 0;
        std::int64_t place = firstActionPlace;
        for (const exchange::ActionEntry& action : *content.actions) {
            Entry entry;
            entry.kind = 1;
            entry.place = place++;
            entry.title = QStringLiteral("Saved action: %1").arg(quotedName(action.name));
            entry.preTicked = true;
            const bool fine = OwnActions::checkName(action.name).ok()
                && (action.isText ? !action.text.isEmpty() && isTypableText(action.text)
                                  : isValidKeysAction(action.keys) && unknownKeyIn(action.keys).isEmpty());
            const QString folded = OwnActions::foldedName(action.name);
            if (!fine) {
                refuse(entry, QStringLiteral("invalid"), QStringLiteral("its name, keys or text cannot be kept on this PC."));
            } else if ((now.hasActionName && now.hasActionName(action.name)) || names.contains(folded)) {
                refuse(entry, QStringLiteral("duplicate"),
                    QStringLiteral("a saved action of this name is already here or earlier in the file."));
            } else if (takeable + now.savedActions >= 500) {
                refuse(entry, QStringLiteral("too_many"), QStringLiteral("the saved-action list is full."));
            } else {
                entry.canBeTaken = true;
                entry.hasText = action.isText;
                entry.verdict = action.isText
                    ? QStringLiteral("Types saved text. Open Details and Show text to review it.")
                    : QStringLiteral("Presses keys: %1").arg(action.keys);
                entry.notes.append(action.danger ? QStringLiteral("Asks before running.")
                                                 : QStringLiteral("Does not ask before running."));
                if (action.isText) {
                    entry.notes.append(action.enter ? QStringLiteral("Presses Enter after the text.")
                                                    : QStringLiteral("Does not press Enter after the text."));
                }
                ActionToTake take;
                take.place = entry.place;
                take.name = action.name;
                take.isText = action.isText;
                take.keys = action.keys;
                take.enter = action.enter;
                take.danger = action.danger;
                take.text = unitsOf(action.isText ? action.text : QString());
                kept.actions.push_back(std::move(take));
                names.insert(folded);
                ++takeable;
            }
            if (!entry.canBeTaken)
                kept.refusals.insert(entry.place, {entry.code, entry.verdict});
            laidOut.others.append(entry);
        }
    }

    if (content.wall) {
        Entry entry;
        entry.kind = 2;
        entry.place = settingsPlace;
        entry.title = QStringLiteral("Wall settings");
        entry.preTicked = false;
        entry.verdict = QStringLiteral("Replaces the selected shared settings on this PC. Left unchecked to keep your "
                                       "settings.");
        const exchange::WallSettings& settings = *content.wall;
        if (settings.interval)
            entry.notes.append(QStringLiteral("Picture interval: %1 seconds.").arg(*settings.interval, 0, 'g', -1));
        if (settings.update_check) {
            entry.notes.append(*settings.update_check
                    ? QStringLiteral("Automatic update checks: on. Installation remains your choice.")
                    : QStringLiteral("Automatic update checks: off."));
        }
        if (settings.interval || settings.update_check) {
            entry.canBeTaken = true;
            kept.settings = settings;
        } else {
            entry.verdict = QStringLiteral("This section contains no supported settings.");
            kept.refusals.insert(entry.place, {QStringLiteral("invalid"), entry.verdict});
        }
        laidOut.others.append(entry);
    }

    if (content.alerts) {
        laidOut.notes.append(QStringLiteral("Server alert settings are not supported on this PC. They stay in the file; "
                                            "the desktop's notifications are unchanged."));
    }
    if (!content.sealed && exchange::holdsSecrets(content))
        laidOut.notes.append(QStringLiteral("This file contains secrets without a passphrase. Keep it somewhere private."));
    return {std::move(laidOut), std::move(kept)};
}

} // namespace zorv::core
