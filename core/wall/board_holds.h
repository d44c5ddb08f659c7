#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// For each KVM, whether one of its power buttons is being pressed or may still be held, by its
// power board or by its Fingerbot, and what is known of that Fingerbot. One record serves the
// whole process, so every device object of a KVM sees the same holds, also after the one that
// pressed is gone. A KVM is found by its address and, apart from it, by the digest of its pinned
// certificate: one KVM reached under two addresses has one hold.
//
// A press calls `beginPress` once its checks passed, `pressSent` when its request is handed to
// the asker, then exactly one of `pressDone` (it pressed), `pressUnclear` (nobody knows) and
// `release` (it did not happen).
//
// GUI thread only; there is no lock.
class BoardHolds {
public:
    // Who presses.
    enum class Presser : std::uint8_t { powerBoard = 0, fingerbot = 1 };

    // What names a KVM: its address, and the SHA-256 digest of its pinned certificate when it is
    // known by its certificate (empty otherwise).
    struct Key {
        QUrl address;
        QByteArray certificate;
    };

    // A time so far back that a time less it cannot overflow.
    static constexpr std::int64_t longAgo = -(std::int64_t(1) << 61);

    // What is known of a KVM's Fingerbot; the Fingerbot presses read and write it whole. Times
    // are on this record's clock.
    struct FingerbotFacts {
        std::optional<bool> paired;            // whether one is paired, as the KVM last said
        std::int64_t pairedHeardAt = longAgo;  // when it last said so
        std::int64_t unansweredAt = longAgo;   // when it was last asked and did not say
        std::optional<std::int32_t> battery;   // the last reading, percent
        std::int64_t batteryDue = 0;           // the battery is not asked before this
        std::int64_t batteryAskedAt = longAgo; // when the battery was last asked
        std::int64_t batteryBusyUntil = 0;     // a battery question holds the Fingerbot until then

        friend bool operator==(const FingerbotFacts&, const FingerbotFacts&) = default;
    };

    // One KVM's hold; one Hold may stand under both of its key texts.
    struct Hold {
        std::int64_t until = 0;        // a new press waits until this time
        bool unclear = false;          // that wait comes from a press whose outcome is not known
        std::uint64_t press = 0;       // the press under way; 0 when none
        std::int64_t guardUntil = 0;   // while a press is under way, waits also until this, a second at a time
        std::int64_t untilBefore = 0;  // `until` when the press under way began
        bool unclearBefore = false;    // `unclear` when the press under way began
        Presser heldBy = Presser::powerBoard; // whose press set `until`
        Presser pressBy = Presser::powerBoard; // whose press is under way
        FingerbotFacts facts;
    };

    // Idle holds are dropped before a new one is made once the table holds this many entries.
    std::int64_t limit = 4096;
    // The time in milliseconds; when empty, a process-wide elapsed timer.
    std::function<std::int64_t()> clock;

    // The one record of the process, made on first use.
    static BoardHolds& processWide();

    std::int64_t now() const;

    // The KVM's hold, without making one.
    std::shared_ptr<Hold> find(const Key& key) const;
    // The KVM's hold, made or merged, stored under both of its texts.
    std::shared_ptr<Hold> entry(const Key& key);

    // How long a new press must still wait; 0 when it need not.
    std::int64_t left(const Key& key) const;
    // Whose press holds the KVM; the power board when nothing does.
    Presser whoHolds(const Key& key) const;
    // A press of the KVM is under way and still keeps it waiting.
    bool underWay(const Key& key) const;
    // The KVM waits because of a press whose outcome is not known.
    bool isUnclear(const Key& key) const;
    // The number is the KVM's press under way.
    bool isCurrent(const Key& key, std::uint64_t press) const;

    // A press passed its checks: other presses wait for it (at most five minutes). Gives its number.
    std::uint64_t beginPress(const Key& key, Presser presser);
    // The press's request is handed on: the KVM waits for `length` ms, guarded for twice that.
    std::uint64_t pressSent(const Key& key, std::int64_t length, Presser presser);
    // The device said it pressed: the KVM is held for `time` ms from now.
    void pressDone(const Key& key, std::uint64_t press, std::int64_t time, Presser presser);
    // Nobody knows whether it pressed: the KVM is held, unclear, for `time` ms from now.
    void pressUnclear(const Key& key, std::int64_t time, Presser presser);
    // It did not happen: the KVM's hold goes back to what it was before the press began.
    void release(const Key& key, std::uint64_t press);

    // The Fingerbot facts of the KVM, or those of a new hold.
    FingerbotFacts facts(const Key& key) const;
    void setFacts(const Key& key, const FingerbotFacts& facts);

    // How many key texts the table holds.
    qsizetype entryCount() const { return table.size(); }

private:
    void dropIdle(std::int64_t at);
    void beginOn(Hold& hold, Presser presser);

    QHash<QString, std::shared_ptr<Hold>> table;
    std::uint64_t lastPress = 0;
};

// The seconds a refusal names for a wait: whole seconds, one more than the wait rounds down to.
std::int64_t holdSeconds(std::int64_t ms);

// The refusal of a power-board press while the KVM is still held for `ms`: code "busy".
base::Error boardHoldRefusal(std::int64_t ms, bool unclear, BoardHolds::Presser heldBy);

} // namespace zorv::core
