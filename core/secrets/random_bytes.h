#pragma once

#include "base/result.h"

#include <QtGlobal>

namespace zorv::core {

// Fills length bytes at out from the system's preferred random generator. A length of 0
// succeeds without touching out; above 64 MiB, or when the generator fails, the answer is
// "devozid:crypto". Any thread.
base::Result<void> randomBytes(void* out, qint64 length);

} // namespace zorv::core
