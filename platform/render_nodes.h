#pragma once

#include <QString>

namespace zorv::platform {

// Whether this machine offers a graphics card to decode and draw on: a DRM render node
// (renderD*) in the given device folder, /dev/dri by default.
bool hasRenderNodes(const QString& folder = QStringLiteral("/dev/dri"));

} // namespace zorv::platform
