// A controller's answer to the BIOS setup boot override's PATCH: bytes 0-1 the HTTP status,
// byte 2 whether the change went with the tag "*", byte 3 the length of the Location header
// that follows, the rest the body. Whatever the bytes, each kind of answer comes only from the
// statuses it belongs to, a refusal and a failure carry their words, and only a change the
// controller queued has a task to follow.
#include "core/drivers/redfish/redfish_setup_answer.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core::redfish;
    using zorv::fuzz::check;
    if (size < 4)
        return 0;
    const int status = (data[0] << 8 | data[1]) % 1000;
    const QByteArray sent = data[2] & 1 ? QByteArray("*") : QByteArray("W/\"5\"");
    const size_t locationSize = std::min<size_t>(data[3], size - 4);
    const QByteArray location = QByteArray(reinterpret_cast<const char*>(data + 4), qsizetype(locationSize));
    const QByteArray body =
        QByteArray(reinterpret_cast<const char*>(data + 4 + locationSize), qsizetype(size - 4 - locationSize));

    const SetupChangeAnswer answer = setupChangeAnswer(status, sent, body, location);
    using Kind = SetupChangeAnswer::Kind;
    const bool fine = status == 200 || status == 202 || status == 204;
    const bool fourHundreds = status >= 400 && status <= 499;
    switch (answer.kind) {
    case Kind::outdatedTag:
        check((status == 412 || status == 428) && sent != "*");
        break;
    case Kind::refused:
        check(fourHundreds && answer.refusal && !answer.refusal->messageText().isEmpty());
        break;
    case Kind::failed:
        check(!fine && !fourHundreds && answer.failure.startsWith(QStringLiteral("Nothing was restarted: ")));
        check(answer.failure.size() <= 400);
        break;
    case Kind::set:
        check(status == 204 || status == 200);
        break;
    case Kind::taken:
        check(status == 200 || status == 202);
        break;
    }
    check(answer.refusal.has_value() == (answer.kind == Kind::refused));
    check(answer.failure.isEmpty() == (answer.kind != Kind::failed));
    check(answer.task.isEmpty() || (answer.kind == Kind::taken && answer.queued));
    if (body.isEmpty() && answer.kind != Kind::outdatedTag && answer.kind != Kind::refused)
        check(answer.queued == (status == 202 || !location.isEmpty()));
    return 0;
}
