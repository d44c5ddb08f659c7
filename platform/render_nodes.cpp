#include "platform/render_nodes.h"

#include <QDir>

namespace zorv::platform {

bool hasRenderNodes(const QString& folder)
{
    return !QDir(folder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

} // namespace zorv::platform
