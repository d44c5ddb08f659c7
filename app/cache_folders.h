#pragma once

#include "core/updates/held_folder.h"

#include <QString>

#include <utility>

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

// Opens the folder at path below root, making every missing folder of it (user access only) on
// the way: each step is opened below the one before and a link or anything but a folder below
// the root is refused. The root and the folders above it are not checked, so a home reached
// through a link serves. Answers the folder's descriptor (close-on-exec), the caller's to close;
// each failure throws a std::runtime_error with the sentence for it.
int openCacheFolder(const QString& path, const QString& root = cacheRoot());

// The cache folders are held as every folder the program makes is: see core/updates/held_folder.
using core::HeldFolder;
using core::holdCacheFolder;
using core::holdCacheRoot;
using core::holdFolder;
using core::whyNotTheUsersAlone;

// The area's folder below the root held.
HeldFolder holdCacheFolder(CacheArea area, const HeldFolder& root);

} // namespace zorv::ui
