#pragma once

#include "base/error.h"
#include "core/wall/live.h"

#include <QPointer>

namespace zorv::core {

class RedfishDevice;

// A Redfish server's shared live object: one viewer's live over the device's one console per
// viewer until it is ended, then a refused live carrying the end's error; with the device gone,
// every viewer is refused with "no_picture".
class RedfishOwnLive : public OwnLive {
    Q_OBJECT
public:
    explicit RedfishOwnLive(RedfishDevice* device);
    ~RedfishOwnLive() override;

    std::unique_ptr<Live> openHandle(Live::Need need) override;
    void end(const base::Error& error) override;

private:
    QPointer<RedfishDevice> device;
    bool ended = false;
    base::Error endError;
};

} // namespace zorv::core
