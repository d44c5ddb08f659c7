#pragma once

#include "base/error.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/wall/wall_records.h"

#include <QString>

#include <optional>
#include <utility>

// What a guest's card shows, made from what Proxmox says of it. Pure functions.
namespace zorv::core::proxmox {

// The card of a guest whose status was read: its run state, "VM <vmid> on <node>", the Proxmox
// version, its virtual processors and memory. A stopped guest refuses a reset and a hold of its
// power button, so that no menu offers them.
Status statusOf(const GuestState& state, qint64 vmid, const QString& node, const QString& version);
// Why a stopped guest takes no reset.
base::Error nothingToReset();
// Why a stopped guest takes no hold of its power button (a stop).
base::Error nothingToStop();
// The card of a guest that could not be looked at.
Status failedStatus(const base::Error& error);

// Whether a look's failure tells nothing about the guest: its request was never sent (the host
// was busy with the program's other requests, or closed the connection it was to go on), or the
// answer was another's (not taken).
bool toldNothing(const base::Error& error);
// How long the status last read stands in for looks that told nothing (a minute): after it,
// the guest's state is not known.
constexpr qint64 keptFor = 60000;
// Why the card of a guest shows what it last read rather than what is so now: the failure
// that left the last look telling nothing (`why`), and whether the host answered the guest's
// status all the same, only the check of which virtual machine has its number telling nothing
// (`answered`: the status read is that answer, its identity unchecked). A failure alone is a look
// that told nothing.
struct Standing {
    Standing(base::Error why, bool answered = false) : why(std::move(why)), answered(answered) {}
    base::Error why;
    bool answered = false;
};
// What the card of a guest shows while its looks tell nothing: the status last read (`read`,
// none before one), `age` milliseconds ago, kept as it was with its age and the words why for
// less than keptFor; after that a problem, its state not known, with the age of what was last
// read (a refused answer: the problem of it); before any was read, still connecting (a refused
// answer: its problem).
Status standingIn(const Standing& standing, const std::optional<Status>& read, qint64 age);
// What a live picture asked for after its guest's driver was let go answers: the machine is
// no longer on the wall (not that the guest is stopped, which nobody has seen).
base::Error goneFromWall();

} // namespace zorv::core::proxmox
