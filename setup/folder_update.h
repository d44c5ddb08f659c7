#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

class SetupLog;

// Unpacks the package (a gzipped tarball of the program's folder, files and folders only) into
// `into` with the system's tar; the relative names of its files, or an empty list with the
// reason in `why`.
QStringList unpack(const QString& package, const QString& into, QString& why);

// Puts the unpacked files into the install folder: each file there is first set aside under its
// name and an ending of its own, and the set-aside record in the folder names them all until
// the work is done. On any failure everything is put back as it was and false comes back with
// the reason; on success the set-aside files and the record are gone.
bool replaceFiles(const QString& unpacked, const QStringList& names, const QString& folder, SetupLog& log,
                  QString& why);

} // namespace zorv::setup
