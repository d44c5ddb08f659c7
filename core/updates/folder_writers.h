#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

struct stat;

namespace zorv::core {

// What the system's account lists say of a user and of a group.
struct AccountUser {
    QByteArray name;
    gid_t group = 0; // the user's primary group
};
struct AccountGroup {
    QByteArray name;
    QList<QByteArray> members; // the users the group's entry lists
};

// Where those are read: the system's lists, or a test's.
struct Accounts {
    std::function<std::optional<AccountUser>(uid_t)> user;
    std::function<std::optional<AccountGroup>(gid_t)> group;
    // The users whose primary group the group is.
    std::function<QList<uid_t>(gid_t)> primaryOf;
};
const Accounts& systemAccounts();

// Whether the group is the user's own and nobody else's, as a user's private group is: named as
// the user, the user's primary group, listing no other member, and no other user's primary
// group. What that group may write, only the user may.
bool isPrivateGroup(gid_t group, uid_t user, const Accounts& accounts = systemAccounts());

// Whether anyone but the user and the system may write into the file or folder at the path, of
// that status: others may, or a group that is not the user's private group may. Where the file
// has an access ACL its mode's group bits are the ACL's mask, not the owning group's rights: then
// a named user other than the user, a named group other than the user's private group, or the
// owning group when it is not the user's private group, whose entry the mask lets write, may. An
// ACL that cannot be read counts as one that lets others write.
bool othersMayWrite(const QString& path, const struct stat& status, uid_t user,
                    const Accounts& accounts = systemAccounts());
// The same of the file or folder open at the descriptor, its ACL read through that descriptor (for
// an O_PATH one of a folder, through the folder opened anew from it for reading; of a file,
// through /proc/self/fd).
bool othersMayWrite(int descriptor, const struct stat& status, uid_t user,
                    const Accounts& accounts = systemAccounts());

// Whether it belongs to the user or to the system.
bool ownedByUserOrSystem(const struct stat& status, uid_t user);

} // namespace zorv::core
