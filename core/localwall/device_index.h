#pragma once

#include "core/rules/kvm_address.h"
#include "core/store/own_kvm.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zorv::core {

// KVM records held for telling whether another is already among them: at the same place, or
// the same device under another address (the same certificate, the number it gives for itself,
// or a Proxmox guest's machine number). Each record is entered under a label that messages show.
class DeviceIndex {
public:
    // countsTwins: this PC's records, where a twin's certificate counts as well; not set for
    // the devices of one file.
    explicit DeviceIndex(bool countsTwins = false);

    // An index of this PC's records, each under its kvmLabel, in list order.
    static DeviceIndex of(const QList<OwnKvm>& records);

    void add(const OwnKvm& record, const QString& label);
    std::optional<QString> atPlace(const OwnKvm& record) const;

    struct Same {
        QString label;
        bool byNumber = false; // the same number it gives for itself
        bool says = false;     // one certificate where two VNC servers may share one
    };
    std::optional<Same> sameDevice(const OwnKvm& record) const;

    // A record kept beside its twin: a PiKVM, JetKVM or VNC server the user keeps twice.
    static bool isTwin(const OwnKvm& record);

private:
    QHash<QString, QList<std::pair<KvmPlace, QString>>> places;
    QHash<QByteArray, QString> kvmCertificates;
    QHash<QByteArray, QString> vncCertificates;
    QHash<QByteArray, QString> otherCertificates;
    QHash<QString, QString> numbers;
    QHash<QString, QString> machines;
    bool countsTwins = false;
};

// Why an entry of a file cannot be taken: its code, the reason as a lower-case clause that
// follows "It cannot be taken: ", and whether it rests on what the file says of the device.
struct Refusal {
    QString code;
    QString message;
    bool saysSame = false;
};

// "%1 at %2": the name as a sentence quotes it, and the address; the address alone when the
// name cannot be quoted.
QString kvmLabel(const QString& name, const QString& address);

// Why a record cannot join this PC's wall, whose index is given: at the place of a KVM there,
// or the same device as one; nothing when it can.
std::optional<Refusal> onTheWall(const DeviceIndex& wall, const OwnKvm& record);

} // namespace zorv::core
