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
template <class Mailbox>
class MailboxTable {
public:
    void enterMailbox(int id, std::shared_ptr<Mailbox> mailbox)
    {
        std::lock_guard guard(lock);
        entries[id] = std::move(mailbox);
    }
    // A copy of the entry, or an empty pointer once the owner let go of the id.
    std::shared_ptr<Mailbox> findMailbox(int id)
    {
        std::lock_guard guard(lock);
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second;
    }
    void forgetMailbox(int id)
    {
        std::lock_guard guard(lock);
        entries.erase(id);
    }

private:
    std::mutex lock;
    std::map<int, std::shared_ptr<Mailbox>> entries;
};

// Called under the mailbox lock whenever a callback left something the owner must see: posts
// one call of the owner's takeMail to the owner's thread unless one is already on its way.
// The drain clears woken under the lock first, so what arrives during a drain posts the next.
template <class Owner>
void wakeOwner(Owner* owner, bool& woken)
{
    if (!owner || woken)
        return;
    woken = true;
    base::handOver(owner);
    QMetaObject::invokeMethod(
        owner,
        [owner] {
            base::takeOver(owner);
            owner->takeMail();
        },
        Qt::QueuedConnection);
}

} // namespace zorv::core
