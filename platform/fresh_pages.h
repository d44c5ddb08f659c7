#pragma once

#include <QtGlobal>

namespace zorv::platform {

// Fresh zero-filled private pages straight from the system (an anonymous mapping), for large
// working blocks that must not come from the heap; null when the system refuses.
void* takePages(quint64 size);
// Gives back pages taken with takePages, with the size that was asked.
void givePages(void* block, quint64 size);

} // namespace zorv::platform
