#include "core/net/answer_soon.h"

#include <QTimer>

namespace zorv::core {

void answerSoon(QObject* context, std::function<void()> work)
{
    QTimer::singleShot(0, context, std::move(work));
}

} // namespace zorv::core
