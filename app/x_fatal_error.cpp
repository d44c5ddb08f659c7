#include "app/x_fatal_error.h"

#include <X11/Xlib.h>

#include <atomic>
#include <unistd.h>

namespace zorv::ui {

namespace {

std::atomic<void (*)()> ending{nullptr};

[[noreturn]] void endNow()
{
    if (void (*end)() = ending.load())
        end();
    ::_exit(1);
}

int onFatalError(Display*) { endNow(); }

void onExit(Display*, void*) { endNow(); }

} // namespace

void takeXlibsFatalEnd(void* display, void (*end)())
{
    ending.store(end);
    XSetIOErrorHandler(&onFatalError);
    if (display != nullptr)
        XSetIOErrorExitHandler(static_cast<Display*>(display), &onExit, nullptr);
}

} // namespace zorv::ui
