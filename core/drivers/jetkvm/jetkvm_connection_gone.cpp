#include "core/drivers/jetkvm/jetkvm_connection.h"

namespace zorv::core {

void JetKvmConnection::sessionEnded(const QString& code, const QString& message)
{
    if (closed)
        return;
    note("jetkvm_session_gone");
    end(code, message);
}

bool JetKvmConnection::endedUntold() const
{
    return answerTaken && eventHeardAt == 0 && !taken && !restartAsked && renewReason.isEmpty();
}

} // namespace zorv::core
