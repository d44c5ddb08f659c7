#include "core/updates/folder_writers.h"

#include <algorithm>
#include <cerrno>

#include <grp.h>
#include <pwd.h>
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

bool othersMayWrite(const struct stat& status, uid_t user, const Accounts& accounts)
{
    if (status.st_mode & S_IWOTH)
        return true;
    return (status.st_mode & S_IWGRP) && !isPrivateGroup(status.st_gid, user, accounts);
}

bool ownedByUserOrSystem(const struct stat& status, uid_t user) { return status.st_uid == user || status.st_uid == 0; }

} // namespace zorv::core
