#pragma once

#include <QString>

namespace zorv::ui {

// Mesa's shader cache, GStreamer's plugin registry and Qt's shader cache lie below the user's
// cache folder, and each of them loads what it finds there as code or as the places to load code
// from. Where another user may change that folder's way (owner, mode, ACL entries, links), they
// are kept in a private folder of the runtime folder instead ("library-cache", this user's
// alone), or, without one, Mesa and Qt keep none. Set before the libraries start; answers why
// the user's cache folder was not used, empty when it serves as it is.
QString keepLibraryCachesFromOthers(const QString& cacheRoot, const QString& runtime);

} // namespace zorv::ui
