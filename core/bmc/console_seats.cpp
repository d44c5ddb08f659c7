#include "core/bmc/console_seats.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace zorv::core {

namespace {

base::Error nobodyWaits()
{
    return base::Error(QStringLiteral("stopped"),
        QCoreApplication::translate("Console", "Nobody waits for the server's screen any more"));
}

base::Error askTookTooLong()
{
    return base::Error(QStringLiteral("timeout"),
        QCoreApplication::translate("Console", "The controller did not hand out a way into its console in time"));
}

} // namespace

// One waiter's turn at its seat: answered by the controller's reply or by the time limit,
// whichever comes first; the other then finds it settled.
struct ConsoleSeats::Turn {
    std::weak_ptr<Seat> seat;
    Reply reply;
    bool settled = false;
};

std::shared_ptr<ConsoleSeats> ConsoleSeats::make(int askLimitMs)
{
    std::shared_ptr<ConsoleSeats> made(new ConsoleSeats(askLimitMs));
    made->self = made;
    return made;
}

std::shared_ptr<ConsoleSeats> ConsoleSeats::shared()
{
    static const std::shared_ptr<ConsoleSeats> seats = make();
    return seats;
}

ConsoleSeats::Ask ConsoleSeats::asker(std::function<std::optional<Of>()> of, Ask ask)
{
    std::shared_ptr<ConsoleSeats> seats = self.lock();
    return [seats, of = std::move(of), ask = std::move(ask)](Reply reply, MayStillUse mayStillUse) {
        const std::optional<Of> wanted = of ? of() : std::nullopt;
        if (!wanted) {
            reply(nobodyWaits());
            return;
        }
        seats->wait(*wanted, Waiter{ask, std::move(reply), std::move(mayStillUse)});
    };
}

void ConsoleSeats::wait(const Of& of, Waiter waiter)
{
    const std::shared_ptr<Seat> seat = seatOf(of);
    seat->waiters.push_back(std::move(waiter));
    next(seat);
}

std::shared_ptr<ConsoleSeats::Seat> ConsoleSeats::seatOf(const Of& of)
{
    const QString keyA = QStringLiteral("a ") + QString::fromLatin1(of.address.toEncoded(QUrl::FullyEncoded));
    const QString keyC = of.placeTail.isEmpty() ? QString() : QStringLiteral("c ") + of.placeTail;
    const std::shared_ptr<Seat> a = seats.value(keyA);
    const std::shared_ptr<Seat> c = keyC.isEmpty() ? nullptr : seats.value(keyC);

    std::shared_ptr<Seat> chosen;
    if (!a || (c && (c == a || !c->idle() || a->idle()))) {
        chosen = c;
        if (!chosen) {
            if (seats.size() >= keyLimit)
                prune();
            chosen = std::make_shared<Seat>();
            chosen->askLimitMs = askLimitMs;
        }
    } else {
        chosen = a;
    }
    if (!keyC.isEmpty())
        seats.insert(keyC, chosen);
    seats.insert(keyA, chosen);
    return chosen;
}

void ConsoleSeats::prune()
{
    for (auto it = seats.begin(); it != seats.end();) {
        if (it.value()->idle())
            it = seats.erase(it);
        else
            ++it;
    }
}

void ConsoleSeats::next(const std::shared_ptr<Seat>& seat)
{
    while (!seat->busy && !seat->waiters.empty()) {
        const MayStillUse& still = seat->waiters.front().mayStillUse;
        if (!still || still())
            break;
        seat->waiters.pop_front();
    }
    if (seat->busy || seat->waiters.empty())
        return;
    Waiter waiter = std::move(seat->waiters.front());
    seat->waiters.pop_front();
    seat->busy = true;

    auto turn = std::make_shared<Turn>();
    turn->seat = seat;
    turn->reply = std::move(waiter.reply);
    // A controller that never answers must not keep the seat from the screens behind it.
    QTimer::singleShot(seat->askLimitMs, [turn] {
        if (turn->settled)
            return;
        turn->settled = true;
        releaseSeat(turn->seat);
        Reply reply = std::move(turn->reply);
        reply(askTookTooLong());
    });
    Reply answered = [turn](base::Result<ConsoleWayIn> result) {
        if (turn->settled) {
            // Too late: the seat went on. A way in that came anyway is given back at once.
            if (result.ok() && result->givenBack)
                result->givenBack();
            return;
        }
        turn->settled = true;
        Reply reply = std::move(turn->reply);
        if (!result.ok()) {
            releaseSeat(turn->seat);
            reply(std::move(result));
            return;
        }
        ConsoleWayIn wayIn = std::move(result).value();
        wayIn.givenBack = [old = std::move(wayIn.givenBack), seat = turn->seat] {
            if (old)
                old();
            releaseSeat(seat);
        };
        reply(std::move(wayIn));
    };
    waiter.ask(std::move(answered), std::move(waiter.mayStillUse));
}

void ConsoleSeats::releaseSeat(const std::weak_ptr<Seat>& seat)
{
    QTimer::singleShot(0, [seat] {
        if (const std::shared_ptr<Seat> held = seat.lock()) {
            held->busy = false;
            next(held);
        }
    });
}

} // namespace zorv::core
