// What a JetKVM live handle's line says as pictures come, whole or broken: each input byte is
// one event (its low three bits: a key picture given, another picture given, the stream's count
// of broken pictures moved, pictures behind to catch up on or none, the engine waits for a key
// picture, the video's size told or to be told again). The line says damaged exactly while a
// broken count came since the last picture it was given and it shows pictures, is told each
// change once, never live first, and always in one of its four states' words.
#include "core/drivers/jetkvm/jetkvm_line_marks.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using zorv::core::LineMarks;
using zorv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LineMarks marks;
    bool catchingUp = false;
    bool brokenSinceGiven = false; // the rule, kept apart
    QString told;
    for (size_t i = 0; i < size; ++i) {
        switch (data[i] & 7) {
        case 0:
        case 1:
            marks.given((data[i] & 7) == 0);
            brokenSinceGiven = false;
            check(!marks.damaged);
            break;
        case 2: {
            const bool was = marks.damaged;
            const bool marked = marks.broken();
            check(marked == (marks.videoSent && !was));
            if (marks.videoSent)
                brokenSinceGiven = true;
            break;
        }
        case 3:
            catchingUp = !catchingUp;
            break;
        case 4:
            marks.waitsForKey = true;
            break;
        case 5:
            marks.videoSent = false;
            break;
        default:
            marks.videoSent = true;
            break;
        }
        check(marks.damaged == brokenSinceGiven);
        const QString& state = marks.state(catchingUp);
        const bool waiting = !marks.videoSent || marks.waitsForKey;
        check(state == (waiting        ? QStringLiteral("waiting_for_key")
                        : catchingUp   ? QStringLiteral("catching_up")
                        : marks.damaged ? QStringLiteral("damaged")
                                        : QStringLiteral("live")));
        check(LineMarks::wordsOf(state).isEmpty() == (state == QStringLiteral("live")));
        const std::optional<QString> tell = marks.toTell(catchingUp, told);
        if (tell) {
            check(*tell == state && *tell != told);
            check(!told.isEmpty() || *tell != QStringLiteral("live"));
            told = *tell;
        } else {
            check(told == state || (told.isEmpty() && state == QStringLiteral("live")));
        }
        check(!marks.toTell(catchingUp, told));
    }
    return 0;
}
