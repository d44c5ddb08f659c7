#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class QObject;
class QUrl;

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// Wrong passwords and tries without a verdict, counted per sign-in target, and the time
// before which each target may not be tried again; also whether a try of a target is under
// way, so that windows and drivers never send the same password at once. A target is a road
// (the kind of sign-in), an address, a user and a password; the password is only hashed.
// GUI thread only, no lock. Waiters are always called through the event loop, never from
// inside the operation that woke them.
class SignInPacing {
public:
    // One sign-in target. Two keys are the same target when their digests are equal.
    struct Key {
        QByteArray digest; // SHA-256 of road, address, user and password
        QString road;      // "login", "session" or "web"
        QString address;   // the device's URL, fully encoded
        QString user;      // empty where the device has none

        friend bool operator==(const Key& a, const Key& b) { return a.digest == b.digest; }
    };

    struct State {
        qint32 noes = 0;   // wrong passwords
        qint32 silent = 0; // tries that ended without a verdict
        qint64 until = 0;  // not to be tried before this time of the pacing clock
        qint64 token = 0;  // the try under way; 0 = none

        friend bool operator==(const State&, const State&) = default;
    };

    // What startTry answers; the caller keeps it until the try ends.
    struct Try {
        std::optional<State> before; // absent when the target was not held
        State after;                 // its token names the try
    };

    // The caller's durations in milliseconds: the base wait after a wrong password, the base
    // wait after a try without verdict, and the time one sign-in may take.
    struct Paces {
        qint64 wrongWait = 0;
        qint64 failWait = 0;
        qint64 tryTime = 0;
    };

    // One target as the pacing file keeps it; wait is milliseconds from now.
    struct Held {
        QByteArray digest;
        QString road;
        QString address;
        QString user;
        qint32 noes = 0;
        qint32 silent = 0;
        qint64 wait = 0;
    };

    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> call;
        bool done = false;
    };

    // An empty clock is the process's monotonic millisecond counter.
    SignInPacing(qint64 capacity, std::function<qint64()> clock);
    SignInPacing(const SignInPacing&) = delete;
    SignInPacing& operator=(const SignInPacing&) = delete;

    // The process-wide record: 8192 targets, the monotonic clock. Made on first use.
    static SignInPacing& shared();

    static Key keyOf(QStringView road, const QUrl& address, QStringView user, QStringView secret);

    // Whether a try that failed with this error, without a verdict, counts against its target
    // (failedToAsk) rather than being undone (undoTry): every try does whose request may have
    // reached the device, an answer refused however the road words it (cut, too long, no HTTP
    // as the program reads it, late) among them. Only a request that never went does not:
    // nothing connected, a certificate refused before anything was written, a request not fit to
    // be sent or found not sent, TLS missing in this copy.
    static bool counts(const base::Error& failure);

    // Each answer that sets a wait is that wait in milliseconds from now: the larger of the
    // wait just set and what was left of the earlier one.
    Try startTry(const Key& key, const Paces& paces);
    void forget(const Key& key);
    void undoTry(const Key& key, const Try& tried);
    qint64 wrongPassword(const Key& key, const Paces& paces);
    qint64 failedToAsk(const Key& key, const Paces& paces, const Try& tried);
    qint64 refused(const Key& key, const Paces& paces);
    qint64 failedBefore(const Key& key, const Paces& paces);
    qint64 holdFor(const Key& key, qint64 milliseconds, const Try& tried);

    bool anotherUnderWay(const Key& key) const;
    qint64 waitLeft(const Key& key) const;
    std::optional<State> stateOf(const Key& key) const;
    qint32 wrongCount(const Key& key) const;

    // Calls once on the context's thread: when no try of the target is under way, or when
    // the milliseconds have passed, whichever comes first. Never when the context is gone.
    void callWhenDue(const Key& key, QObject* context, qint64 milliseconds,
                     std::function<void()> call);

    // Forgets that address, user and password on every road; a target whose try is under
    // way only has its counts set back to 0.
    void forgetSecret(const QUrl& address, QStringView user, QStringView secret);
    // Forgets every target of the address whose try is not under way.
    void forgetAddress(const QUrl& address);

    // Every target, the oldest change first.
    QList<Held> kept() const;
    // Merges what the pacing file kept: the larger counts and the later end of wait win.
    void takeIn(const QList<Held>& held);
    // Called after the held counts change; an empty function stops the calls.
    void onChange(std::function<void()> changed);

private:
    struct Entry {
        State state;
        std::list<Key>::iterator place;
    };

    qint64 note(const Key& key, qint32 noes, qint32 silent, qint64 wait, qint64 token,
                bool replaceToken);
    bool takeOut(const Key& key);
    void putBack(const Key& key, const State& state);
    void trim();
    void wake(const Key& key);
    void tell();
    State stateOrNone(const Key& key) const;

    qint64 capacity;
    std::function<qint64()> clock;
    qint64 lastToken = 0;
    std::list<Key> order;
    QHash<Key, Entry> targets;
    QHash<Key, QList<std::shared_ptr<Waiter>>> waiters;
    std::function<void()> changed;
};

size_t qHash(const SignInPacing::Key& key, size_t seed = 0);

} // namespace zorv::core
