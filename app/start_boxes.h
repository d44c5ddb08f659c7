#pragma once

class QMessageBox;

namespace zorv::ui {

// Shows a box of the start (an update that did not finish, the profile held elsewhere, data or a
// cache that cannot be used) and waits for its answer. A logout, a service manager's stop or
// `kill` closes it at the first signal, as it would end the running program: the answer is -1
// then, and the start ends. A signal that came before the box closes it as it shows.
int showStartBox(QMessageBox& box);

} // namespace zorv::ui
