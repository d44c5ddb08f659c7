#pragma once

#include "base/error.h"

class QString;

namespace zorv::core {

// "not_saved": `what` could not be saved (the cause's message), so nothing was changed.
base::Error notSavedError(const QString& what, const base::Error& cause);

} // namespace zorv::core
