#include "core/wall/console_rests.h"

#include <algorithm>
#include <array>
#include <memory>

namespace zorv::core {

std::function<qint64(const QString&, bool, qint64)> consoleRests(qint64 base, qint64 cap, const RfbScreen::Limits& limits)
{
    struct InRow {
        int away = 0;   // failures in a row where nothing answered before the handshake
        int failed = 0; // other failures in a row
    };
    auto row = std::make_shared<InRow>();
    std::array<qint64, 4> waits{};
    std::copy(std::begin(limits.failureWaits), std::end(limits.failureWaits), waits.begin());
    return [row, base, cap, waits](const QString& code, bool sessionLasted, qint64 sinceHandshake) -> qint64 {
        // A session that lasted ends the row: what failed before it is not in a row with what
        // comes after.
        if (sessionLasted) {
            *row = InRow();
            if (code != u"timeout")
                return 0;
        }
        const bool noAnswer = code == u"unreachable" || code == u"dropped" || code == u"timeout";
        if (sinceHandshake < 0 && noAnswer) {
            const qint64 wait = std::min(cap, base << std::min(row->away, 20));
            ++row->away;
            return wait;
        }
        row->away = 0;
        ++row->failed;
        return waits[size_t(std::min(row->failed, 4) - 1)];
    };
}

} // namespace zorv::core
