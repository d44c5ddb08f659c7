#pragma once

#include "base/thread_handover.h"

#include <QMetaObject>

#include <map>
#include <memory>
#include <mutex>

namespace zorv::core {

// A process-wide table from a WebRTC library id to the mailbox of the connection that owns
// it, so that a library callback, which knows only the id, finds where to leave things.
// Its lock is never held together with a mailbox lock: find, release, then lock the mailbox.
// Once closed it keeps nothing, and every callback finds nothing: the process is ending, and
// what the mailboxes would wake may already be gone.
template <class Mailbox>
class MailboxTable {
public:
    void enterMailbox(int id, std::shared_ptr<Mailbox> mailbox)
    {
        std::lock_guard guard(lock);
        if (!closed)
            entries[id] = std::move(mailbox);
    }
    // A copy of the entry, or an empty pointer once the owner let go of the id or the table
    // was closed.
    std::shared_ptr<Mailbox> findMailbox(int id)
    {
        std::lock_guard guard(lock);
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second;
    }
    void forgetMailbox(int id)
    {
        std::shared_ptr<Mailbox> gone;
        std::lock_guard guard(lock);
        if (const auto found = entries.find(id); found != entries.end()) {
            gone = std::move(found->second);
            entries.erase(found);
        }
    }
    // Lets go of every entry and takes none from now on. The mailboxes a callback holds stay
    // until it returns.
    void closeTable()
    {
        std::map<int, std::shared_ptr<Mailbox>> gone;
        std::lock_guard guard(lock);
        closed = true;
        gone.swap(entries);
    }

private:
    std::mutex lock;
    std::map<int, std::shared_ptr<Mailbox>> entries;
    bool closed = false;
};

// Posts one call of the owner's takeMail to the owner's thread.
template <class Owner>
void postTakeMail(Owner* owner)
{
    base::handOver(owner);
    QMetaObject::invokeMethod(
        owner,
        [owner] {
            base::takeOver(owner);
            owner->takeMail();
        },
        Qt::QueuedConnection);
}

// Called under the mailbox lock whenever a callback left something the owner must see: posts
// one call of the owner's takeMail to the owner's thread unless one is already on its way.
// The drain clears woken under the lock first, so what arrives during a drain posts the next.
template <class Owner>
void wakeOwner(Owner* owner, bool& woken)
{
    if (!owner || woken)
        return;
    woken = true;
    postTakeMail(owner);
}

// The same wake-up for the callbacks that come with every packet and message: decided under
// the mailbox lock, posted once the lock is let go, so that the owner's thread, woken at
// once, does not find the lock still held and sleep on it a second time. Declared before the
// lock guard, it posts as the callback returns. The owner is alive until then: its close
// deletes the layer's objects, which waits for a callback of theirs that is running.
template <class Owner>
class WakeAfterLock {
public:
    WakeAfterLock() = default;
    WakeAfterLock(const WakeAfterLock&) = delete;
    WakeAfterLock& operator=(const WakeAfterLock&) = delete;
    ~WakeAfterLock()
    {
        if (owner)
            postTakeMail(owner);
    }

    // Under the mailbox lock.
    void ask(Owner* mailboxOwner, bool& woken)
    {
        if (!mailboxOwner || woken)
            return;
        woken = true;
        owner = mailboxOwner;
    }

private:
    Owner* owner = nullptr;
};

} // namespace zorv::core
