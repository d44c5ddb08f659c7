#include "platform/fresh_pages.h"

#include <sys/mman.h>

namespace zorv::platform {

void* takePages(quint64 size)
{
    if (size == 0)
        return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void givePages(void* block, quint64 size)
{
    if (block)
        munmap(block, size);
}

} // namespace zorv::platform
