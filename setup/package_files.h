#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

class PrivateFolder;

// Unpacks the package (a gzipped tarball of the program's folder) with the system's tar into
// the private folder, and gives the relative names of the files the package's own list of
// members names, sorted. Only those are taken: each must be a regular file of a safe name
// (folders are only the way to them; a link, a device or any other kind refuses the package),
// and the package must hold the program and its install marker. An empty list means no, with
// the reason in `why`.
QStringList unpack(const QString& package, const PrivateFolder& into, QString& why);

} // namespace zorv::setup
