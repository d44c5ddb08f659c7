#pragma once

class QString;

namespace zorv::core {

// Makes every missing folder of the path for the user alone (0700, whatever the
// umask), as the folders that hold what the program keeps of the user's must
// be; folders that are there stay as they are. False when one could not be made
// or a file stands where a folder belongs.
bool makeOwnFolders(const QString &path);

} // namespace zorv::core
