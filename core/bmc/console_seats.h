#pragma once

#include "base/result.h"
#include "core/bmc/console_way_in.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

// Makes the program's console screens of one controller (or of one server place) take turns:
// each seat serves one console session at a time and the screens wanting it queue behind it,
// first come first served. A screen asks for its way in through the asker made here and never
// knows that it waited. GUI thread only; nothing is locked.
class ConsoleSeats {
public:
    using Reply = std::function<void(base::Result<ConsoleWayIn>)>;
    using MayStillUse = std::function<bool()>;
    using Ask = std::function<void(Reply, MayStillUse)>;

    // Which seat a screen wants: its controller's address, and the tail of its server place
    // (may be empty).
    struct Of {
        QUrl address;
        QString placeTail;
    };

    // Seats are made only shared. askLimitMs bounds how long one way-in request may hold its
    // seat: after it the screen is told the controller did not answer, and the next one goes on.
    static std::shared_ptr<ConsoleSeats> make(int askLimitMs = 12000);
    // The process-wide seats, made on first use.
    static std::shared_ptr<ConsoleSeats> shared();

    // An asker of the same form as ask that waits for the seat of what `of` answers first.
    // When `of` answers nothing (its owner is gone) the reply gets "stopped" at once.
    Ask asker(std::function<std::optional<Of>()> of, Ask ask);

    // How many keys the table holds (each seat is found under one or two keys).
    int keyCount() const { return int(seats.size()); }

private:
    struct Waiter {
        Ask ask;
        Reply reply;
        MayStillUse mayStillUse;
    };
    struct Seat {
        int askLimitMs = 0;
        bool busy = false;
        std::deque<Waiter> waiters;
        bool idle() const { return !busy && waiters.empty(); }
    };
    struct Turn;

    explicit ConsoleSeats(int askLimitMs) : askLimitMs(askLimitMs) {}
    void wait(const Of& of, Waiter waiter);
    std::shared_ptr<Seat> seatOf(const Of& of);
    void prune();
    static void next(const std::shared_ptr<Seat>& seat);
    static void releaseSeat(const std::weak_ptr<Seat>& seat);

    std::weak_ptr<ConsoleSeats> self;
    const int askLimitMs;
    static constexpr qsizetype keyLimit = 4096;
    QHash<QString, std::shared_ptr<Seat>> seats;
};

} // namespace zorv::core
