#pragma once

namespace zorv::platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, as a shell or a service
// manager does for the programs it starts. A process started with one of them closed would
// otherwise have its next opened file take that number: its X connection, say, would then get
// every line written to stderr. Call it before anything opens a file (from the program's
// pre-initialisation array); it needs nothing of the C library's own initialisation.
void openClosedStandardDescriptors();

} // namespace zorv::platform
