#pragma once

namespace zorv::engine {

// Has the C library keep the memory freed on the engine's threads for the next allocation
// instead of handing it back to the system at once. The render thread's graphics driver frees
// and takes about a megabyte again every frame; handed back each time, every frame zeroes and
// faults in those pages anew, a third of the render thread's time on a wall of live cards.
// Once per process; later calls do nothing.
void keepFreedMemory();

} // namespace zorv::engine
