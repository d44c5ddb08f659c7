// One message of a Zorv server's live picture line, read as a text message (by a viewer in
// control and by one that is not), as a binary picture frame and as a live ticket answer:
// whatever it holds, no code read can pass for one of this program's own, and a picture keeps
// the bytes behind its head.
#include "core/server/live_messages.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace zorv::core;
    for (const bool inControl : {false, true}) {
        const LiveMessage read = readLiveText(message, inControl);
        if (const auto* control = std::get_if<LiveControl>(&read)) {
            check(!control->code.contains(u':') && control->code.size() <= 300 && control->message.size() <= 300);
            if (control->holder)
                check(control->holder->name.size() <= 300 && control->holder->id.size() <= 300
                      && (control->holder->id.isEmpty() || !control->holder->name.isEmpty()));
        } else if (const auto* bye = std::get_if<LiveBye>(&read)) {
            check(!bye->code.isEmpty() && !bye->code.contains(u':') && bye->code.size() <= 300);
        } else if (const auto* video = std::get_if<LiveVideo>(&read)) {
            check(video->video.width >= 0 && video->video.width <= 16384 && video->video.height <= 16384);
        } else if (const auto* state = std::get_if<LiveState>(&read)) {
            check(state->pointer >= 0 && state->pointer <= 3 && state->state.size() <= 300);
        }
    }
    if (const auto picture = readLiveFrame(message)) {
        check(message.size() >= 17 && picture->data == message.mid(16));
        check(picture->h264 || picture->keyFrame);
    }
    if (const auto ticket = readLiveTicket(message))
        check(ticket->size() >= 16 && ticket->size() <= 200);
    return 0;
}
