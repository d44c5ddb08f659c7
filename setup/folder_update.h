#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

class PrivateFolder;
class SetupLog;

// Puts the unpacked files into the install folder so that at every moment each of its files is
// whole, old or new, with the mode it runs with: first the set-aside record names what is set
// aside and what comes in, then each file there is kept under its name and an ending of the
// record's (a second link to it), then each new file is written beside its place, made
// executable where the package has it so, synced and renamed over the old one; once all are in
// the record says so, and the kept files and the record go. On a failure everything is put back as it was and false comes
// back with the reason; a kill leaves the record for recoverFolder.
bool replaceFiles(const PrivateFolder& unpacked, const QStringList& names, const QString& folder, SetupLog& log,
                  QString& why);

// What became of an update a killed setup left in the folder.
enum class Recovery { none, putBack, finished, failed };

// Looks for the set-aside record of an update that did not finish and ends that update: until
// the record says that every new file is in, the earlier copy is put back (the kept files under
// their names again, the new ones removed); after that, the update is finished (the kept files
// go). `none` without a record; `failed` (with the reason) when it could not.
Recovery recoverFolder(const QString& folder, SetupLog& log, QString& why);

} // namespace zorv::setup
