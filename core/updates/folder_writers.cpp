#include "core/updates/folder_writers.h"

#include <algorithm>
#include <cerrno>

#include <QFile>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zorv::core {

namespace {

// The size of a buffer that holds any one entry of the account lists.
size_t entryBufferSize()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    const long groups = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    return size_t(std::max({suggested, groups, 16384L}));
}

std::optional<AccountUser> systemUser(uid_t uid)
{
    std::vector<char> buffer(entryBufferSize());
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return AccountUser{QByteArray(found->pw_name), found->pw_gid};
}

std::optional<AccountGroup> systemGroup(gid_t gid)
{
    // A group of many members needs more room than the system suggests.
    for (size_t size = entryBufferSize(); size <= (size_t(1) << 24); size *= 4) {
        std::vector<char> buffer(size);
        group entry {};
        group* found = nullptr;
        const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE)
            continue;
        if (error != 0 || !found)
            return std::nullopt;
        AccountGroup made{QByteArray(found->gr_name), {}};
        for (char** member = found->gr_mem; member && *member; ++member)
            made.members.append(QByteArray(*member));
        return made;
    }
    return std::nullopt;
}

QList<uid_t> systemPrimaryOf(gid_t gid)
{
    QList<uid_t> users;
    std::vector<char> buffer(entryBufferSize());
    ::setpwent();
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found)
        if (found->pw_gid == gid)
            users.append(found->pw_uid);
    ::endpwent();
    return users;
}

bool mayWrite(acl_entry_t entry)
{
    acl_permset_t permissions = nullptr;
    return ::acl_get_permset(entry, &permissions) == 0 && ::acl_get_perm(permissions, ACL_WRITE) == 1;
}

// Calls `each` with every entry of the ACL and its tag until it answers true; false when the ACL
// cannot be read through.
bool walk(acl_t acl, const std::function<bool(acl_entry_t, acl_tag_t)>& each)
{
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = ::acl_get_entry(acl, which, &entry);
        if (got <= 0)
            return got == 0;
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return false;
        if (each(entry, tag))
            return true;
    }
}

// Whether an entry of the access ACL other than the owner's and everyone's lets someone but the
// user write: its owning group's, a named user's or a named group's, each as far as the mask
// lets it. Nothing when the ACL cannot be read through.
std::optional<bool> anotherMayWrite(acl_t acl, gid_t owningGroup, uid_t user, const Accounts& accounts)
{
    bool maskWrites = false;
    if (!walk(acl, [&](acl_entry_t entry, acl_tag_t tag) {
            maskWrites = maskWrites || (tag == ACL_MASK && mayWrite(entry));
            return false;
        }))
        return std::nullopt;
    if (!maskWrites)
        return false;
    bool another = false;
    bool unread = false;
    const bool read = walk(acl, [&](acl_entry_t entry, acl_tag_t tag) {
        if ((tag != ACL_GROUP_OBJ && tag != ACL_USER && tag != ACL_GROUP) || !mayWrite(entry))
            return false;
        if (tag == ACL_GROUP_OBJ)
            return another = !isPrivateGroup(owningGroup, user, accounts);
        void* qualifier = ::acl_get_qualifier(entry);
        if (!qualifier)
            return unread = true;
        another = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) != user
                                  : !isPrivateGroup(*static_cast<gid_t*>(qualifier), user, accounts);
        ::acl_free(qualifier);
        return another;
    });
    if (another)
        return true;
    if (unread || !read)
        return std::nullopt;
    return false;
}

} // namespace

const Accounts& systemAccounts()
{
    static const Accounts system{&systemUser, &systemGroup, &systemPrimaryOf};
    return system;
}

bool isPrivateGroup(gid_t group, uid_t user, const Accounts& accounts)
{
    const std::optional<AccountUser> owner = accounts.user ? accounts.user(user) : std::nullopt;
    if (!owner || owner->group != group || !accounts.group || !accounts.primaryOf)
        return false;
    const std::optional<AccountGroup> entry = accounts.group(group);
    if (!entry || entry->name != owner->name)
        return false;
    for (const QByteArray& member : entry->members)
        if (member != owner->name)
            return false;
    for (const uid_t other : accounts.primaryOf(group))
        if (other != user)
            return false;
    return true;
}

namespace {

// What the mode and the access ACL read (null when it could not be, with errno saying why) let
// others write.
bool othersMayWriteBy(acl_t acl, const struct stat& status, uid_t user, const Accounts& accounts)
{
    if (!acl) {
        // A file system without ACLs has the mode alone.
        if (errno == ENOTSUP || errno == ENOSYS)
            return !isPrivateGroup(status.st_gid, user, accounts);
        return true;
    }
    std::optional<bool> granted;
    // An ACL of the mode's three entries alone says what the mode says.
    const int plain = ::acl_equiv_mode(acl, nullptr);
    if (plain == 0)
        granted = !isPrivateGroup(status.st_gid, user, accounts);
    else if (plain > 0)
        granted = anotherMayWrite(acl, status.st_gid, user, accounts);
    ::acl_free(acl);
    return granted.value_or(true);
}

} // namespace

bool othersMayWrite(const QString& path, const struct stat& status, uid_t user, const Accounts& accounts)
{
    if (status.st_mode & S_IWOTH)
        return true;
    // Without group write in the mode neither the owning group nor any named entry may write.
    if (!(status.st_mode & S_IWGRP))
        return false;
    return othersMayWriteBy(::acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS), status, user,
                            accounts);
}

bool othersMayWrite(int descriptor, const struct stat& status, uid_t user, const Accounts& accounts)
{
    if (status.st_mode & S_IWOTH)
        return true;
    if (!(status.st_mode & S_IWGRP))
        return false;
    acl_t acl = ::acl_get_fd(descriptor);
    // A descriptor that only passes (O_PATH) reads no ACL: a folder is opened anew for reading
    // through it, the very folder and no name of it; anything else through the process's name of
    // what is open.
    if (!acl && errno == EBADF && S_ISDIR(status.st_mode)) {
        const int readable = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable < 0)
            return true;
        acl = ::acl_get_fd(readable);
        const int error = errno;
        ::close(readable);
        errno = error;
    } else if (!acl && errno == EBADF) {
        acl = ::acl_get_file(QStringLiteral("/proc/self/fd/%1").arg(descriptor).toLatin1().constData(), ACL_TYPE_ACCESS);
    }
    return othersMayWriteBy(acl, status, user, accounts);
}

bool ownedByUserOrSystem(const struct stat& status, uid_t user) { return status.st_uid == user || status.st_uid == 0; }

} // namespace zorv::core
