#pragma once

#include <functional>

namespace zorv::ui {

class HandOverEnd;

// What runs as the event loop is about to end: the wall lets its devices go (letGo),
// deferred deletions run so that what was let go can send its goodbyes, the goodbyes are
// waited for, and only then is a started hand-over shortened, so that its last stretch is the
// teardown's own. Once, on the GUI thread.
void drainAtQuit(const std::function<void()>& letGo, const std::function<void()>& goodbyes, HandOverEnd& handOver);

} // namespace zorv::ui
