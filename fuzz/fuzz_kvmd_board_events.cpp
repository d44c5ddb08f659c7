// A message of a kvmd device's event line, read as a power board event and as a Fingerbot
// event, and as the answer to "/api/fingerbot/battery" and "/api/atx". A board state taken
// has the one shape the driver reads; a battery is a percentage.
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_board_readers.h"
#include "core/drivers/kvmd/kvmd_replies.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<QJsonObject> state = kvmdBoardEvent(bytes)) {
        check(bytes.size() <= 4096);
        static const QSet<QString> members{QStringLiteral("enabled"), QStringLiteral("busy"), QStringLiteral("power"),
                                           QStringLiteral("leds")};
        for (const QString& key : state->keys())
            check(members.contains(key));
        check(state->value(QLatin1String("leds")).isObject());
        kvmd::boardEnabled(*state);
        kvmd::boardPower(*state);
    }
    if (kvmdFingerbotEvent(bytes))
        check(bytes.size() <= 4096);

    const auto result = kvmdAnswerResult(bytes);
    if (!result.ok())
        return 0;
    if (const std::optional<int> battery = kvmdBattery(*result))
        check(*battery >= 0 && *battery <= 100);
    kvmd::boardEnabled(*result);
    kvmd::boardPower(*result);
    return 0;
}
