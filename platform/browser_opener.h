#pragma once

#include <QUrl>

#include <functional>

class QObject;

namespace zorv::platform {

// Hands a web address to the desktop's opener (xdg-open, one argument, never a shell) and tells
// `told` once, later, whether a browser took it: false when the opener is missing, fails to
// start or ends with a failure (such as "no method available"); true when it ends well or is
// still running after `patienceMs`, as an opener that starts the browser itself stays until the
// browser ends. `told` is never called when `context` is gone.
void openInBrowser(const QUrl& address, QObject* context, std::function<void(bool opened)> told,
                   int patienceMs = 5000);

// Hands the address (a web page, a folder) to the desktop's opener as openInBrowser does, and
// lets it run on its own: true when it started, as the desktop services of Qt answer. Both give
// the opener the environment the program was started with (startingProcessEnvironment), never
// the words the program set for its own libraries.
bool openOnItsOwn(const QUrl& address);

} // namespace zorv::platform
