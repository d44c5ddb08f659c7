#pragma once

#include "base/result.h"
#include "core/wall/kvm_probe.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace zorv::core {

// The two ways to a typed KVM address and what answered at each: the address as read, asked
// with the full probe, and its other form (plain HTTP beside HTTPS, or the reverse), asked with
// the JetKVM question alone. A JetKVM may answer over plain HTTP only, so the two answers are
// weighed into the one address that is used, or into a refusal telling the user what to type.
struct AddressWays {
    QUrl address;
    bool schemeTyped = false;
    bool portTyped = false; // no scheme was typed, and a port was
    KvmProbe::Found found;
    std::optional<QUrl> other;
    KvmProbe::Found otherFound;
};

using OtherScheme = std::function<std::optional<QUrl>(const QUrl&)>;
using ChosenWay = std::pair<QUrl, KvmProbe::Found>;

// The other way to the typed text read as `address`: the other scheme when one was typed,
// else "http://" and the typed text when it reads to the same host.
std::optional<QUrl> otherWayOf(const QString& typed, const QUrl& address);
AddressWays waysOf(const QString& typed, const QUrl& address, const OtherScheme& otherScheme);
// The address to use and its answer; "plain_only" when only a plain-HTTP JetKVM answered and
// the user must say so. `current` is the record's address when moving, none when adding.
base::Result<ChosenWay> chooseWay(const AddressWays& ways, const std::optional<QUrl>& current);

} // namespace zorv::core
