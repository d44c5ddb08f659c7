#pragma once

#include "support/server_consoles.h"

// Whose console a test drops: a server's behind its controller, a Proxmox guest's, or a plain VNC
// server's (the controller's server's screen, reached directly).
enum class ConsoleOf { controller, guest, vncServer };

// A server's console enlarged in the real program, whose server goes away: the console says why
// it shows no picture as the machine's card does, its last picture dimmed and marked as no longer
// live, and shows the screen again once the server is back. Fails the running test where it does
// not.
void enlargedConsoleSaysItsServerWent(ServerConsoles& consoles, ConsoleOf whose);
