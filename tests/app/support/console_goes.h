#pragma once

#include "support/server_consoles.h"

// A server's console enlarged in the real program (behind a controller, or a Proxmox guest's),
// whose server goes away: the console says why it shows no picture as the machine's card does,
// its last picture dimmed and marked as no longer live, and shows the screen again once the server is back. Fails the running test where it does not.
void enlargedConsoleSaysItsServerWent(ServerConsoles& consoles, bool guest);
