#include "core/server_root.h"

#include <QString>

namespace zorv::core {

base::Result<QUrl> serverRoot(const QString&) { return base::Error("invalid", "Not yet."); }

} // namespace zorv::core
