#pragma once

namespace zorv::ui {

// Every block the allocator takes back is filled over at once, so that what a library let go
// unzeroed (Qt's network stack writes each request's head, a device's token in it, into blocks
// of its own and frees them as they are) is gone with it rather than left until the block is
// handed out again. glibc does it when its settings say so: "glibc.malloc.perturb", and
// "glibc.malloc.tcache_count" of 0, without which the small blocks a thread frees are kept in
// its own cache unfilled. It reads them from GLIBC_TUNABLES once, as a process starts, so the
// first start puts them before the caller's own (which win where they name the same) and
// starts the program again; that second start gives the caller's own value back to what it
// starts in turn. Called first in main; a start that cannot be made again goes on as it is.
void fillFreedBlocks(char** argv);

} // namespace zorv::ui
