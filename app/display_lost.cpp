#include "app/display_lost.h"

#include "app/crash_records.h"
#include "app/sudden_ends.h"
#include "core/journal/video_diagnostics.h"
#include "core/rtc/rtc_mailbox_tables.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>

namespace zorv::ui {

namespace {

QtMessageHandler before = nullptr;
std::atomic<bool> lost{false};

void tellMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool lostNow = type == QtWarningMsg && !lost.load() && meansLostDisplay(message.toUtf8().constData())
                         && !lost.exchange(true);
    if (lostNow) {
        core::closeWebRtcMailboxes();
        writeEndingRecord("display_lost");
        suddenEndTold();
    }
    if (before)
        before(type, context, message);
    if (lostNow) {
        // Qt's exit follows this message at once: the journal's line is waited for.
        writeToStandardError("Zorv: ends at once with exit code 1, as its display went away (the connection to "
                             "the X server broke).\n");
        core::VideoDiagnostics::record("end_display_lost", {});
        core::VideoDiagnostics::flushBeforeCrash();
    }
}

} // namespace

bool meansLostDisplay(const char* message)
{
    static constexpr char word[] = "The X11 connection broke";
    return message && std::strncmp(message, word, sizeof word - 1) == 0;
}

void endAsALostDisplay()
{
    const QtMessageHandler earlier = qInstallMessageHandler(tellMessage);
    if (earlier != tellMessage)
        before = earlier;
}

} // namespace zorv::ui
