#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zorv::setup {

// A member as tar lists it: its relative name ("./" taken off) and its kind, the first letter
// of its long listing ('-' a file, 'd' a folder, 'l' a link, 'h' a second name of a file, …).
struct Member {
    QString name;
    char kind = '?';
};

// The members of a tarball from tar's two lists of it, the short one (`tar -t`) and the long
// one (`tar -tv`), line by line in the same order; the tarball's own folder (".") is left out.
// Nothing when the two lists do not pair up.
std::optional<QList<Member>> membersOf(const QByteArray& names, const QByteArray& longList);

// Whether a member's name leads out of the folder it is unpacked into.
bool leadsOut(const QString& name);

} // namespace zorv::setup
