#include "core/wall/board_holds.h"

#include "base/error.h"

#include <QElapsedTimer>

#include <algorithm>

namespace zorv::core {
namespace {

constexpr std::int64_t beginGuard = 300000;  // a begun press keeps others off at most this long
constexpr std::int64_t guardStep = 1000;     // ... and never more than this at a time
constexpr std::int64_t unansweredIdle = 600000;

QString addressText(const BoardHolds::Key& key)
{
    return QStringLiteral("a ") + key.address.toString(QUrl::FullyEncoded);
}

std::optional<QString> certificateText(const BoardHolds::Key& key)
{
    if (key.certificate.isEmpty())
        return std::nullopt;
    return QStringLiteral("c ") + QString::fromLatin1(key.certificate.toHex());
}

// The address's hold taken into the certificate's: the later wait wins, and of the Fingerbot
// facts whichever was heard later.
void mergeInto(BoardHolds::Hold& kept, const BoardHolds::Hold& other)
{
    if (kept.until < other.until) {
        kept.until = other.until;
        kept.unclear = other.unclear;
        kept.heldBy = other.heldBy;
    }
    kept.press = std::max(kept.press, other.press);
    kept.guardUntil = std::max(kept.guardUntil, other.guardUntil);
    BoardHolds::FingerbotFacts& facts = kept.facts;
    const BoardHolds::FingerbotFacts& theirs = other.facts;
    if (theirs.pairedHeardAt > facts.pairedHeardAt) {
        facts.paired = theirs.paired;
        facts.pairedHeardAt = theirs.pairedHeardAt;
    }
    if (theirs.batteryAskedAt > facts.batteryAskedAt) {
        facts.battery = theirs.battery;
        facts.batteryDue = theirs.batteryDue;
        facts.batteryAskedAt = theirs.batteryAskedAt;
    }
    facts.unansweredAt = std::max(facts.unansweredAt, theirs.unansweredAt);
    facts.batteryBusyUntil = std::max(facts.batteryBusyUntil, theirs.batteryBusyUntil);
}

bool isIdle(const BoardHolds::Hold& hold, std::int64_t at)
{
    const BoardHolds::FingerbotFacts& facts = hold.facts;
    return hold.until <= at && hold.press == 0 && !facts.paired && !facts.battery && facts.batteryDue <= at
           && facts.batteryBusyUntil <= at && at - facts.unansweredAt >= unansweredIdle;
}

} // namespace

BoardHolds& BoardHolds::processWide()
{
    static BoardHolds holds;
    return holds;
}

std::int64_t BoardHolds::now() const
{
    if (clock)
        return clock();
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

std::shared_ptr<BoardHolds::Hold> BoardHolds::find(const Key& key) const
{
    std::shared_ptr<Hold> byCertificate;
    if (const std::optional<QString> text = certificateText(key))
        byCertificate = table.value(*text);
    std::shared_ptr<Hold> byAddress = table.value(addressText(key));
    if (byCertificate && byAddress && byCertificate != byAddress)
        return byAddress->until > byCertificate->until ? byAddress : byCertificate;
    return byCertificate ? byCertificate : byAddress;
}

std::shared_ptr<BoardHolds::Hold> BoardHolds::entry(const Key& key)
{
    const std::optional<QString> certificate = certificateText(key);
    const QString address = addressText(key);
    std::shared_ptr<Hold> byCertificate = certificate ? table.value(*certificate) : nullptr;
    std::shared_ptr<Hold> byAddress = table.value(address);
    std::shared_ptr<Hold> kept;
    if (!byCertificate && !byAddress) {
        if (table.size() >= limit)
            dropIdle(now());
        kept = std::make_shared<Hold>();
    } else if (!byCertificate) {
        kept = byAddress;
    } else {
        kept = byCertificate;
        if (byAddress && byAddress != byCertificate) {
            mergeInto(*kept, *byAddress);
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (it.value() == byAddress)
                    it.value() = kept;
            }
        }
    }
    if (certificate)
        table.insert(*certificate, kept);
    table.insert(address, kept);
    return kept;
}

std::int64_t BoardHolds::left(const Key& key) const
{
    const std::shared_ptr<Hold> hold = find(key);
    if (!hold)
        return 0;
    const std::int64_t at = now();
    if (at < hold->until)
        return hold->until - at;
    if (hold->press != 0 && at < hold->guardUntil)
        return std::min(hold->guardUntil - at, guardStep);
    return 0;
}

BoardHolds::Presser BoardHolds::whoHolds(const Key& key) const
{
    const std::shared_ptr<Hold> hold = find(key);
    if (!hold || left(key) < 1)
        return Presser::powerBoard;
    return hold->press != 0 ? hold->pressBy : hold->heldBy;
}

bool BoardHolds::underWay(const Key& key) const
{
    const std::shared_ptr<Hold> hold = find(key);
    return hold && hold->press != 0 && left(key) > 0;
}

bool BoardHolds::isUnclear(const Key& key) const
{
    const std::shared_ptr<Hold> hold = find(key);
    return hold && left(key) >= 1 && hold->unclear;
}

bool BoardHolds::isCurrent(const Key& key, std::uint64_t press) const
{
    const std::shared_ptr<Hold> hold = find(key);
    return hold && press != 0 && press == hold->press;
}

void BoardHolds::beginOn(Hold& hold, Presser presser)
{
    if (hold.press == 0) {
        hold.untilBefore = hold.until;
        hold.unclearBefore = hold.unclear;
    }
    hold.press = ++lastPress;
    hold.pressBy = presser;
    hold.unclear = true;
}

std::uint64_t BoardHolds::beginPress(const Key& key, Presser presser)
{
    Hold& hold = *entry(key);
    beginOn(hold, presser);
    hold.guardUntil = now() + beginGuard;
    return hold.press;
}

std::uint64_t BoardHolds::pressSent(const Key& key, std::int64_t length, Presser presser)
{
    Hold& hold = *entry(key);
    beginOn(hold, presser);
    const std::int64_t at = now();
    hold.until = std::max(hold.until, at + length);
    hold.guardUntil = at + 2 * length;
    return hold.press;
}

void BoardHolds::pressDone(const Key& key, std::uint64_t press, std::int64_t time, Presser presser)
{
    Hold& hold = *entry(key);
    const std::int64_t end = now() + time;
    if (press != 0 && press == hold.press) {
        hold.press = 0;
        if (end < hold.untilBefore) {
            hold.unclear = hold.unclearBefore;
        } else {
            hold.unclear = false;
            hold.heldBy = hold.pressBy;
        }
        hold.until = std::max(hold.untilBefore, end);
    } else if (hold.until < end) {
        hold.until = end;
        hold.unclear = false;
        hold.heldBy = presser;
    }
}

void BoardHolds::pressUnclear(const Key& key, std::int64_t time, Presser presser)
{
    Hold& hold = *entry(key);
    const std::int64_t end = now() + time;
    hold.press = 0;
    if (end >= hold.until)
        hold.heldBy = presser;
    hold.until = std::max(hold.until, end);
    hold.unclear = true;
}

void BoardHolds::release(const Key& key, std::uint64_t press)
{
    const std::shared_ptr<Hold> hold = find(key);
    if (!hold || press == 0 || press != hold->press)
        return;
    hold->press = 0;
    hold->until = hold->untilBefore;
    hold->unclear = hold->unclearBefore;
}

BoardHolds::FingerbotFacts BoardHolds::facts(const Key& key) const
{
    const std::shared_ptr<Hold> hold = find(key);
    return hold ? hold->facts : FingerbotFacts{};
}

void BoardHolds::setFacts(const Key& key, const FingerbotFacts& facts)
{
    entry(key)->facts = facts;
}

void BoardHolds::dropIdle(std::int64_t at)
{
    table.removeIf([at](const auto& it) { return isIdle(*it.value(), at); });
}

std::int64_t holdSeconds(std::int64_t ms)
{
    return ms / 1000 + 1;
}

base::Error boardHoldRefusal(std::int64_t ms, bool unclear, BoardHolds::Presser heldBy)
{
    const bool byFingerbot = heldBy == BoardHolds::Presser::fingerbot;
    const char* text = byFingerbot
        ? (unclear ? "Its Fingerbot may still be pressing the power button: its last press got no clear answer. "
                     "Try again in %1 seconds."
                   : "Its Fingerbot is still holding the power button it was told to press. Try again in %1 seconds.")
        : (unclear ? "Its power board may still be pressing a button: its last press got no clear answer. Look at "
                     "the machine; try again in %1 seconds."
                   : "Its power board is still holding a button it was told to press. Try again in %1 seconds.");
    return base::Error(QStringLiteral("busy"), QString::fromLatin1(text).arg(holdSeconds(ms)));
}

} // namespace zorv::core
