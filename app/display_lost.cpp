#include "app/display_lost.h"

#include "app/crash_records.h"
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
    if (type == QtWarningMsg && !lost.load() && meansLostDisplay(message.toUtf8().constData())
        && !lost.exchange(true)) {
        core::closeWebRtcMailboxes();
        writeEndingRecord("display_lost");
    }
    if (before)
        before(type, context, message);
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
