// kvmd's answers to an action and to a Fingerbot press: the first two bytes are the HTTP
// status, the rest the body. Whatever the bytes, "did not do it" is said only by a JSON object
// whose "ok" is false; a press is taken only from HTTP 200 saying so, refused only with a 4xx or
// with a server error in kvmd's words, and kvmd's words of a refusal are short and come with
// nothing else. An action or a board's press is told not done only by a 200 whose body says so,
// by any 4xx, or by a server error in kvmd's words (as a Fingerbot press reads one), and then
// with a short printable reason.
#include "core/actions/kvmd_action_request.h"
#include "core/drivers/kvmd/kvmd_board_readers.h"
#include "core/drivers/kvmd/kvmd_replies.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    if (size < 2)
        return 0;
    const int status = (data[0] << 8 | data[1]) % 1000;
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    if (kvmdSaysNotDone(body)) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        check(document.isObject() && document.object().value(QLatin1String("ok")).isBool()
              && !document.object().value(QLatin1String("ok")).toBool());
    }

    const FingerbotClick click = kvmdFingerbotClick(status, body);
    using Kind = FingerbotClick::Kind;
    check(click.kind != Kind::pressed || status == 200);
    check((click.kind == Kind::refused)
          == ((status >= 400 && status <= 499) || (status >= 500 && status <= 599 && !click.said.isEmpty())));
    check(click.said.size() <= 120);
    check(click.said.isEmpty() || click.kind == Kind::refused);
    for (const QChar c : click.said)
        check(c.isPrint() || c.isSurrogate());

    const std::optional<zorv::base::Error> notDone = kvmdSaidNotDone(status, body);
    check(kvmdSaidNotDone(status, body).has_value() == notDone.has_value());
    const bool clientError = status >= 400 && status <= 499;
    const bool serverError = status >= 500 && status <= 599;
    check(!notDone || status == 200 || clientError || serverError);
    check(!clientError || notDone);
    check(status != 200 || notDone.has_value() == kvmdSaysNotDone(body));
    // Both readers look at the same first characters of a short body's words.
    if ((clientError || serverError) && body.size() <= 900)
        check(notDone.has_value() == (click.kind == Kind::refused));
    if (notDone) {
        check(notDone->codeText() == QLatin1String("action_failed"));
        const QString reason = notDone->messageText();
        check(!reason.isEmpty() && reason.size() <= 200 && reason == reason.trimmed());
        for (const QChar c : reason)
            check(c.isPrint() || c.isSurrogate());
        check(!serverError || reason == kvmdErrorWords(body));
    }
    return 0;
}
