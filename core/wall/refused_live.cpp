#include "core/wall/live.h"

#include "base/error.h"
#include "core/net/answer_soon.h"

namespace zorv::core {

namespace {

// Keeps the error and tells it once, a turn later, unless the viewer closed it first; every
// other operation keeps the interface's defaults.
class RefusedLive : public Live {
public:
    explicit RefusedLive(const base::Error& error) : refusal(error)
    {
        answerSoon(this, [this] {
            if (ended)
                return;
            ended = true;
            Q_EMIT closed(refusal.codeText(), refusal.messageText());
        });
    }

    void close() override { ended = true; }

private:
    base::Error refusal;
    bool ended = false;
};

class RefusingLive : public RefusedLive {
public:
    using RefusedLive::RefusedLive;
};

} // namespace

std::unique_ptr<Live> refusedLive(const base::Error& error)
{
    return std::make_unique<RefusedLive>(error);
}

std::unique_ptr<Live> refusingLive(const base::Error& error)
{
    return std::make_unique<RefusingLive>(error);
}

} // namespace zorv::core
