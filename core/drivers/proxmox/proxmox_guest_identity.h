#pragma once

#include "base/error.h"

#include <QString>

#include <optional>

namespace zorv::core::proxmox {

// Which virtual machine answers to a guest's number: the guest is known by the machine id its
// settings give (its SMBIOS UUID's), and another virtual machine that got its number is held
// off with an "another_machine" failure until the guest answers to the number again.
class GuestIdentity {
public:
    // What one check found; the driver ends the live pictures, the console and its pictures
    // whenever `failure` is set, and looks at the guest at once when `lookNow` is.
    struct Seen {
        std::optional<base::Error> failure;
        bool taken = false;   // the machine id read is the guest's from now on (it had none)
        bool lookNow = false; // a failure arose or changed its words, or one ended
    };

    // The machine id the KVM record keeps for the guest, possibly empty.
    explicit GuestIdentity(QString machine) : kept(std::move(machine)) {}

    // The check of the machine id just read from the guest's settings (possibly empty), at the
    // driver clock's `now`.
    Seen saw(const QString& machineRead, qint64 now);

    QString machine() const { return kept; }
    std::optional<base::Error> failure() const { return held; }
    std::optional<qint64> lastCheck() const { return checkedAt; }
    int generation() const { return checks; }

private:
    Seen keptAway(base::Error failure);

    QString kept;
    std::optional<base::Error> held;
    std::optional<qint64> checkedAt;
    int checks = 0;
};

} // namespace zorv::core::proxmox
