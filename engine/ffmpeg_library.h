#pragma once

namespace zorv::engine {

// Loads FFmpeg's libraries if they are not loaded yet; any thread. A decode that comes first
// waits for the load, so the engine asks for it as it is made, on a thread of its own.
void loadFfmpeg();

} // namespace zorv::engine
