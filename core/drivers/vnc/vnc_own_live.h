#pragma once

#include "base/error.h"
#include "core/wall/live.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <span>

namespace zorv::core {

class ConsoleViewers;

// A VNC server's shared live object: a ServerLive per viewer over the server's one console
// until it is ended, then a refused live carrying the end's error. Once the server left the
// wall, every viewer is refused with "no_picture".
class VncOwnLive : public OwnLive {
    Q_OBJECT
public:
    VncOwnLive(ConsoleViewers* viewers, int liveCheckPeriod);
    ~VncOwnLive() override;

    std::unique_ptr<Live> openHandle(Live::Need need) override;
    void end(const base::Error& error) override;
    bool holdsControl() const override;

private:
    QPointer<ConsoleViewers> viewers;
    int liveCheckPeriod;
    bool ended = false;
    base::Error endError;
};

} // namespace zorv::core
