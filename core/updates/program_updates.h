#pragma once

#include "core/updates/update_build.h"

namespace zorv::core {

// The update settings this program was built with. The build writes it into a source file of
// each program's own (zorv_update_source in core/CMakeLists.txt): the program, and the releases
// that the update tests install.
UpdateBuild programUpdates();

} // namespace zorv::core
