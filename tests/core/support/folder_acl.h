#pragma once

#include <QFile>
#include <QString>

#include <sys/acl.h>

// Gives a file or folder the POSIX ACL of that text ("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x"):
// its access ACL, or the default one that what is made in the folder takes. False when the text
// or the file system refuses it.
inline bool setAcl(const QString& path, const char* text, bool asDefault = false)
{
    const acl_t acl = ::acl_from_text(text);
    if (!acl)
        return false;
    const bool set =
        ::acl_set_file(QFile::encodeName(path).constData(), asDefault ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);
    return set;
}
