// fuzz-max-len: 16384
// A wall file's content laid out against this PC's wall as the import box shows it, with the
// content made straight from the bytes rather than read from a file, so that every entry the
// file reader would have left out reaches the lay-out's own refusals. One entry a line, its
// fields split by "|":
//   D kind|address|name|user|password|group|tls|fingerprint hex|certificate|ident|machine|both|node|guest
//   W (a KVM on the wall) and K (one kept by another version): kind|address|certificate hex|number|machine|node|vmid|both
//   A name|text?|keys|text|enter?|danger?        S interval|update check        F KVMs more on the wall
// Whatever comes, every entry is laid out once, with a verdict, and an entry can be taken
// exactly when what is kept to be taken holds it.
#include "core/localwall/wall_exchange.h"
#include "core/wallfile/wall_file.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace zorv::core;
using zorv::fuzz::check;

namespace {

QString field(const QList<QByteArray>& fields, qsizetype at)
{
    return at < fields.size() ? QString::fromUtf8(fields.at(at)) : QString();
}

bool yes(const QList<QByteArray>& fields, qsizetype at)
{
    return at < fields.size() && fields.at(at) == "1";
}

qint64 number(const QList<QByteArray>& fields, qsizetype at)
{
    return at < fields.size() ? fields.at(at).left(18).toLongLong() : 0;
}

OwnKvm kvmOf(const QList<QByteArray>& fields)
{
    OwnKvm kvm;
    kvm.kind = field(fields, 0);
    kvm.address = field(fields, 1);
    kvm.certificate = QByteArray::fromHex(fields.value(2));
    kvm.known_by_certificate = !kvm.certificate.isEmpty();
    kvm.number = field(fields, 3);
    kvm.machine = field(fields, 4);
    kvm.node = field(fields, 5);
    kvm.vmid = number(fields, 6);
    kvm.kept_beside_twin = yes(fields, 7);
    return kvm;
}

exchange::DeviceEntry deviceOf(const QList<QByteArray>& fields, std::int64_t position)
{
    exchange::DeviceEntry device;
    device.kind = field(fields, 0);
    device.address = field(fields, 1);
    device.name = field(fields, 2);
    device.username = field(fields, 3);
    device.password = field(fields, 4);
    device.group = field(fields, 5);
    device.tls = field(fields, 6);
    device.fingerprint = QByteArray::fromHex(fields.value(7));
    device.certificatePem = field(fields, 8);
    device.ident = field(fields, 9);
    device.machine = field(fields, 10);
    device.keepBoth = yes(fields, 11);
    device.node = field(fields, 12);
    device.guest = number(fields, 13);
    device.position = position;
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    exchange::Content content;
    WallExchange::WallNow now;
    QSet<QString> actionNames;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.mid(1).split('|');
        switch (line.at(0)) {
        case 'D':
            if (!content.devices)
                content.devices.emplace();
            content.devices->push_back(deviceOf(fields, std::int64_t(content.devices->size()) + 1));
            break;
        case 'W':
            now.kvms.append(kvmOf(fields));
            break;
        case 'K':
            now.keptFromOtherVersions.append(kvmOf(fields));
            break;
        case 'F':
            for (qint64 i = std::clamp<qint64>(number(fields, 0), 0, 2000); i > 0 && now.kvms.size() < 2000; --i) {
                OwnKvm kvm;
                kvm.address = QStringLiteral("https://10.9.%1.%2").arg(now.kvms.size() / 250).arg(now.kvms.size() % 250 + 1);
                now.kvms.append(kvm);
            }
            break;
        case 'A': {
            if (!content.actions)
                content.actions.emplace();
            exchange::ActionEntry action;
            action.name = field(fields, 0);
            action.isText = yes(fields, 1);
            action.keys = field(fields, 2);
            action.text = field(fields, 3);
            action.enter = yes(fields, 4);
            action.danger = yes(fields, 5);
            content.actions->push_back(action);
            break;
        }
        case 'N':
            actionNames.insert(field(fields, 0));
            now.savedActions = int(std::clamp<qint64>(number(fields, 1), 0, 1000));
            break;
        case 'S': {
            exchange::WallSettings settings;
            if (!fields.value(0).isEmpty())
                settings.interval = fields.value(0).toDouble();
            if (!fields.value(1).isEmpty())
                settings.update_check = fields.value(1) == "1";
            content.wall = settings;
            break;
        }
        default:
            break;
        }
    }
    now.hasActionName = [&actionNames](const QString& name) { return actionNames.contains(name); };

    const auto [laidOut, kept] = WallExchange::judge(content, now);
    const qsizetype devices = content.devices ? qsizetype(content.devices->size()) : 0;
    check(laidOut.id != 0 && kept.id == laidOut.id && laidOut.devices.size() == devices);
    QSet<std::int64_t> places;
    std::size_t takeable = 0;
    for (const QList<WallExchange::Entry>* list : {&laidOut.devices, &laidOut.others}) {
        for (const WallExchange::Entry& entry : *list) {
            check(!places.contains(entry.place) && !entry.verdict.isEmpty());
            places.insert(entry.place);
            check(entry.canBeTaken != kept.refusals.contains(entry.place));
            check(entry.canBeTaken || entry.kind != 0 || !entry.code.isEmpty());
            takeable += entry.canBeTaken && entry.kind != 2 ? 1 : 0;
        }
    }
    check(takeable == kept.devices.size() + kept.actions.size());
    // A wall of this PC never grows past 2000 KVMs.
    check(kept.devices.empty()
          || kept.devices.size() + std::size_t(now.kvms.size() + now.keptFromOtherVersions.size()) <= 2000);
    for (const WallExchange::KvmToTake& take : kept.devices)
        check(!take.record.address.isEmpty() && take.record.address.size() <= 2048);
    return 0;
}
