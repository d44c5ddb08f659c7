#pragma once

#include "folder_acl.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/stat.h>

// Every entry below the folder by relative path with its mode in octal ("a/b 700"), sorted;
// links as links, never followed. The group's bits of a file with an ACL are its mask: with
// none left, no user the ACL names gets in.
inline QStringList modesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        const bool seen = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        found.append(QDir(folder).relativeFilePath(path) + u' '
                     + (seen ? QString::number(status.st_mode & 07777, 8) : QStringLiteral("unseen")));
    }
    found.sort();
    return found;
}

// In a row run as an ordinary user (HomesFolder): sets the umask and makes the folder "place" in
// the home, whose default ACL names another user when asked; empty when it could not be made.
inline QString placeWithUmask(int mask, bool defaultAclOfAnother)
{
    ::umask(mode_t(mask));
    const QString place = QDir::home().filePath(QStringLiteral("place"));
    if (!QDir().mkpath(place)
        || (defaultAclOfAnother && !setAcl(place, "u::rwx,u:4243:rwx,g::rwx,m::rwx,o::rwx", true)))
        return {};
    return place;
}

// The rows of such a test: the columns "mask" (int) and "defaultAcl" (bool), and a row for each
// of the two usual umasks and one below a folder whose default ACL names another user.
inline void addUmaskRows()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("defaultAcl");
    QTest::newRow("umask 022") << 022 << false;
    QTest::newRow("umask 002") << 002 << false;
    QTest::newRow("default ACL naming another user") << 002 << true;
}
