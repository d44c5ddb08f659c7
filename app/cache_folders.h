#pragma once

#include <QString>

namespace zorv::ui {

// The program's cache areas below the user's cache folder. The numbers are fixed.
enum class CacheArea : int { Downloads = 0, Helpers = 1, Installer = 2, Diagnostics = 3 };

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache): the root below which the program
// keeps its cache and refuses links.
QString cacheRoot();

// The area's folder, root + "/zorv/" + the area's name, without touching the disk. An area
// outside the four throws "The application cache area is invalid."; a root that is not
// absolute, "The application cache location is invalid.".
QString cachePathFor(const QString& root, CacheArea area);

// Makes every missing folder of path below root (user access only) and checks each folder
// below the root, also those that were there: a link or anything but a folder is refused. The
// root and the folders above it are not checked, so a home reached through a link serves.
// Answers the path; each failure throws a std::runtime_error with the sentence for it.
QString makeCacheFolder(const QString& path, const QString& root = cacheRoot());

// The area's folder, made and checked.
QString cacheFolder(CacheArea area);

} // namespace zorv::ui
