// The incident history file (".incidents") as read at start; what is read must satisfy the
// history's invariants and be written again.
#include "core/alerts/incident_history.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<zorv::core::IncidentHistory> history = zorv::core::readIncidentHistory(bytes);
    if (!history)
        return 0;
    for (const auto& entry : history->entries) {
        if (entry.state == u"online" || entry.minutes < 0 || entry.minutes > 1440)
            __builtin_trap();
    }
    const QByteArray written =
        zorv::core::incidentHistoryText(history->watches, history->entries, history->pauses);
    if (!zorv::core::readIncidentHistory(written))
        __builtin_trap();
    return 0;
}
