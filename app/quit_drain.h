#pragma once

namespace zorv::core {
class LocalWall;
}

namespace zorv::ui {

class HandOverEnd;

// What runs as the event loop is about to end: the local wall lets its devices go, deferred
// deletions run so that what was let go can send its goodbyes, and a started hand-over is
// shortened. Once, on the GUI thread.
void drainAtQuit(core::LocalWall& wall, HandOverEnd& handOver);

} // namespace zorv::ui
