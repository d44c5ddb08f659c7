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

// Where the chosen answer is no usable KVM: the way asked once more with the full probe, to tell
// what answered there. The other way where it answered HTTP but not as a JetKVM; else, at an
// HTTPS address whose port answered the handshake in the clear, that port over plain HTTP; else,
// typed http:// where a connection came about, the same port over HTTPS. None where nothing more
// is asked; its answer replaces the other way's, and the way is chosen again, so that plain HTTP
// is offered only where a KVM answered that way.
std::optional<QUrl> secondWayOf(const AddressWays& ways, const KvmProbe::Found& chosen);
// The plain-HTTP address that a "plain_only" refusal tells the user to type.
std::optional<QUrl> plainAddressFromRefusal(const base::Error& error);

} // namespace zorv::core
