#include "app/sudden_ends.h"

#include "app/crash_records.h"
#include "core/journal/video_diagnostics.h"
#include "platform/end_signals.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace zorv::ui {

namespace {

std::atomic<bool> ownReturn{false};
std::atomic<bool> told{false};

// In the second signal's handler.
void forcedEnd(int signal)
{
    told.store(true);
    writeToStandardError("Zorv: asked again to end, by ", signalName(signal), ": it ends at once.\n");
    writeCrashRecord("end_signal", quint64(signal), 0);
}

void atExit()
{
    if (ownReturn.load() || told.exchange(true))
        return;
    tellEnd("Zorv: ended by a call to exit() that was none of its own ways to end (one of the libraries it runs "
            "made it).\n",
            "exit_call", "end_by_exit_call");
}

} // namespace

const char* signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a signal";
    }
}

void writeToStandardError(const char* first, const char* second, const char* third)
{
    for (const char* text : {first, second, third}) {
        std::size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t wrote = ::write(STDERR_FILENO, text, left);
            if (wrote <= 0)
                return;
            text += wrote;
            left -= std::size_t(wrote);
        }
    }
}

void watchSuddenEnds()
{
    platform::EndSignals::setForcedEndWords(&forcedEnd);
    std::atexit(&atExit);
}

void mainReturns() { ownReturn.store(true); }

void suddenEndTold() { told.store(true); }

void tellEnd(const char* words, const char* outcome, const char* event)
{
    writeToStandardError(words);
    writeEndingRecord(outcome);
    core::VideoDiagnostics::record(event, {});
    core::VideoDiagnostics::flushBeforeCrash();
}

bool endAfter(int ms, int exitCode)
{
    try {
        std::thread([ms, exitCode] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::_exit(exitCode);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

void endForHandOver()
{
    // The words get half a second: a file system that hangs holds neither them nor the end. A
    // watch that cannot be started leaves no words.
    if (!endAfter(platform::EndSignals::forcedEndWordsMs, 0))
        ::_exit(0);
    if (!told.exchange(true)) {
        tellEnd("Zorv: ends at once, as the setup program's hand-over deadline passed before its quit had ended.\n",
                "hand_over_deadline", "end_at_hand_over_deadline");
    }
    ::_exit(0);
}

} // namespace zorv::ui
