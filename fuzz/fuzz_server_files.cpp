// One answer body of a Zorv server about a wall file (an export, what a file holds, what was
// taken): whatever it holds, what a reader takes keeps the limits the files view relies on.
#include "core/server/file_answers.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 9 * 1000 * 1000)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace zorv::core;
    // The first line stands for the header of the export's answer.
    const qsizetype line = body.indexOf('\n');
    if (const auto file = wallFileFrom(body, line < 0 ? QByteArray() : body.left(line))) {
        check(file->bytes == body && file->notOpened >= 0);
        check(file->sealed == isSealedFile(body));
    }
    if (const auto contents = fileContentsFrom(body)) {
        check(contents->made >= 0 && contents->made < 4000000000000 && contents->program.size() <= 300);
        if (contents->devices) {
            check(contents->devices->size() <= 2000);
            for (const FileContents::Device& device : *contents->devices)
                check(!device.name.isEmpty() && !device.host.isEmpty() && device.openUrl.size() <= 2000
                      && device.sameAs.size() <= 300);
        }
        if (contents->actions) {
            check(contents->actions->size() <= 500);
            for (const FileContents::SavedEntry& action : *contents->actions) {
                check(!action.name.isEmpty() && action.text.size() <= 4000);
                check(action.isText ? action.keys.isEmpty() : action.text.isEmpty() && !action.enter);
            }
        }
        if (contents->alerts) {
            check(contents->alerts->kinds.size() <= 8);
            for (const QString& kind : contents->alerts->kinds)
                check(!kind.isEmpty());
        }
        if (contents->wall) {
            check(contents->wall->interval || contents->wall->updateCheck);
            check(!contents->wall->interval || (*contents->wall->interval > 0 && *contents->wall->interval <= 3600));
        }
        check(contents->leftOut.size() <= 200);
        for (const QString& left : contents->leftOut)
            check(!left.isEmpty() && left.size() <= 300);
    }
    if (const auto taken = takenFrom(body))
        check(taken->devices >= 0 && taken->devices <= 2000 && taken->actions >= 0 && taken->actions <= 500);
    return 0;
}
