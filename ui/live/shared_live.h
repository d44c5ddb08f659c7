#pragma once

#include "base/result.h"
#include "core/wall/live.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zorv::core {
class WallSource;
}

namespace zorv::ui {

class SharedLiveGroup;

// One live per machine of a source, shared by every window that looks at the machine: each
// viewer gets a live of its own on the one live of the source, and keyboard and mouse control
// goes to one viewer at a time. GUI thread only; no locks.
class SharedLive : public QObject {
public:
    using Answer = std::function<void(base::Result<std::unique_ptr<core::Live>>)>;

    // `releaseTimeout`: milliseconds a give-back of control may wait for the live's word.
    SharedLive(int releaseTimeout, QObject* parent = nullptr);
    // Every group still alive ends with "devozid:source_closed".
    ~SharedLive() override;

    // Always answers a live of the viewer's own, on a later turn of the event loop; refusals
    // come afterwards as that live's closed(). `sourceObject` is watched for its destruction.
    void open(const QString& sourceKey, core::WallSource& source, QObject& sourceObject, const QString& machine,
              core::Live::Need need, Answer answer);

private:
    QHash<QString, QPointer<SharedLiveGroup>> groups;
    int releaseTimeout;
};

} // namespace zorv::ui
