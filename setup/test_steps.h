#pragma once

namespace zorv::setup {

// Marks one step of the setup's work on disk (each step leaves the folder as a kill there would
// find it). Builds that are not releases count the steps, and end the process with SIGKILL at the
// step that ZORV_SETUP_KILL_AT names, or stop it with SIGSTOP at the one ZORV_SETUP_STOP_AT names:
// tests interrupt a real update where they choose. A release build does nothing here.
void step(const char* what);

} // namespace zorv::setup
