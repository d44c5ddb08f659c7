#pragma once

#include "core/store/own_kvm.h"

#include <QString>

// The display goes away (an X server that crashes, a logout) under the enlarged live console of
// the machine in the real program, drawn as `drawing` says ("opengl" or "software"), `runs`
// times in a row, each time on an X server of the test's own. The window's render thread meets
// the broken connection inside the OpenGL driver as its GUI thread meets it in Qt's event loop,
// and the race between them is widest on a loaded machine: the program's threads share two
// cores with busy loops as the display goes. Every end must be whole: no fault, exit code 1, told
// once on standard error, in the journal ("end_display_lost") and in the run's crash record
// ("display_lost"); fails the running test where one is not. password: the machine's, kept in
// the session's store, or empty for none.
void enlargedConsoleEndsWholeAsTheDisplayGoes(const zorv::core::OwnKvm& machine, const QString& password,
                                             const QString& drawing, int runs);
