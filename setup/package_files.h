#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

class PrivateFolder;

// Unpacks the package (a gzipped tarball of the program's folder) with the system's tar into
// the private folder, and gives the relative names of the files the package's own list of
// members names, sorted. The package is read once, from its start to its end, into a file of
// the private folder that has no name; when a digest is given (32 bytes) the bytes read must
// have it. Its list and its unpacking come from that copy alone, which nothing but this process
// reaches: what was judged is what is unpacked, whatever happens to the package's name or its
// file meanwhile. Only the files listed are taken: each must be a regular file of a safe name
// (folders are only the way to them; a link, a device or any other kind refuses the package),
// and the package must hold the program and its install marker. An empty list means no, with
// the reason in `why`.
QStringList unpack(const QString& package, const QByteArray& sha256, const PrivateFolder& into, QString& why);

} // namespace zorv::setup
